#pragma once
// The main window's preview: the player drawing into the panel, its buttons, the seek bar,
// the time labels, volume and mute, and the snapshot of what it shows.
#include <QObject>
#include <cstdint>
#include <string>

#include "player/FFPlay.h"

namespace vexlo::gui {

class TfrmMain;

class TMainPreview : public QObject {
    Q_OBJECT
public:
    explicit TMainPreview(TfrmMain& main);
    // Stops the player and waits for its threads, before the panel goes.
    ~TMainPreview() override;

    TFFPlayer FFPlayer;

    // Plays a row's file in the panel; false (and one log line) when it cannot.
    bool PlayRow(int row);
    void Resume();
    void imgbtnPAuseClick();
    void imgbtnStopClick();
    void imgbtnSnapClick();
    // The seek bar was let go at `position` of its maximum: seek there.
    void SeekToBar(int position);

private:
    void FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight, int& AScreenWidth, int& AScreenHeight);
    void FFPlayerPosition(int64_t APTS);
    void FFPlayerState(TPlayState AState);
    // The controls while a file plays (or is paused).
    void SetPlayingArrangement(bool paused);

    TfrmMain& main_;
    bool hasPicture_ = false;  // the open file has a picture to snap (audio-only files have none)
};

}  // namespace vexlo::gui
