#include "app/gui/MainPreview.h"

#include <QAbstractSlider>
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
    FFPlayer.SetOnFileOpen(
        [this](TCustomPlayer*, int64_t d, int w, int h, int& sw, int& sh) { FFPlayerFileOpen(d, w, h, sw, sh); });
    FFPlayer.SetOnPosition([this](TCustomPlayer*, int64_t pts) { FFPlayerPosition(pts); });
    FFPlayer.SetOnState([this](TCustomPlayer*, TPlayState s) { FFPlayerState(s); });
    FFPlayer.SetAudioVolume(main.trcVolume->value());
    FFPlayer.SetMute(main.ckMute->isChecked());

    connect(main.imgbtnPAuse, &QToolButton::clicked, this, &TMainPreview::imgbtnPAuseClick);
    connect(main.imgbtnSnap, &QToolButton::clicked, this, &TMainPreview::imgbtnSnapClick);
    // The volume follows the slider at once; the key is written when the mouse lets go.
    connect(main.trcVolume, &QSlider::valueChanged, this, [this](int v) { FFPlayer.SetAudioVolume(v); });
    connect(main.ckMute, &QCheckBox::clicked, this, [this](bool on) {
        FFPlayer.SetMute(on);
        settings::WriteInteger("mute", on ? 1 : 0);
    });
    // The seek bar seeks when it is let go, and at once for a key or a click beside the handle.
    connect(main.trcPreview, &QSlider::sliderReleased, this, [this] { SeekToBar(main_.trcPreview->value()); });
    connect(main.trcPreview, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        // The action is applied to the value after this signal.
        QMetaObject::invokeMethod(
            this, [this] { SeekToBar(main_.trcPreview->value()); }, Qt::QueuedConnection);
    });
}

TMainPreview::~TMainPreview() {
    FFPlayer.SetOnFileOpen(nullptr);
    FFPlayer.SetOnPosition(nullptr);
    FFPlayer.SetOnState(nullptr);
    FFPlayer.Stop(true);
}

bool TMainPreview::PlayRow(int row) {
    if (row < 0 || row >= main_.lvFiles->Count()) return false;
    if (!FFPlayer.LibrariesLoaded() && !FFPlayer.LoadLibraries(ProgramFolder() + "LibAV")) {
        main_.AppendLog(FFPlayer.LastError());
        return false;
    }
    const std::string file = main_.lvFiles->Row(row)->Record().SourceFile;
    if (!FFPlayer.Open(file, main_.pan1, false)) {
        main_.AppendLog(FFPlayer.LastError());
        return false;
    }
    SetPlayingArrangement(false);
    return true;
}

void TMainPreview::Resume() {
    FFPlayer.Resume();
    SetPlayingArrangement(false);
}

void TMainPreview::imgbtnPAuseClick() {
    if (main_.PlayerPaused) return;
    FFPlayer.Pause();
    SetPlayingArrangement(true);
}

void TMainPreview::imgbtnStopClick() {
    FFPlayer.Stop(true);
    main_.pan1->Clear();
}

void TMainPreview::SeekToBar(int position) {
    if (main_.PlayerStopped || main_.trcPreview->maximum() <= 0) return;
    const int64_t target = static_cast<int64_t>(static_cast<double>(position) / main_.trcPreview->maximum() *
                                                static_cast<double>(main_.MediaDuration));
    FFPlayer.Seek(target, 0, false);
}

void TMainPreview::imgbtnSnapClick() {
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
    OpenOrTell(EnsureOutputFolder("SnapOutPutDir"));
}

void TMainPreview::FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight, int& AScreenWidth,
                                    int& AScreenHeight) {
    main_.AppendLog(FFPlayer.Probe().GetInfoText());
    main_.AppendLog(
        Format("duration: %f, frame size: %dx%d", static_cast<double>(ADuration) / 1e6, AFrameWidth, AFrameHeight));
    // The picture fills the panel.
    AScreenWidth = main_.pan1->width();
    AScreenHeight = main_.pan1->height();
    main_.MediaDuration = ADuration;
    hasPicture_ = AFrameWidth > 0 && AFrameHeight > 0;
    main_.lblPTS->setText(QString::fromStdString(DurationLabel(ADuration)));
    QSlider* bar = main_.trcPreview;
    bar->setMaximum(bar->width());
    bar->setValue(0);
    bar->setEnabled(ADuration > 0);
}

void TMainPreview::FFPlayerPosition(int64_t APTS) { main_.lblTime->setText(QString::fromStdString(FormatPTS(APTS))); }

void TMainPreview::FFPlayerState(TPlayState AState) {
    if (AState != psEnd) return;
    // Back to the start, paused there, with the stopped arrangement.
    main_.trcPreview->setValue(0);
    FFPlayer.Seek(0, 4, false);
    FFPlayer.Pause();
    main_.SetStoppedArrangement();
}

void TMainPreview::SetPlayingArrangement(bool paused) {
    main_.PlayerPaused = paused;
    main_.PlayerStopped = false;
    main_.imgbtnPlay->setEnabled(paused);
    main_.imgbtnPAuse->setEnabled(!paused);
    main_.imgbtnStop->setEnabled(true);
    main_.imgbtnSnap->setEnabled(hasPicture_);
    main_.trcPreview->setEnabled(main_.MediaDuration > 0);
}

}  // namespace vexlo::gui
