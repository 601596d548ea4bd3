#pragma once
// The preview as every window shows it: a player drawing into a surface, a seek bar, the
// position and duration labels, play/pause/stop, volume and mute where the window has them,
// the rewind to the start at the end, and the keys. A window makes its controls where its
// layout wants them and hands them over; the pane binds them to the window's player and is
// the one place that decides how they behave.
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "player/FFPlay.h"

class QAbstractButton;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QSlider;
class QWidget;

namespace vexlo::gui {

class TPlayerSurface;

struct TPreviewControls {
    TPlayerSurface* Surface = nullptr;  // where the player draws
    QSlider* Bar = nullptr;             // its maximum is set to its width when a file opens
    QAbstractButton* Play = nullptr;
    QAbstractButton* Pause = nullptr;
    QAbstractButton* Stop = nullptr;  // optional
    QLabel* Position = nullptr;
    QLabel* Duration = nullptr;  // optional
    QSlider* Volume = nullptr;   // optional, 0..128
    QCheckBox* Mute = nullptr;   // optional
    // The labels read "Time:    00:00:06.400" and "Duration:    00:00:20.000" rather than
    // the bare times.
    bool Prefixed = false;
};

class TPreviewPane : public QObject {
    Q_OBJECT
public:
    // Binds the player's handlers; `player` must outlive the pane.
    TPreviewPane(TFFPlayer& player, const TPreviewControls& controls, QObject* parent = nullptr);
    // Unbinds the handlers and stops the player, waiting for its threads: nothing of the
    // window is called once the pane is gone.
    ~TPreviewPane() override;
    TPreviewPane(const TPreviewPane&) = delete;
    TPreviewPane& operator=(const TPreviewPane&) = delete;

    // The window's own parts of the handlers, called after the pane has done its part, on
    // the main thread.
    std::function<void(int64_t duration, int frameWidth, int frameHeight)> OnFileOpen;
    std::function<void(int64_t pts)> OnPosition;
    std::function<void(TPlayState state)> OnState;
    // The file ended and the preview is back at its start, paused.
    std::function<void()> OnEnd;
    // The preview's state changed (opened, played, paused, stopped, ended).
    std::function<void()> OnChanged;
    // Play was asked for with no file open (the window may open one); Play stays disabled
    // then without it. Set before the first UpdateControls, i.e. before opening.
    std::function<void()> OnPlayClosed;
    // Draws on every picture before it is shown, on the player's decoding thread; reads only
    // what the window handed over under its own lock.
    void SetHook(std::function<void(TBitmap* bitmap, int64_t pts)> hook);

    // Loads the libraries when needed and plays `file` (paused on its first picture when
    // asked); false with LastError.
    bool Open(const std::string& file, bool startPaused = false);
    std::string LastError() const { return lastError_; }
    void Play();
    void Pause();
    void TogglePlay();
    // Closes the file; the surface shows its background.
    void Stop();

    // Shows the picture at `us` from the file's start (clamped to the file).
    void SeekTo(int64_t us, TSeekMode mode = smExact);
    // The next (1) or previous (-1) picture; pauses first when playing.
    void StepPicture(int direction);
    // Seconds forward or back, to the exact picture.
    void StepSeconds(int seconds);
    // What the hook draws changed: the paused picture is drawn again with it (playing, the
    // next picture shows it anyway).
    void Redraw();

    bool Opened() const { return opened_; }
    bool Paused() const { return opened_ && paused_; }
    bool Playing() const { return opened_ && !paused_; }
    // The file played to its end and was rewound, and has not played since.
    bool Ended() const { return ended_; }
    int64_t Duration() const { return duration_; }
    // The shown picture's time in µs from the file's start; 0 before one is shown.
    int64_t Position() const;

    // The preview takes these keys of `widget`: Space plays and pauses, Right and Left (or
    // '.' and ',') step a picture, with Shift a second, Home and End go to the start and
    // the end. With `spaceOnly` it takes only Space (the widget keeps its arrows).
    void TakeKeys(QWidget* widget, bool spaceOnly = false);
    // Enables the buttons and the bar for the file's state.
    void UpdateControls();
    // The same for one key press; true when the preview took it.
    bool HandleKey(QKeyEvent* event, bool spaceOnly = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
    void PositionChanged(int64_t pts);
    void StateChanged(TPlayState state);
    void SeekToBar();
    void ShowPosition(int64_t pts);
    int BarValue(int64_t t) const;
    QString PositionPrefix() const;
    QString DurationPrefix() const;

    TFFPlayer& player_;
    TPreviewControls c_;
    std::string lastError_;
    bool opened_ = false, paused_ = true, ended_ = false;
    int64_t duration_ = 0;
    int64_t position_ = 0;
    QSet<QObject*> spaceOnly_;  // widgets whose keys other than Space stay theirs
};

}  // namespace vexlo::gui
