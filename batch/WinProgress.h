#pragma once
// The window shown while a batch runs: the current job's figures, a live picture of what
// is being encoded, Pause / Resume / Cancel, the after-batch boxes, a snapshot button and
// a rotating notice.
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "notice/UpdateNotice.h"
#include "batch/ProgressTexts.h"
#include "media/Bitmap.h"

namespace vexlo::gui {

// The live picture area: shows the canvas the window draws into.
class TPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewImage(QWidget* parent = nullptr);
    QImage Canvas;  // 389 x 210, as drawn

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewWidth = 389, kPreviewHeight = 210;
    static const QColor kPreviewFill;  // #A6CAF0

    explicit TfrmProgress(QWidget* parent = nullptr);

    // ---- what the window works with (set by the main window) ----
    // The run it controls.
    std::function<void()> OnPause, OnResume, OnStop;
    // Before a snapshot: brings the picture whole, when the batch has it shrunk.
    std::function<void()> OnSnapshot;
    // A click on a job's line: its picture and figures are shown from then on.
    std::function<void(int task)> OnChooseJob;
    // The main window's picture of the encoder's output (not owned; null: no picture yet).
    const TBitmap* PreviewBitmap = nullptr;
    // The main window's notices and the newest version it read.
    const std::vector<TAdInfo>* Notices = nullptr;
    std::string LatestVersion;

    // ---- controls ----
    TPreviewImage* imgPreview;
    QLabel *lblTime, *lblLength, *lblSize, *lblProgress, *lblOutput;
    QLabel* lblBatch;      // the whole batch: percentage, elapsed, left, speed
    QListWidget* lstJobs;  // one line per running job; the chosen one's picture shows
    QProgressBar* progbarFile;
    QCheckBox *ckShutDown, *ckOpen;
    QPushButton *btnPause, *btnResume, *btnCancel;
    QToolButton* imgbtnSnap;  // enabled while there is a picture to keep
    QLabel* lblSnapshot;      // where the last snapshot went
    QLabel* mem1;
    QTimer *Timer1, *tmr1;

    // ---- written by the batch ----
    void ShowProgress(const TProgressTexts& texts);
    void SetProgressBar(int percent);
    // The running job `task`'s line, added when new; chosen marks whose picture shows.
    void ShowJobLine(int task, const std::string& text, bool chosen);
    // The job has ended: its line says how until the next job's line comes.
    void EndJobLine(int task, const std::string& text);

    // ---- handlers ----
    void btnPauseClick();
    void btnResumeClick();
    void Timer1Timer();
    void tmr1Timer();
    void imgbtnSnapClick();
    void mem1Click();
    // The link of the notice shown.
    const std::string& NoticeLink() const { return noticeLink_; }

    // Every way of closing: stops the run and waits for it first.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowNotice();
    void ClearPicture();
    bool HasPicture() const { return PreviewBitmap && !PreviewBitmap->Empty(); }
    std::string noticeLink_;
    bool closing_ = false;
    bool drawn_ = false;  // the area shows a picture
};

}  // namespace vexlo::gui
