#pragma once
// A short notice to the user outside the program's windows: the session's notification
// service (org.freedesktop.Notifications over D-Bus). Replaceable, so tests record it.
#include <string>

namespace vexlo::gui {

class TNotifier {
public:
    virtual ~TNotifier() = default;
    virtual void Notify(const std::string& title, const std::string& text) = 0;
};

// Sends without waiting for an answer; does nothing in a session without a bus or without
// a notification service.
class TDesktopNotifier : public TNotifier {
public:
    void Notify(const std::string& title, const std::string& text) override;
};

}  // namespace vexlo::gui
