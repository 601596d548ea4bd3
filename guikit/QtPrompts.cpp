/*
 * Maps the desktop program's prompt enums to Qt message-box values and shows one modal box per
 * question. The answer is mapped back to a PromptResult. A request from a thread other than the
 * main one is handed to the main thread by calling Show again there. A box closed without a button
 * gets the answer that does nothing for the buttons it offered.
 */
#include "guikit/QtPrompts.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/MainThread.h"

namespace vexlo::gui {

namespace {

// PromptIcon::None, and any value outside the enum, falls through to QMessageBox::NoIcon.
QMessageBox::Icon ToQt(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::OK:
            return QMessageBox::Ok;
        case PromptButtons::OKCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached only for a value outside PromptButtons, which then gets a single OK button.
    return QMessageBox::Ok;
}

// `asked` is used only when the returned button is none of the four. For example, OKCancel or
// YesNoCancel gives Cancel, and YesNo gives No.
PromptResult FromQt(int button, PromptButtons asked) {
    switch (button) {
        case QMessageBox::Ok:
            return PromptResult::OK;
        case QMessageBox::Yes:
            return PromptResult::Yes;
        case QMessageBox::No:
            return PromptResult::No;
        case QMessageBox::Cancel:
            return PromptResult::Cancel;
        default:
            break;
    }
    // Closed with the window's close button: the answer that does nothing.
    return asked == PromptButtons::OK      ? PromptResult::OK
           : asked == PromptButtons::YesNo ? PromptResult::No
                                           : PromptResult::Cancel;
}

}  // namespace

PromptResult QtPrompts::Show(const std::string& title, const std::string& text, PromptButtons buttons,
                             PromptIcon icon) {
    // Core code may ask from a worker thread; boxes belong to the GUI thread.
    if (!MainThread::Instance().IsMainThread()) {
        // `result` starts as FirstButton(buttons) and is captured by reference, so the main-thread
        // Show's answer overwrites it. Whatever it holds when Call returns is the answer.
        PromptResult result = FirstButton(buttons);
        MainThread::Instance().Call([&] { result = Show(title, text, buttons, icon); });
        return result;
    }
    QMessageBox box(ToQt(icon), QString::fromStdString(title), QString::fromStdString(text), ToQt(buttons),
                    QApplication::activeWindow());
    return FromQt(box.exec(), buttons);
}

}  // namespace vexlo::gui
