/*
 * Exercises the batch progress window through its show-time reset, timer ticks, buttons,
 * snapshots, notice link and job lines, then reads back widgets, canvas pixels and written files.
 * The fixture joins the pause, resume and stop callbacks into one string, so a test can check both
 * their order and their count. It also points the window's notice list at a vector the test can
 * refill. Tests assign PreviewBitmap and then call Timer1Timer themselves, and that tick is what
 * paints the preview canvas that At samples.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "GuiFixture.h"
#include "batch/WinProgress.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// Builds a w×h bitmap filled with one colour, writing three bytes per pixel in blue, green, red
// order, so Solid(w, h, 0, 0, 255) is pure red.
TBitmap Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    TBitmap bmp(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixel x of row y begins x*3 bytes after ScanLine(y).
            uint8_t* p = bmp.ScanLine(y) + x * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return bmp;
}

class ProgressWindowTest : public test::GuiTest {
protected:
    ProgressWindowTest() {
        // Each callback appends its own tag, so one close reads "stop;" and two reads
        // "stop;stop;".
        frm.OnPause = [this] { calls += "pause;"; };
        frm.OnResume = [this] { calls += "resume;"; };
        frm.OnStop = [this] { calls += "stop;"; };
        // The window keeps a pointer to this vector, so tests edit it and then call tmr1Timer to
        // have it read again.
        frm.Notices = &notices;
    }
    void Open() {
        frm.show();
        // Processing events lets the show-time reset run before any check.
        QApplication::processEvents();
    }
    QColor At(int x, int y) const { return frm.imgPreview->Canvas.pixelColor(x, y); }
    TfrmProgress frm;
    std::vector<TAdInfo> notices;
    std::string calls;
};

}  // namespace

TEST_F(ProgressWindowTest, OpeningResetsFiguresButtonsPictureAndOpenBox) {
    frm.lblTime->setText("9 Second");
    frm.ckOpen->setChecked(false);  // unchecked during an earlier batch
    frm.ckShutDown->setChecked(true);
    Open();
    EXPECT_EQ(frm.size(), QSize(450, 550));
    EXPECT_TRUE(frm.lblTime->text().isEmpty());
    EXPECT_TRUE(frm.ckOpen->isChecked());
    // The shutdown box keeps its state between batches, unlike the open box, which is checked
    // again on every show.
    EXPECT_TRUE(frm.ckShutDown->isChecked());  // kept between batches
    EXPECT_TRUE(frm.btnPause->isEnabled());
    EXPECT_FALSE(frm.btnResume->isEnabled());
    EXPECT_EQ(frm.progbarFile->value(), 0);
    EXPECT_TRUE(frm.Timer1->isActive());
    EXPECT_EQ(frm.Timer1->interval(), 100);
    EXPECT_EQ(frm.tmr1->interval(), 10000);
    EXPECT_EQ(frm.imgbtnSnap->toolTip(), "Save snapshot picture");
    EXPECT_EQ(At(200, 100), TfrmProgress::kPreviewFill);
}

// Cancel, reject (Esc) and close (title bar) each fire OnStop exactly once, which is why the calls
// string ends with three stops.
TEST_F(ProgressWindowTest, PauseResumeAndEveryWayOfClosingStopTheRunOnce) {
    Open();
    frm.btnPause->click();
    EXPECT_FALSE(frm.btnPause->isEnabled());
    EXPECT_TRUE(frm.btnResume->isEnabled());
    frm.btnResume->click();
    EXPECT_TRUE(frm.btnPause->isEnabled());
    frm.btnCancel->click();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_FALSE(frm.Timer1->isActive());
    EXPECT_EQ(calls, "pause;resume;stop;");
    // The window is shown again before each close so that every way of closing starts from a
    // visible window.
    Open();
    frm.reject();  // Esc
    Open();
    frm.close();  // title bar
    EXPECT_EQ(calls, "pause;resume;stop;stop;stop;");
}

// The canvas is 389×210. With 8 px side margins, 373 px of width is left, and 640×360 scaled to
// 373 wide comes to about 210 tall. The picture therefore fills the height: red from x=8 to 380
// and y=0 to 209, with fill at x 0–7 and 381–388.
TEST_F(ProgressWindowTest, LivePictureIsDrawnFittedWithEightPixelMargins) {
    const TBitmap red = Solid(640, 360, 0, 0, 255);
    frm.PreviewBitmap = &red;
    Open();
    frm.Timer1Timer();
    for (int x : {0, 7, 381, 388}) EXPECT_EQ(At(x, 105), TfrmProgress::kPreviewFill) << x;
    for (int x : {8, 200, 380}) EXPECT_EQ(At(x, 105), QColor(255, 0, 0)) << x;
    EXPECT_EQ(At(200, 0), QColor(255, 0, 0));
    EXPECT_EQ(At(200, 209), QColor(255, 0, 0));
}

TEST_F(ProgressWindowTest, WithoutAPictureTheAreaKeepsItsFill) {
    const TBitmap none;
    frm.PreviewBitmap = &none;  // an audio-only job never delivers one
    Open();
    // Three ticks with an empty bitmap leave the fill untouched.
    for (int i = 0; i < 3; ++i) frm.Timer1Timer();
    for (int x : {0, 194, 388}) EXPECT_EQ(At(x, 105), TfrmProgress::kPreviewFill);
}

TEST_F(ProgressWindowTest, ProgressFiguresFillLabelsAndBar) {
    Open();
    TProgressInfo info;
    info.TaskIndex = 1;
    info.CurrentDuration = 5'000'000;
    info.TotalDuration = 10'000'000;
    info.CurrentSize = 12'345;
    // 5,000,000 of 10,000,000 gives 50; TaskIndex 1 of 2 reads "[2/2]"; 12,345 bytes reads "12
    // kb".
    frm.ShowProgress(MakeProgressTexts(info, 2, "/v/a.avi"));
    EXPECT_EQ(frm.progbarFile->value(), 50);
    EXPECT_EQ(frm.lblProgress->text(), "[2/2]");
    EXPECT_EQ(frm.lblSize->text(), "12 kb");
    EXPECT_EQ(frm.lblOutput->text(), "/v/a.avi");
    // Values past 100 are held at 100.
    frm.SetProgressBar(130);  // past the announced length
    EXPECT_EQ(frm.progbarFile->value(), 100);
}

TEST_F(ProgressWindowTest, SnapshotWritesTheFullPictureAndTheAreaAsDrawn) {
    settings::WriteString("SnapOutPutDir", dir.path() + "snaps");
    // snapBmp 0 gives JPEG files, as the .jpg names show, and no .bmp copy.
    settings::WriteInteger("snapBmp", 0);
    Open();
    EXPECT_FALSE(frm.imgbtnSnap->isEnabled()) << "no picture yet: nothing to keep";
    // Called directly while no picture exists, the handler writes no file.
    frm.imgbtnSnapClick();
    EXPECT_FALSE(FileExists(dir.path() + "snaps/Snapshot_full.jpg"));
    const TBitmap red = Solid(640, 360, 0, 0, 255);
    frm.PreviewBitmap = &red;
    frm.Timer1Timer();
    ASSERT_TRUE(frm.imgbtnSnap->isEnabled());
    frm.imgbtnSnap->click();
    const std::string full = dir.path() + "snaps/Snapshot_full.jpg", small = dir.path() + "snaps/Snapshot_small.jpg";
    EXPECT_EQ(test::FfprobeValue(full, "stream=width"), "640");
    // The small snapshot has the 389×210 size of the drawn area, while the full one keeps the
    // source's 640 width.
    EXPECT_EQ(test::FfprobeValue(small, "stream=width"), "389");
    EXPECT_EQ(test::FfprobeValue(small, "stream=height"), "210");
    EXPECT_FALSE(FileExists(dir.path() + "snaps/Snapshot_full.bmp"));
}

TEST_F(ProgressWindowTest, NoticeLinkOpensWithTitleAndVersion) {
    notices = {{"Try our player", "http://vexlo.example/player"}};
    frm.LatestVersion = "3.31";
    Open();
    EXPECT_EQ(frm.mem1->text(), "Try our player");
    EXPECT_EQ(frm.NoticeLink(), "http://vexlo.example/player");
    frm.mem1Click();
    ASSERT_EQ(shell.opened.size(), 1u);
    // The title and version are percent-encoded and appended after "?".
    EXPECT_EQ(shell.opened[0],
              "http://vexlo.example/player?" +
                  QUrl::toPercentEncoding(QString::fromStdString(GlobalObject().Title() + " 3.31")).toStdString());
    // Only web addresses reach the shell: "http" inside another address is not one.
    for (const char* link : {"mailto:someone", "file:///home/user/notes.desktop#http", "javascript:x//http://"}) {
        notices = {{"Not a web link", link}};
        // The tick rereads the notice list, so each non-web link replaces the last one, and
        // clicking it leaves the opened count at 1.
        frm.tmr1Timer();
        frm.mem1Click();
        EXPECT_EQ(shell.opened.size(), 1u) << link;
    }
    notices.clear();
    // An empty list clears the notice text.
    frm.tmr1Timer();
    EXPECT_TRUE(frm.mem1->text().isEmpty());
}

TEST_F(ProgressWindowTest, ThreeSnapshotsGiveThreeFilesAndTheWindowSaysWhere) {
    settings::WriteString("SnapOutPutDir", dir.path() + "snaps");
    settings::WriteInteger("snapBmp", 0);
    settings::WriteInteger("snapSmallSize", 0);
    const TBitmap red = Solid(64, 36, 0, 0, 255);
    frm.PreviewBitmap = &red;
    Open();
    frm.Timer1Timer();
    // Repeated snapshots with the same name get the suffixes _2 and _3 instead of overwriting, and
    // a fourth click was never made.
    for (int i = 0; i < 3; ++i) frm.imgbtnSnap->click();
    const std::string folder = dir.path() + "snaps/";
    for (const char* name : {"Snapshot_full.jpg", "Snapshot_full_2.jpg", "Snapshot_full_3.jpg"})
        EXPECT_EQ(test::FfprobeValue(folder + name, "stream=width"), "64") << name;
    EXPECT_FALSE(FileExists(folder + "Snapshot_full_4.jpg"));
    EXPECT_EQ(frm.lblSnapshot->toolTip().toStdString(), "Snapshot saved in " + folder + ": Snapshot_full_3.jpg");
    EXPECT_FALSE(frm.lblSnapshot->text().isEmpty());
    // The next batch starts with an empty line.
    frm.close();
    Open();
    EXPECT_TRUE(frm.lblSnapshot->text().isEmpty());
}

TEST_F(ProgressWindowTest, AJobWithoutPictureClearsTheLastJobsAndDisablesTheSnapshot) {
    TBitmap picture = Solid(640, 360, 0, 0, 255);
    frm.PreviewBitmap = &picture;
    Open();
    frm.Timer1Timer();
    EXPECT_EQ(At(200, 105), QColor(255, 0, 0));
    EXPECT_TRUE(frm.imgbtnSnap->isEnabled());
    // The bitmap is emptied in place at the address PreviewBitmap still holds, so the next tick
    // sees no picture.
    picture = TBitmap();  // the main window forgets it when an audio-only job begins
    frm.Timer1Timer();
    EXPECT_EQ(At(200, 105), TfrmProgress::kPreviewFill);
    EXPECT_FALSE(frm.imgbtnSnap->isEnabled());
}

// Lines of jobs side by side: in task order, an ended job's line says how it ended until the
// next job's line takes its place, and only a running job's line chooses the picture.
TEST_F(ProgressWindowTest, JobLinesKeepTaskOrderAndAnEndedLineGivesWayToTheNext) {
    Open();
    std::vector<int> chosen;
    frm.OnChooseJob = [&](int task) { chosen.push_back(task); };
    auto lines = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < frm.lstJobs->count(); ++i) texts.push_back(frm.lstJobs->item(i)->text().toStdString());
        return texts;
    };
    frm.ShowJobLine(1, "b.mp4  10%", false);
    frm.ShowJobLine(0, "a.mp4  40%", true);
    frm.ShowJobLine(1, "b.mp4  12%  1.50x", false);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a.mp4  40%", "b.mp4  12%  1.50x"}));
    // An ended job keeps its line, showing its final text.
    frm.EndJobLine(0, "a.mp4  100%");
    EXPECT_EQ(lines(), (std::vector<std::string>{"a.mp4  100%", "b.mp4  12%  1.50x"}));
    emit frm.lstJobs->itemClicked(frm.lstJobs->item(0));
    emit frm.lstJobs->itemClicked(frm.lstJobs->item(1));
    EXPECT_EQ(chosen, std::vector<int>{1}) << "an ended job has no picture to show";
    // Task 2's line takes the ended line's place, so the list becomes b then c.
    frm.ShowJobLine(2, "c.mp4  1%", false);
    EXPECT_EQ(lines(), (std::vector<std::string>{"b.mp4  12%  1.50x", "c.mp4  1%"}));
    frm.hide();
    Open();
    EXPECT_EQ(frm.lstJobs->count(), 0) << "a new run starts without lines";
}
