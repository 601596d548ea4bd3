#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainPreview.h"
#include "batch/gui/FilesList.h"
#include "edit/WinTrim.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/PlayerSurface.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

constexpr int kFps = 25;
constexpr int kBits = 10;

// 20 s at 25 fps whose pictures carry their frame number: ten columns of 48 px, column k
// white when bit k of the number is set. A keyframe every second.
std::string NumberedClip() {
    return test::MediaFixture(
        "gui_trim_numbered_20s.mp4",
        {"-f",
         "lavfi",
         "-i",
         "color=c=black:s=480x272:r=25:d=20,format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/48))),2),235,16)':"
         "cb=128:cr=128",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=44100:duration=20",
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-g",
         "25",
         "-keyint_min",
         "25",
         "-sc_threshold",
         "0",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-shortest"});
}

// Colour bars: the second of seven bars from the left is yellow.
std::string BarsClip() {
    return test::MediaFixture("gui_trim_bars_4s.mp4", {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=4",
                                                       "-c:v", "mpeg4", "-q:v", "2"});
}

std::string ToneClip() {
    return test::MediaFixture("gui_trim_tone_1s.m4a",
                              {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "aac"});
}

// The frame number shown by the first picture ffmpeg decodes from `file` (from `seconds` on);
// -1 when nothing decodes.
int FrameNumber(const std::string& file, double seconds = 0) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error"};
    if (seconds > 0) args.insert(args.end(), {"-ss", std::to_string(seconds)});
    args.insert(args.end(), {"-i", file, "-frames:v", "1", "-vf", "scale=" + std::to_string(kBits) + ":1:flags=area",
                             "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    int status = 0;
    const std::string columns = test::RunProgram(args, &status);
    if (status != 0 || columns.size() != kBits) return -1;
    int n = 0;
    for (int k = 0; k < kBits; ++k)
        if (static_cast<uint8_t>(columns[k]) > 128) n |= 1 << k;
    return n;
}

class TrimWindowTest : public test::GuiTest {
protected:
    TrimWindowTest() { list.BuildColumns(); }
    ~TrimWindowTest() override { w.reset(); }

    TJobItem& AddRow(const std::string& file, int64_t duration = 20000000) {
        return *list.AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord(file, "full")), duration);
    }
    TfrmTrim& Window() {
        if (!w) w = std::make_unique<TfrmTrim>();
        return *w;
    }
    // Shows the window for the row and waits for its first picture.
    void ShowPlaying(TJobItem& row) {
        const int before = Window().imgPreview->PicturesShown();
        w->ShowFor(row);
        ASSERT_TRUE(w->FileOpened()) << w->FFPlayer.LastError();
        ASSERT_TRUE(WaitFor([&] { return w->imgPreview->PicturesShown() > before; }));
    }
    // Pauses and seeks to t; true once the shown picture is within a frame of it.
    bool PauseAt(int64_t t) {
        w->imgbtnpause->click();
        w->FFPlayer.Seek(t, 0, false);
        return WaitFor([&] { return std::llabs(w->FFPlayer.CurrentPosition() - t) < 1000000 / kFps; });
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }
    std::vector<QString> Edits() const { return {w->edtStart->text(), w->edtEnd->text(), w->edtTrimLength->text()}; }
    static QString Column(const TJobItem& row) { return row.text(TlvFiles::colTrimmedLength); }

    TlvFiles list;
    std::unique_ptr<TfrmTrim> w;
};

}  // namespace

