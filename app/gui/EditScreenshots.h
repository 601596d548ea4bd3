#pragma once
#include <QString>
#include <functional>

namespace vexlo::gui {

class TfrmMain;

// Writes PNGs of the trim, crop and effects windows over the main window's last row, each
// with its preview paused. True when every file was written.
bool WriteEditScreenshots(TfrmMain& main, const QString& folder);

// Runs the event loop until done() holds or ms pass; done()'s last answer.
bool WaitFor(const std::function<bool()>& done, int ms = 10000);

}  // namespace vexlo::gui
