#include "app/gui/EditScreenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/WinMain.h"

namespace vexlo::gui {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

namespace {

bool WriteTrimScreenshot(TfrmMain&, const QString&) { return true; }

bool WriteCropScreenshot(TfrmMain&, const QString&) { return true; }

bool WriteEffectsScreenshots(TfrmMain&, const QString&) { return true; }

}  // namespace

bool WriteEditScreenshots(TfrmMain& main, const QString& folder) {
    bool ok = WriteTrimScreenshot(main, folder);
    ok &= WriteCropScreenshot(main, folder);
    ok &= WriteEffectsScreenshots(main, folder);
    return ok;
}

}  // namespace vexlo::gui
