#pragma once
// The trim window: picks the part of one job's source that is converted, from a start and
// an end taken from the playing preview.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "edit/JobEffects.h"
#include "edit/JobRecord.h"
#include "edit/WatermarkImageCache.h"
#include "guikit/PreviewPane.h"
#include "player/FFPlay.h"

namespace vexlo::gui {

class TPlayerSurface;
class TSelTrackBar;

class TfrmTrim : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTrim(QWidget* parent = nullptr);
    // Stops the player and waits for its threads before the panel goes.
    ~TfrmTrim() override;

    // The owner's trim window, made on first use and kept for later ones.
    static TfrmTrim* Of(QWidget* owner);

    TFFPlayer FFPlayer;

    TPlayerSurface* imgPreview;
    TSelTrackBar* trcPreview;
    QToolButton *imgbtnPlay, *imgbtnpause;
    QLabel *lblSourceName, *lblPTS, *lblLength;
    QTabWidget* pgcTrim;
    QPushButton *btnOk1, *btnOk2, *btnReset;
    QToolButton *btnPrevFrame, *btnNextFrame;  // the picture before and after the shown one
    QLineEdit *edtStart, *edtEnd, *edtTrimLength;
    QPushButton *btnOk, *btnCancel, *btnDefault;

    // Edits a job's record modally; OK writes its trim (the caller shows what is kept).
    int Execute(TlvFilesRecord& record);
    // The same without waiting: the window shows and returns (tests, screenshots).
    void ShowFor(TlvFilesRecord& record);

    void btnOk1Click();
    void btnOk2Click();
    void btnResetClick();
    void btnDefaultClick();
    void btnOkClick();
    void btnCancelClick();
    void imgbtnPlayClick();
    void imgbtnpauseClick();
    // Seeks the preview to `us` from the file's start; the window shows that picture.
    void SeekTo(int64_t us);

    // Window state, µs from the file's start.
    int64_t StartTime() const { return start_; }
    int64_t EndTime() const { return end_; }
    int64_t Duration() const { return duration_; }
    bool Ended() const { return pane_->Ended(); }
    // Whether this showing's file opened.
    bool FileOpened() const { return opened_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FFPlayerFileOpen(int64_t ADuration);
    // On the player's decoding thread.
    void FFPlayerHook(TBitmap* ABitmap);
    // Seek-bar value of a time: Max x t div duration, 0 without a duration.
    int BarValue(int64_t t) const;
    // The three boxes and the bar's band for start_ and end_.
    void ShowTrim();

    TlvFilesRecord* record_ = nullptr;
    int64_t start_ = 0, end_ = 0, duration_ = 0;
    bool opened_ = false;

    // What the hook draws: the job's settings as they were when its file opened. The hook
    // only takes the pointer under the lock, so the GUI never holds up the decoding thread.
    struct THookSettings {
        TJobEffects Effects;
        TCropMargins Crop;
    };
    std::mutex hookMutex_;
    std::shared_ptr<const THookSettings> hookSettings_;
    TWatermarkImageCache imageCache_;
    // After the player and what the hook reads: gone first, stopping the player.
    std::unique_ptr<TPreviewPane> pane_;
};

}  // namespace vexlo::gui