TEST_F(TrimWindowTest, OpensPlayingWithTheJobsTrim) {
    const std::string clip = NumberedClip();
    TJobItem& row = AddRow(clip);
    row.Record().TrimStart = 10000000;
    row.Record().TrimLength = 5000000;
    ShowPlaying(row);
    EXPECT_EQ(w->windowTitle(), "Trim");
    EXPECT_EQ(w->size(), QSize(615, 435));
    EXPECT_EQ(w->Duration(), 20000000);
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:15.000", "00:00:05.000"}));
    const int max = w->trcPreview->maximum();
    EXPECT_EQ(max, w->trcPreview->width());
    EXPECT_EQ(w->trcPreview->SelStart(), max * 10 / 20);
    EXPECT_EQ(w->trcPreview->SelEnd(), max * 15 / 20);
    EXPECT_EQ(w->lblSourceName->text().toStdString(), TrimSourceName(clip));
    EXPECT_EQ(w->lblLength->text(), "Duration:    00:00:20.000");
    EXPECT_FALSE(w->imgbtnPlay->isEnabled());
    EXPECT_TRUE(w->imgbtnpause->isEnabled());
    for (QLineEdit* e : {w->edtStart, w->edtEnd, w->edtTrimLength}) EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return w->lblPTS->text().startsWith("Time:    00:00:00."); }))
        << w->lblPTS->text().toStdString();

    // Only a start: the end is the file's end.
    row.Record().TrimLength = 0;
    ShowPlaying(row);
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:20.000", "00:00:10.000"}));

    // A long name is shortened, and what is left is shown whole.
    const std::string longName = dir.file(std::string(60, 'n') + ".mp4");
    std::filesystem::create_symlink(clip, longName);
    ShowPlaying(AddRow(longName));
    EXPECT_EQ(w->lblSourceName->text().toStdString(), TrimSourceName(longName));
    EXPECT_LE(w->lblSourceName->fontMetrics().horizontalAdvance(w->lblSourceName->text()), w->lblSourceName->width());
}

TEST_F(TrimWindowTest, LongSourceNamesAreShortenedKeepingTheExtension) {
    const std::string fifty(50, 'a');
    EXPECT_EQ(TrimSourceName(fifty), fifty);
    const std::string longer = "/media/" + std::string(60, 'b') + ".mkv";
    EXPECT_EQ(TrimSourceName(longer), longer.substr(0, 44) + "...mkv  ");
    // Counted in characters, cut between them.
    const std::string wide = "/home/" + std::string(50, 'x') + "\xC3\xA9.mp4";
    EXPECT_EQ(TrimSourceName(wide), wide.substr(0, 44) + "...mp4  ");
}

TEST_F(TrimWindowTest, SetStartAndSetEndTakeTheShownPosition) {
    TJobItem& row = AddRow(NumberedClip());
    ShowPlaying(row);
    ASSERT_TRUE(PauseAt(10000000));
    w->btnOk1->click();
    EXPECT_EQ(w->StartTime(), w->FFPlayer.CurrentPosition());
    ASSERT_TRUE(PauseAt(15000000));
    w->btnOk2->click();
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:15.000", "00:00:05.000"}));
    const int max = w->trcPreview->maximum();
    EXPECT_EQ(w->trcPreview->SelStart(), max / 2);
    EXPECT_EQ(w->trcPreview->SelEnd(), max * 3 / 4);

    // An end before the start leaves the length as it was.
    ASSERT_TRUE(PauseAt(5000000));
    w->btnOk2->click();
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:05.000", "00:00:05.000"}));
    // OK keeps the start and converts to the end; the column shows what is kept.
    w->btnOk->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(row.Record().TrimStart, 10000000);
    EXPECT_EQ(row.Record().TrimLength, 0);
    EXPECT_EQ(Column(row), "10");
    EXPECT_EQ(w->FFPlayer.State(), psStop);

    // Reset and Default choose the whole file again.
    for (QPushButton* button : {w->btnReset, w->btnDefault}) {
        ShowPlaying(row);
        EXPECT_EQ(w->StartTime(), 10000000);
        button->click();
        EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:00", "00:00:20.000", "00:00:20.000"}));
        EXPECT_EQ(w->trcPreview->SelStart(), 0);
        EXPECT_EQ(w->trcPreview->SelEnd(), w->trcPreview->maximum());
        w->btnOk->click();
        EXPECT_EQ(row.Record().TrimStart, 0);
        EXPECT_EQ(row.Record().TrimLength, 0);
        EXPECT_EQ(Column(row), "20");
        row.Record().TrimStart = 10000000;
    }
}

