/*
 * Drives the main window's preview through its buttons, the way a user would, and checks what the
 * panel, labels, buttons and stored settings show afterwards. PreviewTest builds a fresh main
 * window per test with snapshots sent to the test folder. AddAndPlay adds one clip through a
 * replaced file dialog, presses Play and waits for the first picture. The other helpers wait on
 * conditions, reach the player and read the four transport buttons. Clips are made on demand by
 * MediaFixture from lavfi sources, and the player runs on its own, so player state is awaited
 * rather than read at once.
 */
#include <QTest>
#include <chrono>
#include <cstdio>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainPreview.h"
#include "batch/gui/FilesList.h"
#include "edit/BmpFile.h"
#include "guikit/PlayerSurface.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// Colour bars: the second of seven bars from the left is yellow.
std::string BarsClip(int seconds) {
    // The duration is part of the fixture's file name, so clips of different lengths never share a
    // name.
    const std::string d = std::to_string(seconds);
    return test::MediaFixture("gui_preview_bars_" + d + "s.mp4",
                              {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-q:v", "2",
                               "-c:a", "aac", "-shortest"});
}

class PreviewTest : public test::GuiTest {
protected:
    void SetUp() override {
        // Snapshots go into the test's own folder, so each test starts with no "snaps" directory.
        settings::WriteString("SnapOutPutDir", dir.path() + "snaps");
        frm = std::make_unique<TfrmMain>();
        frm->show();
    }
    void TearDown() override {
        frm->ClosingForUpdate = true;
        frm->close();
    }
    void AddAndPlay(const std::string& clip) {
        // Replaces the file dialog with a callback that returns only this clip, so btnAddClick
        // needs no user input.
        frm->OpenFilesDialog = [clip] { return QStringList{QString::fromStdString(clip)}; };
        frm->btnAddClick();
        ASSERT_EQ(frm->lvFiles->Count(), 1);
        frm->imgbtnPlay->click();
        // On failure the log text is printed, since it holds the player's reason for not starting.
        ASSERT_FALSE(frm->PlayerStopped) << frm->mmoLog->toPlainText().toStdString();
        // As a person would: something is on the panel before the next button.
        ASSERT_TRUE(WaitFor([&] { return frm->pan1->PicturesShown() > 0; }));
    }
    // qWaitFor keeps the event loop running until done returns true or ms pass, and reports which
    // happened; by default it waits 10 s.
    bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }
    TFFPlayer& Player() { return frm->Preview->FFPlayer; }
    // Play / Pause / Stop / Snapshot enabled, in that order.
    std::vector<bool> Buttons() const {
        return {frm->imgbtnPlay->isEnabled(), frm->imgbtnPAuse->isEnabled(), frm->imgbtnStop->isEnabled(),
                frm->imgbtnSnap->isEnabled()};
    }
    std::unique_ptr<TfrmMain> frm;
};

}  // namespace

TEST_F(PreviewTest, PlayShowsTheRowInThePanelAndTheButtonsFollowTheState) {
    AddAndPlay(BarsClip(4));
    // While playing, Play is off and Pause, Stop and Snapshot are on.
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, true}));
    // lblPTS shows the clip's length: 4 s for this clip.
    EXPECT_EQ(frm->lblPTS->text(), "00:00:04.000");
    EXPECT_TRUE(frm->mmoLog->toPlainText().contains("duration: 4.0")) << frm->mmoLog->toPlainText().toStdString();
    // More than three pictures means playback is advancing, not just showing its first frame.
    ASSERT_TRUE(WaitFor([&] { return frm->pan1->PicturesShown() > 3; }));
    ASSERT_TRUE(WaitFor([&] { return frm->lblTime->text() != "00:00:00"; }));
    // A position with milliseconds is shown whole.
    EXPECT_LE(frm->lblTime->fontMetrics().horizontalAdvance(frm->lblTime->text()), frm->lblTime->width());

    // 320x240 in the 246x170 panel: 227 px wide, centred; sample the second bar, high up.
    const QImage shown = frm->pan1->grab().toImage();
    // The 320x240 picture is scaled to the panel height 170, which makes it 227 px wide. width/2 -
    // 113 is its left edge, and 227*3/14 = 48 is the middle of the second of seven bars (1.5/7 of
    // the width).
    const QColor yellow = shown.pixelColor(frm->pan1->width() / 2 - 113 + 227 * 3 / 14, 30);
    EXPECT_GT(yellow.red(), 150);
    EXPECT_GT(yellow.green(), 150);
    EXPECT_LT(yellow.blue(), 60);
    // Two pixels in from the left at mid height lies in the black margin beside the centred
    // picture.
    EXPECT_EQ(shown.pixelColor(2, frm->pan1->height() / 2), QColor(Qt::black));  // the bar beside the picture

    frm->imgbtnPAuse->click();
    EXPECT_TRUE(frm->PlayerPaused);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, true, true}));
    // The flag and buttons change on the click, but the player reaches psPause on its own
    // schedule, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return Player().State() == psPause; }));
    frm->imgbtnPlay->click();  // resumes
    EXPECT_FALSE(frm->PlayerPaused);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, true}));

    frm->imgbtnStop->click();
    EXPECT_TRUE(frm->PlayerStopped);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false}));
    // Stop resets both time labels to zero and disables the seek bar.
    EXPECT_EQ(frm->lblTime->text(), "00:00:00.000");
    EXPECT_EQ(frm->lblPTS->text(), "00:00:00.000");
    EXPECT_FALSE(frm->trcPreview->isEnabled());
    EXPECT_EQ(Player().State(), psStop);
}

