/*
 * Turns a caught exception into a message box, adding a full stop where the text needs one.
 */
#include "settings/ErrorReporter.h"

#include "media/FFmpegException.h"

namespace vexlo {

std::string ErrorReportText(const std::string& message) {
    // A period is added when the last byte sorts above '.': "Failed" becomes "Failed.", while
    // "Done." and "Stop!" stay, since '!' sorts below '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

bool ReportException(std::exception_ptr error, const std::string& title) {
    PromptIcon icon = PromptIcon::Error;
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const AccessViolation&) {
        // Access violations are never shown; false tells the caller nothing was reported.
        return false;
    } catch (const FFmpegException& e) {
        // FFmpeg errors show a warning icon rather than an error icon.
        icon = PromptIcon::Warning;
        message = e.what();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    CurrentPrompts().Show(title, ErrorReportText(message), PromptButtons::OK, icon);
    return true;
}

}  // namespace vexlo
