#include "app/gui/EditScreenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include "app/WinMain.h"
#include "batch/gui/FilesList.h"
#include "edit/WinTrim.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/PlayerSurface.h"

namespace vexlo::gui {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

namespace {

// The last row's job with a part chosen as a person would: played to a quarter, paused, Set
// Start; played on to two thirds, paused, Set End; the seek bar's handle at the end.
bool WriteTrimScreenshot(TfrmMain& main, const QString& folder) {
    const int row = main.lvFiles->Count() - 1;
    if (row < 0) return true;
    main.lvFiles->SelectRow(row);
    if (main.EditRow() < 0) return false;
    TfrmTrim* trim = TfrmTrim::Of(&main);
    trim->ShowFor(*main.lvFiles->Row(row));
    if (trim->FileOpened() && trim->Duration() > 0) {
        const auto mark = [&](int64_t at, QPushButton* button) {
            if (!trim->imgbtnpause->isEnabled()) trim->imgbtnPlayClick();
            WaitFor([&] { return trim->FFPlayer.CurrentPosition() >= at; });
            trim->imgbtnpauseClick();
            WaitFor([&] { return trim->FFPlayer.State() == psPause; });
            button->click();
        };
        mark(trim->Duration() / 4, trim->btnOk1);
        mark(trim->Duration() * 2 / 3, trim->btnOk2);
        trim->trcPreview->setValue(trim->trcPreview->SelEnd());
    }
    QCoreApplication::processEvents();
    const bool ok = trim->grab().save(QDir(folder).filePath("trim.png"));
    trim->btnCancelClick();
    return ok;
}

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
