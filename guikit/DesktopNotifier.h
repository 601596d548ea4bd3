#pragma once
// A short notice to the user outside the program's windows: the session's notification
// service (org.freedesktop.Notifications over D-Bus). Replaceable, so tests record it.
#include <QString>
#include <string>

namespace vexlo::gui {

class TNotifier {
public:
    virtual ~TNotifier() = default;
    virtual void Notify(const std::string& title, const std::string& text) = 0;
    // Whether a notice would reach the user; when not, the caller says it in a window.
    virtual bool CanNotify() { return true; }
};

// Sends without waiting for an answer; does nothing in a session without a bus or without
// a notification service.
class TDesktopNotifier : public TNotifier {
public:
    // On the session's bus, or on the caller's named connection (QDBusConnection's name):
    // Qt keeps one session connection per program, made by whoever asked first.
    explicit TDesktopNotifier(const QString& connection = QString()) : connection_(connection) {}
    void Notify(const std::string& title, const std::string& text) override;
    // A session bus with a notification service running or startable on it.
    bool CanNotify() override;

private:
    QString connection_;
};

}  // namespace vexlo::gui