TEST_F(TrimWindowTest, OkStoresTheChosenPartByTheRules) {
    TJobItem& row = AddRow(NumberedClip());
    ShowPlaying(row);
    const int64_t d = w->Duration();
    ASSERT_EQ(d, 20000000);
    w->btnCancel->click();
    struct Case {
        const char* what;
        int64_t start, length;              // the job's trim when the window opens
        int64_t storedStart, storedLength;  // after OK
        const char* column;
    } cases[] = {
        {"nothing chosen", 0, 0, 0, 0, "20"},
        {"ten plus five", 10000000, 5000000, 10000000, 5000000, "5"},
        {"a start only", 10000000, 0, 10000000, 0, "10"},
        {"ending within 1 ms of the end", 0, d - 500, 0, 0, "20"},
        {"from 5 s, ending within 1 ms of the end", 5000000, d - 5000000 - 500, 5000000, 0, "15"},
        {"ending 1.5 ms before the end", 5000000, d - 5000000 - 1500, 5000000, d - 5000000 - 1500, "14"},
        {"shorter than 1 ms", 5000000, 500, 5000000, 0, "15"},
        {"exactly 1 ms", 5000000, 1000, 5000000, 1000, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        row.Record().TrimStart = c.start;
        row.Record().TrimLength = c.length;
        row.setText(TlvFiles::colTrimmedLength, "?");
        ShowPlaying(row);
        w->btnOk->click();
        EXPECT_EQ(row.Record().TrimStart, c.storedStart);
        EXPECT_EQ(row.Record().TrimLength, c.storedLength);
        EXPECT_EQ(Column(row), c.column);
    }

    // Cancel stores nothing.
    row.Record().TrimStart = 3000000;
    row.Record().TrimLength = 4000000;
    ShowPlaying(row);
    w->btnReset->click();
    w->btnCancel->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(row.Record().TrimStart, 3000000);
    EXPECT_EQ(row.Record().TrimLength, 4000000);
    EXPECT_EQ(w->FFPlayer.State(), psStop);
}

TEST_F(TrimWindowTest, LettingGoOfTheSeekBarSeeksThere) {
    TJobItem& row = AddRow(NumberedClip());
    ShowPlaying(row);
    w->imgbtnpause->click();
    ASSERT_TRUE(WaitFor([&] { return w->FFPlayer.State() == psPause; }));
    TSelTrackBar* bar = w->trcPreview;
    ASSERT_TRUE(bar->isEnabled());
    // Drag the handle from the start to the middle and let go.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar);
    const QPoint from = handle.center(), to(bar->width() / 2 + handle.width() / 4, from.y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    EXPECT_TRUE(bar->value() > bar->maximum() / 3) << bar->value();
    QTest::qWait(300);
    EXPECT_LT(w->FFPlayer.CurrentPosition(), 1000000) << "no seek before the mouse lets go";
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    const int64_t target = int64_t{bar->value()} * 20000000 / bar->maximum();
    EXPECT_TRUE(WaitFor([&] { return std::llabs(w->FFPlayer.CurrentPosition() - target) < 1100000; }))
        << w->FFPlayer.CurrentPosition() << " for " << target;
    EXPECT_TRUE(w->imgbtnPlay->isEnabled());  // a seek while paused stays paused
}

TEST_F(TrimWindowTest, ThePreviewShowsTheJobsEffectsAndCropFrameWithoutWaitingForTheWindow) {
    TJobItem& row = AddRow(BarsClip(), 4000000);
    row.Record().Saturation = 0;  // grey
    row.Record().CropLeft = 40;
    ShowPlaying(row);
    w->imgbtnpause->click();
    // The settings were copied when the file opened: changing the job now changes nothing.
    row.Record().Saturation = 255;
    row.Record().CropLeft = 0;
    ASSERT_TRUE(WaitFor([&] { return w->FFPlayer.State() == psPause; }));
    const TBitmap* frame = w->FFPlayer.CurrentFrame();
    ASSERT_EQ(frame->Width(), 320);
    // The yellow bar, grey now.
    const uint8_t* bar = frame->ScanLine(30) + (320 * 3 / 14) * 3;
    EXPECT_LT(std::abs(bar[0] - bar[2]), 16) << int(bar[0]) << " " << int(bar[1]) << " " << int(bar[2]);
    EXPECT_LT(std::abs(bar[1] - bar[2]), 16);
    // The green frame's left edge covers columns 39 and 40.
    const uint8_t* edge = frame->ScanLine(120) + 40 * 3;
    EXPECT_GT(edge[1], 90);
    EXPECT_LT(edge[0], 60);
    EXPECT_LT(edge[2], 60);

    // Pictures keep coming while the window's thread is busy.
    w->imgbtnPlay->click();
    const int before = w->imgPreview->PicturesShown();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GT(w->imgPreview->PicturesShown(), before + 3);
}

TEST_F(TrimWindowTest, AFileThatCannotBeOpenedLeavesTheWindowUsable) {
    TJobItem& good = AddRow(NumberedClip());
    good.Record().TrimStart = 10000000;
    good.Record().TrimLength = 5000000;
    ShowPlaying(good);
    w->btnCancel->click();

    const std::string text = dir.file("notes.avi");
    test::WriteFile(text, "this is not a video\n");
    TJobItem& bad = AddRow(text, 0);
    bad.Record().TrimStart = 1000000;
    w->ShowFor(bad);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->FileOpened());
    EXPECT_EQ(w->lblSourceName->text(), "");
    // The edits and times of the last showing stay; Set Start and Set End do nothing.
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:15.000", "00:00:05.000"}));
    w->btnOk1->click();
    w->btnOk2->click();
    EXPECT_EQ(w->StartTime(), 10000000);
    EXPECT_EQ(w->EndTime(), 15000000);
    EXPECT_FALSE(w->imgbtnPlay->isEnabled());
    // OK closes and leaves this job as it was rather than giving it the other file's times.
    w->btnOk->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(bad.Record().TrimStart, 1000000);
    EXPECT_EQ(bad.Record().TrimLength, 0);
    EXPECT_EQ(Column(bad), "0");

    // The next job plays again.
    ShowPlaying(good);
    EXPECT_TRUE(w->imgbtnpause->isEnabled());
    EXPECT_TRUE(w->trcPreview->isEnabled());
}

TEST_F(TrimWindowTest, AFileWithoutVideoIsTrimmedByItsSoundAndRewindsAtTheEnd) {
    TJobItem& row = AddRow(ToneClip(), 1000000);
    Window().ShowFor(row);
    ASSERT_TRUE(w->FileOpened()) << w->FFPlayer.LastError();
    EXPECT_NEAR(static_cast<double>(w->Duration()), 1e6, 1e5);
    EXPECT_TRUE(w->lblLength->text().startsWith("Duration:    00:00:01.")) << w->lblLength->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return w->FFPlayer.CurrentPosition() > 200000; }));
    w->btnOk1->click();
    EXPECT_GT(w->StartTime(), 200000);

    // The end: back to 0, paused, the bar off until Play.
    ASSERT_TRUE(WaitFor([&] { return w->Ended(); }));
    EXPECT_TRUE(w->imgbtnPlay->isEnabled());
    EXPECT_FALSE(w->imgbtnpause->isEnabled());
    EXPECT_FALSE(w->trcPreview->isEnabled());
    EXPECT_EQ(w->trcPreview->SelEnd(), 0);
    EXPECT_EQ(w->lblPTS->text(), "00:00:00");
    EXPECT_EQ(w->lblLength->text(), "00:00:00");
    w->imgbtnPlay->click();
    EXPECT_FALSE(w->Ended());
    EXPECT_TRUE(w->trcPreview->isEnabled());
    EXPECT_TRUE(w->imgbtnpause->isEnabled());

    const int64_t start = w->StartTime();
    w->btnOk->click();
    EXPECT_EQ(row.Record().TrimStart, start);
    EXPECT_EQ(row.Record().TrimLength, 0);
}

