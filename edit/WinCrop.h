#pragma once
// The crop window: margins of one job's picture, chosen by dragging a rectangle over a
// playing preview or by stepping four margin boxes, stored on OK in preview pixels and as
// even numbers of source pixels.
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "edit/JobRecord.h"
#include "edit/WatermarkImageCache.h"
#include "guikit/PreviewPane.h"
#include "media/Bitmap.h"
#include "player/FFPlay.h"

namespace vexlo::gui {

class TPlayerSurface;
class TRectTracker;

// Where a frame of fw x fh goes when it is stretched into a control of cw x ch with its shape
// kept and centred; an empty rectangle for a frame without size.
QRect FitFrameRect(int fw, int fh, int cw, int ch);

// A margin in preview pixels as even source pixels: scaled by source / preview extent,
// rounded to the nearest (halves to even), then down to an even number.
int32_t SourceMargin(int previewMargin, int sourceExtent, int previewExtent);

class TfrmCrop : public QDialog {
    Q_OBJECT
public:
    // Edits a job's record, which must outlive the window.
    explicit TfrmCrop(TlvFilesRecord& record, QWidget* parent = nullptr);
    ~TfrmCrop() override;

    // Shows the window modally; the record is written only by Ok.
    int Execute() { return exec(); }

    // ---- controls ----
    TPlayerSurface* pan1;  // where the player draws, kept out of sight behind the page control
    QLabel* imgPreview;    // the picture the user sees, 370 x 253
    TRectTracker* RectTracker;
    QTimer* Timer;
    QSlider* trcPreview;
    QToolButton *imgbtnPlay, *imgbtnpause;
    QLabel *lblSourceName, *lblPTS, *lblLength;
    QTabWidget* pgcCrop;
    QSpinBox *spedUp, *spedLeft, *spedDown, *spedRight;
    QPushButton* btnReset;
    QComboBox* cmbZoom;  // hidden
    QPushButton *btnOk, *btnCancel, *btnDefault;

    // ---- window state ----
    QRect PictureRect;  // in window coordinates
    int SourceWidth = 0, SourceHeight = 0;
    int64_t Duration = 0;  // µs
    // The record being edited.
    TlvFilesRecord* Record() const { return record_; }
    // The picture last repainted: a copy of the last hooked frame.
    const TBitmap& PreviewBitmap() const { return previewBitmap_; }
    // What the picture control shows.
    const QImage& PreviewPicture() const { return canvas_; }
    bool Paused() const { return pane_->Paused(); }
    bool Stopped() const { return !pane_->Opened(); }

    // ---- handlers ----
    void btnResetClick();
    void btnDefaultClick();
    void btnOkClick();
    void btnCancelClick();
    void imgbtnPlayClick();
    void imgbtnpauseClick();
    void TimerTimer();
    void spedUpChange();
    void spedDownChange();
    void spedLeftChange();
    void spedRightChange();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormCloseQuery();
    void FFPlayerFileOpen(int64_t ADuration);
    // Decoding thread: draws on the picture and hands a copy over; touches no control.
    void FFPlayerHook(TBitmap* ABitmap, int64_t APTS);
    void RectTrackerMouseDown();
    void RectTrackerMouseMove();

    // Draws a frame stretched into the picture control; the rectangle it took there.
    QRect FitFrame(const TBitmap& frame);
    void FillPicture();
    // The hook draws the margins the boxes hold now; a paused picture is drawn again.
    void UpdateHookCrop();
    // One of the four boxes changed by its arrows; vertical for Up and Down.
    void MarginChanged(QSpinBox* box, int& remembered, bool vertical);
    void SetBoxQuietly(QSpinBox* box, int value);
    void PlaceTracker(int up, int down, int left, int right);
    void RememberMargins();

    TlvFilesRecord* record_ = nullptr;
    int downTop_ = 0, downLeft_ = 0;
    int lastUp_ = 0, lastDown_ = 0, lastLeft_ = 0, lastRight_ = 0;
    bool moving_ = false;
    QImage canvas_;
    TBitmap previewBitmap_;

    // The hook's side: it takes the settings' pointer under the lock and draws from them.
    struct THookSettings {
        TJobEffects Effects;
        TCropMargins Crop;
    };
    std::mutex hookMutex_;
    std::shared_ptr<const THookSettings> hookSettings_;
    TWatermarkImageCache hookImages_;
    std::mutex frameMutex_;  // guards the two below
    TBitmap hookFrame_;
    bool frameReady_ = false;

public:
    // Last, so that it stops (and its threads end) before anything its handlers use goes.
    TFFPlayer FFPlayer;

private:
    std::unique_ptr<TPreviewPane> pane_;
};

}  // namespace vexlo::gui