TEST_F(PreviewTest, TheEndRewindsAndPausesAtTheStart) {
    AddAndPlay(BarsClip(1));
    // A one-second clip plays to its end within the 15 s wait; the end leaves the window paused,
    // not stopped.
    ASSERT_TRUE(WaitFor([&] { return frm->PlayerPaused; }, 15000));
    EXPECT_FALSE(frm->PlayerStopped);
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(frm->trcPreview->isEnabled());
    EXPECT_EQ(frm->trcPreview->value(), 0);
    EXPECT_TRUE(WaitFor([&] { return Player().State() == psPause; }));
    // Rewinding is awaited too; the position must drop back below 200000.
    EXPECT_TRUE(WaitFor([&] { return Player().CurrentPosition() < 200000; })) << Player().CurrentPosition();
    // Play plays it again from there.
    frm->imgbtnPlay->click();
    EXPECT_FALSE(frm->PlayerPaused);
    EXPECT_TRUE(WaitFor([&] { return Player().State() == psResume; }));
}

TEST_F(PreviewTest, VolumeAndMuteActAtOnceAndAreStored) {
    AddAndPlay(BarsClip(4));
    // setValue alone reaches the player at once.
    frm->trcVolume->setValue(40);
    EXPECT_EQ(Player().AudioVolume(), 40);
    QTest::mouseRelease(frm->trcVolume, Qt::LeftButton);
    // The setting is checked only after the mouse release on the slider.
    EXPECT_EQ(settings::ReadInteger("volume"), 40);
    frm->ckMute->click();
    EXPECT_TRUE(Player().Mute());
    // Mute is stored as 1 or 0 on each click.
    EXPECT_EQ(settings::ReadInteger("mute"), 1);
    frm->ckMute->click();
    EXPECT_FALSE(Player().Mute());
    EXPECT_EQ(settings::ReadInteger("mute"), 0);
}

TEST_F(PreviewTest, SnapshotWritesTheShownPictureAndNothingWhileStopped) {
    // With nothing playing the snapshot button is off.
    EXPECT_FALSE(frm->imgbtnSnap->isEnabled());
    AddAndPlay(BarsClip(4));
    frm->imgbtnPAuse->click();
    // Both conditions are needed: the player paused and a picture on the panel to save.
    ASSERT_TRUE(WaitFor([&] { return Player().State() == psPause && frm->pan1->PicturesShown() > 0; }));
    frm->imgbtnSnap->click();
    const std::string folder = dir.path() + "snaps/";
    const TBitmap full = LoadBmpFile(folder + "Snapshot_full.bmp");
    const TBitmap* frame = Player().CurrentFrame();
    ASSERT_EQ(full.Width(), 320);
    ASSERT_EQ(full.Height(), 240);
    ASSERT_EQ(frame->Width(), 320);
    // The paused picture (another frame of the same still bars differs only by coding noise).
    double difference = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 3; ++x) difference += std::abs(full.ScanLine(y)[x] - frame->ScanLine(y)[x]);
    // A mean difference below 2 per byte allows for coding noise between frames of the still bars.
    EXPECT_LT(difference / (320 * 240 * 3), 2.0);
    const TBitmap small = LoadBmpFile(folder + "Snapshot_small.bmp");
    // The small snapshot has the panel's size, not the clip's.
    EXPECT_EQ(small.Width(), frm->pan1->width());
    EXPECT_EQ(small.Height(), frm->pan1->height());
    EXPECT_TRUE(FileExists(folder + "Snapshot_full.jpg"));
    // After saving, the snapshot folder is the last path handed to the shell to open.
    EXPECT_EQ(shell.opened.back(), folder);
    EXPECT_EQ(frm->lblStatus->toolTip().toStdString(),
              "Snapshot saved in " + folder +
                  ": Snapshot_full.bmp, Snapshot_small.bmp, Snapshot_full.jpg, Snapshot_small.jpg");
}

