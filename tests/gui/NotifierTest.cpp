/*
 * Checks that TDesktopNotifier sends its title and text to the desktop notification service, and
 * does nothing harmful when there is no session bus. With the bus environment cleared, Notify must
 * simply return. A private dbus-daemon is then started, a fake org.freedesktop.Notifications
 * service is registered on it, and the fake must receive the summary and body. The bus environment
 * is saved first and written back at the end. The test is skipped when no dbus-daemon executable
 * is found.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>

#include "guikit/DesktopNotifier.h"

using namespace vexlo::gui;

namespace {

// The notification service as a desktop session offers it, recording what it is told.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Summary then body of each call, in the order they arrive.
    QStringList got;
public slots:
    // Parameters follow the notification Notify call (app name, replaces id, icon, summary, body,
    // actions, hints, timeout), so ExportAllSlots publishes a matching D-Bus signature; it always
    // answers id 1.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        got << summary << body;
        return 1;
    }
};

}  // namespace

TEST(DesktopNotifier, ReachesTheSessionsNotificationServiceAndIsQuietWithoutOne) {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    // Without a bus: nothing happens, nothing waits.
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Both are cleared so neither an explicit address nor the runtime-directory socket can lead to
    // a bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    // Returning at all is the check here; a blocking call would stall the test.
    TDesktopNotifier().Notify("title", "nobody listens");

    QProcess bus;
    // --print-address=1 writes the bus address to stdout, and --nofork keeps the daemon a child
    // that QProcess can kill.
    bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    // Waits up to 10 s for the address line before reading it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    {
        // A named connection for the fake service, separate from the one the notifier is given.
        QDBusConnection service = QDBusConnection::connectToBus(address, "fake-notifications");
        ASSERT_TRUE(service.isConnected());
        FakeNotifications fake;
        // The object is registered before the service name is claimed, so a call arriving under
        // the name finds it.
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
        // Its own connection: the program's session connection may have been made on another
        // bus before this test.
        ASSERT_TRUE(QDBusConnection::connectToBus(address, "notifier-session").isConnected());
        TDesktopNotifier("notifier-session").Notify("Vexlo", "3 jobs finished, 0 failed, in 00:00:04.000");
        // Delivery is asynchronous, so the test waits up to 10 s for the fake to record it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fake.got.isEmpty(); }, 10000));
        EXPECT_EQ(fake.got, (QStringList{"Vexlo", "3 jobs finished, 0 failed, in 00:00:04.000"}));
        // Both named connections are dropped before the daemon is killed.
        QDBusConnection::disconnectFromBus("notifier-session");
        QDBusConnection::disconnectFromBus("fake-notifications");
    }
    bus.kill();
    bus.waitForFinished();
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

#include "NotifierTest.moc"
