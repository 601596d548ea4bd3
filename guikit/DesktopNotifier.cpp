/*
 * Sends desktop notices as D-Bus calls to the session's notification service, on the shared
 * session connection or on a connection named at construction. Both methods first check that a
 * session bus can be found, so that no bus is started just for them. They then act only on a
 * connected bus.
 */
#include "guikit/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <cstdlib>

namespace vexlo::gui {
namespace {

// Without an address Qt may try to start a bus of its own; only use one that exists.
bool SessionBusKnown() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Without an address, a socket named bus in the runtime folder also counts as a bus.
    return runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime) + "/bus").exists();
}

}  // namespace

bool TDesktopNotifier::CanNotify() {
    if (connection_.isEmpty() && !SessionBusKnown()) return false;
    QDBusConnection bus = connection_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connection_);
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names) return false;
    const QString service = "org.freedesktop.Notifications";
    if (names->isServiceRegistered(service).value()) return true;
    // A service that is not running yet still counts when the bus can start it on demand.
    return names->activatableServiceNames().value().contains(service);
}

void TDesktopNotifier::Notify(const std::string& title, const std::string& text) {
    if (connection_.isEmpty() && !SessionBusKnown()) return;
    QDBusConnection bus = connection_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connection_);
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    // Arguments follow the Notify call: application name (the title), replaces-id 0 for a new
    // notice, icon name, summary, body, no actions, no hints, and -1 for the server's default
    // timeout.
    call << QString::fromStdString(title) << 0u << QString("video-x-generic") << QString::fromStdString(title)
         << QString::fromStdString(text) << QStringList() << QVariantMap() << -1;
    bus.send(call);
}

}  // namespace vexlo::gui