// The main window's Edit > Trim: the preview stops, the selected row's file plays in the
// window, and the same window comes back the next time.
class TrimFromMainWindowTest : public test::GuiTest {
protected:
    void SetUp() override {
        UseOutputFolder();
        frm = std::make_unique<TfrmMain>();
        frm->show();
        const QString clip = QString::fromStdString(NumberedClip());
        frm->OpenFilesDialog = [clip] { return QStringList{clip}; };
        frm->btnAddClick();
        ASSERT_EQ(frm->lvFiles->Count(), 1);
    }
    void TearDown() override {
        frm->ClosingForUpdate = true;
        frm->close();
    }
    std::unique_ptr<TfrmMain> frm;
};

TEST_F(TrimFromMainWindowTest, EditTrimStopsThePreviewAndReusesTheWindow) {
    frm->imgbtnPlay->click();
    ASSERT_FALSE(frm->PlayerStopped);
    TfrmTrim* shown[2] = {nullptr, nullptr};
    for (TfrmTrim*& window : shown) {
        QTimer::singleShot(0, frm.get(), [&] {
            window = qobject_cast<TfrmTrim*>(QApplication::activeModalWidget());
            if (!window) return;
            EXPECT_TRUE(frm->PlayerStopped);
            EXPECT_EQ(frm->Preview->FFPlayer.State(), psStop);
            EXPECT_TRUE(window->FileOpened());
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->imgPreview->PicturesShown() > 0; }, 10000));
            window->btnCancel->click();
        });
        frm->UpdateEditMenu();
        frm->Trim1->trigger();
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(frm->lvFiles->Selected(), 0);
}