TEST_F(PreviewTest, ThreeSnapshotsGiveThreeFilesAndTheStatusLineSaysWhere) {
    // With small and JPEG output off, each click writes only one full-size BMP.
    settings::WriteInteger("snapSmallSize", 0);
    settings::WriteInteger("snapJpg", 0);
    AddAndPlay(BarsClip(4));
    frm->imgbtnPAuse->click();
    ASSERT_TRUE(WaitFor([&] { return Player().State() == psPause && Player().CurrentFrame(); }));
    for (int i = 0; i < 3; ++i) frm->imgbtnSnap->click();
    const std::string folder = dir.path() + "snaps/";
    // Repeated snapshots get _2 and _3 suffixes instead of overwriting the first file.
    for (const char* name : {"Snapshot_full.bmp", "Snapshot_full_2.bmp", "Snapshot_full_3.bmp"})
        EXPECT_EQ(LoadBmpFile(folder + name).Width(), 320) << name;
    EXPECT_FALSE(FileExists(folder + "Snapshot_full_4.bmp"));
    // The status tooltip names only the latest file, while the log keeps the earlier ones.
    EXPECT_EQ(frm->lblStatus->toolTip().toStdString(), "Snapshot saved in " + folder + ": Snapshot_full_3.bmp");
    EXPECT_TRUE(frm->mmoLog->toPlainText().contains(QString::fromStdString(folder + ": Snapshot_full_2.bmp")));
}

TEST_F(PreviewTest, AnAudioOnlyFileHasNoSnapshotButton) {
    const std::string tone =
        test::MediaFixture("gui_preview_tone_4s.m4a",
                           {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:a", "aac"});
    frm->OpenFilesDialog = [tone] { return QStringList{QString::fromStdString(tone)}; };
    frm->btnAddClick();
    ASSERT_EQ(frm->lvFiles->Count(), 1);
    frm->imgbtnPlay->click();
    ASSERT_FALSE(frm->PlayerStopped) << frm->mmoLog->toPlainText().toStdString();
    // An audio-only file leaves Snapshot off while playing and while paused.
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true, false}));
    frm->imgbtnPAuse->click();
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, true, false}));
    frm->imgbtnSnap->click();
    EXPECT_FALSE(DirectoryExists(dir.path() + "snaps")) << "nothing written";
    // A video file afterwards has its button again.
    frm->btnClearClick();
    AddAndPlay(BarsClip(4));
    EXPECT_TRUE(frm->imgbtnSnap->isEnabled());
}

// A measurement, not a check: run by hand under a real X server, e.g.
//   xvfb-run -a env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=disk build/bin/test_gui
//     --gtest_also_run_disabled_tests --gtest_filter='PreviewTest.DISABLED_*'
TEST_F(PreviewTest, DISABLED_PicturesShownFor30SecondsOf720pInThePanel) {
    const std::string clip = test::MediaFixture(
        "gui_preview_720p_30s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=48000:duration=30", "-c:v", "libx264",
                                     "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    AddAndPlay(clip);
    // Timing starts once the first picture is on the panel.
    const auto started = std::chrono::steady_clock::now();
    // At the end the pane goes back to the start and pauses there; it stays open.
    ASSERT_TRUE(WaitFor([&] { return Player().State() == psPause; }, 60000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int shown = frm->pan1->PicturesShown();
    // 900 is 30 s at 30 fps, the number of pictures in the clip.
    std::printf("720p 30 fps, 30 s in the %dx%d panel: %d of 900 pictures shown (%d not shown), played in %.1f s\n",
                frm->pan1->width(), frm->pan1->height(), shown, 900 - shown, seconds);
}
