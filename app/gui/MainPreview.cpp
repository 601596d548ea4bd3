/*
 * Binds a TFFPlayer, through a TPreviewPane, to the main window's panel, seek bar, buttons, time
 * labels and volume controls. The pane's callbacks log each opened file and mirror the player's
 * state into the window's flags and the snapshot button. PlayRow opens a row's file. The snapshot
 * saves the current frame and a panel-sized copy, then opens the snapshot folder.
 */
#include "app/gui/MainPreview.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include "app/WinMain.h"
#include "batch/Snapshot.h"
#include "batch/gui/FilesList.h"
#include "guikit/BitmapImage.h"
#include "guikit/PlayerSurface.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "settings/OutputFolder.h"
#include "settings/Settings.h"

namespace vexlo::gui {

TMainPreview::TMainPreview(TfrmMain& main) : main_(main) {
    Pane = std::make_unique<TPreviewPane>(FFPlayer, TPreviewControls{.Surface = main.pan1,
                                                                     .Bar = main.trcPreview,
                                                                     .Play = main.imgbtnPlay,
                                                                     .Pause = main.imgbtnPAuse,
                                                                     .Stop = main.imgbtnStop,
                                                                     .Position = main.lblTime,
                                                                     .Duration = main.lblPTS,
                                                                     .Volume = main.trcVolume,
                                                                     .Mute = main.ckMute});
    // An opened file logs its probe text, then sets the window's duration and whether a picture
    // exists.
    Pane->OnFileOpen = [this](int64_t d, int w, int h) { FFPlayerFileOpen(d, w, h); };
    Pane->OnChanged = [this] { FollowPane(); };
    // When play is closed, the window's play handler runs.
    Pane->OnPlayClosed = [this] { main_.imgbtnPlayClick(); };
    Pane->TakeKeys(main.lvFiles, true);  // the list keeps its arrows; Space plays and pauses
    Pane->UpdateControls();

    connect(main.imgbtnSnap, &QToolButton::clicked, this, &TMainPreview::imgbtnSnapClick);
    // The mute key is written at once; the volume's when the mouse lets go of its slider.
    connect(main.ckMute, &QCheckBox::clicked, this, [](bool on) { settings::WriteInteger("mute", on ? 1 : 0); });
}

TMainPreview::~TMainPreview() { Pane.reset(); }

// An out-of-range row returns false without logging; a file that will not open logs the pane's
// error.
bool TMainPreview::PlayRow(int row) {
    if (row < 0 || row >= main_.lvFiles->Count()) return false;
    const std::string file = main_.lvFiles->Row(row)->Record().SourceFile;
    if (!Pane->Open(file)) {
        main_.AppendLog(Pane->LastError());
        return false;
    }
    return true;
}

void TMainPreview::Resume() { Pane->Play(); }

void TMainPreview::imgbtnPAuseClick() { Pane->Pause(); }

// The bar position maps linearly onto the duration: 500 of a maximum of 1000 on a 60000000
// duration seeks to 30000000. Nothing happens when no file is open or the bar's maximum is 0.
void TMainPreview::SeekToBar(int position) {
    if (!Pane->Opened() || main_.trcPreview->maximum() <= 0) return;
    Pane->SeekTo(static_cast<int64_t>(static_cast<double>(position) / main_.trcPreview->maximum() *
                                      static_cast<double>(Pane->Duration())));
}

void TMainPreview::imgbtnSnapClick() {
    // A missing frame, or one with no width, means no picture has been drawn yet.
    TBitmap* frame = FFPlayer.CurrentFrame();
    if (!frame || frame->Width() <= 0) {
        main_.ShowStatus("No snapshot saved: no picture is shown yet.");
        return;
    }
    TBitmap full = *frame;
    // The panel's picture: the frame over the whole panel, on white, shape not kept.
    const TBitmap small =
        ImageBitmap(BitmapImage(full).scaled(main_.pan1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    main_.ShowStatus(SnapshotSavedText(SaveSnapshot(full, small)));
    // The folder is made if it is missing, then opened or reported.
    OpenOrTell(EnsureOutputFolder("SnapOutPutDir"));
}

void TMainPreview::FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight) {
    main_.AppendLog(FFPlayer.Probe().GetInfoText());
    main_.AppendLog(
        Format("duration: %f, frame size: %dx%d", static_cast<double>(ADuration) / 1e6, AFrameWidth, AFrameHeight));
    main_.MediaDuration = ADuration;
    // A file whose frame width or height is 0 has no picture, so the snapshot button stays off for
    // it.
    hasPicture_ = AFrameWidth > 0 && AFrameHeight > 0;
}

void TMainPreview::FollowPane() {
    // The window's stopped and paused flags and the snapshot button are all derived from the pane
    // at each change.
    main_.PlayerStopped = !Pane->Opened();
    main_.PlayerPaused = Pane->Paused();
    main_.imgbtnSnap->setEnabled(Pane->Opened() && hasPicture_);
}

}  // namespace vexlo::gui
