#pragma once
// The main window's preview: the player drawing into the panel through the preview pane,
// the log lines of an opened file, and the snapshot of what it shows.
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "guikit/PreviewPane.h"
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
    // Declared after the player: gone (and the player stopped) first.
    std::unique_ptr<TPreviewPane> Pane;

    // Plays a row's file in the panel; false (and one log line) when it cannot.
    bool PlayRow(int row);
    void Resume();
    void imgbtnPAuseClick();
    void imgbtnSnapClick();
    // The seek bar was let go at `position` of its maximum: seek there.
    void SeekToBar(int position);

private:
    void FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight);
    // The window's flags and the snapshot button for the pane's state.
    void FollowPane();

    TfrmMain& main_;
    bool hasPicture_ = false;  // the open file has a picture to snap (audio-only files have none)
};

}  // namespace vexlo::gui