TEST_F(TrimFromMainWindowTest, ATrimmedJobConvertsExactlyTheChosenPart) {
    TfrmTrim* w = TfrmTrim::Of(frm.get());
    frm->lvFiles->SelectRow(0);
    TJobItem& row = *frm->lvFiles->Row(0);
    w->ShowFor(row);
    ASSERT_TRUE(w->FileOpened());
    TFFPlayer& player = w->FFPlayer;
    // A start between keyframes: play from 4 s for a while and pause there.
    // Paused once the first picture is there, as a person would.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->imgbtnpause->isEnabled() && player.CurrentPosition() >= 0; }, 10000));
    w->imgbtnpause->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.State() == psPause; }, 10000));
    player.Seek(4000000, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::llabs(player.CurrentPosition() - 4000000) < 40000; }, 10000))
        << player.CurrentPosition() << " state " << int(player.State());
    w->imgbtnPlay->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.CurrentPosition() > 4300000; }, 10000));
    w->imgbtnpause->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.State() == psPause; }, 10000));
    QTest::qWait(200);
    w->btnOk1->click();
    const int64_t start = w->StartTime();
    ASSERT_GT(start, 4000000);
    ASSERT_NE(start % 1000000, 0) << "a keyframe";
    player.Seek(7000000, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::llabs(player.CurrentPosition() - 7000000) < 40000; }, 10000));
    w->btnOk2->click();
    const int64_t kept = w->EndTime() - start;
    w->btnOk->click();
    ASSERT_EQ(row.Record().TrimStart, start);
    ASSERT_EQ(row.Record().TrimLength, kept);
    EXPECT_EQ(row.text(TlvFiles::colTrimmedLength), QString::number(kept / 1000000));

    frm->btnStart->click();  // returns when the run has ended
    const std::string out = row.toolTip(TlvFiles::colDestination).toStdString();
    ASSERT_TRUE(FileExists(out)) << out;

    // Its length, counted in decoded pictures, is the kept length within one picture.
    int status = 0;
    const std::string counted =
        test::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,avg_frame_rate", "-of", "default=nw=1:nk=1", out},
                         &status);
    ASSERT_EQ(status, 0);
    int num = 0, den = 0, pictures = 0;
    ASSERT_EQ(std::sscanf(counted.c_str(), "%d/%d %d", &num, &den, &pictures), 3) << counted;
    ASSERT_GT(num, 0);
    ASSERT_GT(den, 0);
    const double fps = static_cast<double>(num) / den;
    EXPECT_NEAR(pictures / fps, static_cast<double>(kept) / 1e6, 1.0 / fps) << pictures << " pictures at " << fps;

    // It starts with the picture shown at the start time.
    const int expected = static_cast<int>(start * kFps / 1000000);
    EXPECT_EQ(FrameNumber(NumberedClip(), static_cast<double>(start) / 1e6), expected) << "the fixture";
    EXPECT_EQ(FrameNumber(out), expected);
    std::printf("start %lld, kept %lld: %d pictures at %.3f fps, first picture %d\n", static_cast<long long>(start),
                static_cast<long long>(kept), pictures, fps, expected);
}
