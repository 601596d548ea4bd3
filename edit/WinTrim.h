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
#include "edit/WatermarkImageCache.h"
#include "player/FFPlay.h"

namespace vexlo::gui {

class TJobItem;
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
    QLineEdit *edtStart, *edtEnd, *edtTrimLength;
    QPushButton *btnOk, *btnCancel, *btnDefault;

    // Edits the job of `row` modally; OK writes its record and its Trimmed Length.
    int Execute(TJobItem& row);
    // The same without waiting: the window shows and returns (tests, screenshots).
    void ShowFor(TJobItem& row);

    void btnOk1Click();
    void btnOk2Click();
    void btnResetClick();
    void btnDefaultClick();
    void btnOkClick();
    void btnCancelClick();
    void imgbtnPlayClick();
    void imgbtnpauseClick();
    // The seek bar was let go at `position` of its maximum: seek there.
    void SeekToBar(int position);

    // Window state, µs from the file's start.
    int64_t StartTime() const { return start_; }
    int64_t EndTime() const { return end_; }
    int64_t Duration() const { return duration_; }
    bool Ended() const { return ended_; }
    // Whether this showing's file opened.
    bool FileOpened() const { return opened_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    // Watches the seek bar's mouse buttons: a left-button release seeks.
    bool ApplicationEvents1Message(QEvent* event);
    void FFPlayerFileOpen(int64_t ADuration, int& AScreenWidth, int& AScreenHeight);
    void FFPlayerPosition(int64_t APTS);
    void FFPlayerState(TPlayState AState);
    // On the player's decoding thread.
    void FFPlayerHook(TBitmap* ABitmap);
    // Seek-bar value of a time: Max x t div duration, 0 without a duration.
    int BarValue(int64_t t) const;
    void SetPlayButtons(bool playing);

    TJobItem* job_ = nullptr;
    int64_t start_ = 0, end_ = 0, duration_ = 0;
    std::atomic<bool> ended_{false};
    bool opened_ = false;
    bool barDown_ = false;

    // What the hook draws: the job's settings as they were when its file opened. The hook
    // only takes the pointer under the lock, so the GUI never holds up the decoding thread.
    struct THookSettings {
        TJobEffects Effects;
        TCropMargins Crop;
    };
    std::mutex hookMutex_;
    std::shared_ptr<const THookSettings> hookSettings_;
    TWatermarkImageCache imageCache_;
};

// The source's name as the window shows it: whole up to 50 characters, else its first 44,
// "..", its extension and two spaces.
std::string TrimSourceName(const std::string& path);

}  // namespace vexlo::gui
