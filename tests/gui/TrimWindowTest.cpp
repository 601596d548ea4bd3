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

constexpr int kFps = 30;
constexpr int kBits = 10;

// 20 s at 30 fps whose pictures carry their frame number: ten columns of 48 px, column k
// white when bit k of the number is set. A keyframe every 10 s, as screen recorders make.
std::string NumberedClip() {
    return test::MediaFixture(
        "gui_trim_numbered_30fps_20s.mp4",
        {"-f",
         "lavfi",
         "-i",
         "color=c=black:s=480x272:r=30:d=20,format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/48))),2),235,16)':"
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
         "300",
         "-keyint_min",
         "300",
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

// The number a surface shows; the clip's picture fills the surface's width.
int ShownNumber(const TPlayerSurface& surface) {
    const QImage shown = surface.Shown();
    if (shown.isNull()) return -1;
    int n = 0;
    for (int k = 0; k < kBits; ++k)
        if (qGray(shown.pixel((2 * k + 1) * shown.width() / (2 * kBits), shown.height() / 2)) > 128) n |= 1 << k;
    return n;
}

int64_t PictureTime(int n) { return (int64_t{n} * 1000000 + kFps / 2) / kFps; }

class TrimWindowTest : public test::GuiTest {
protected:
    ~TrimWindowTest() override { w.reset(); }

    TlvFilesRecord& AddRow(const std::string& file) {
        rows.push_back(std::make_unique<TlvFilesRecord>(NewJobRecord(file, "full")));
        return *rows.back();
    }
    TfrmTrim& Window() {
        if (!w) w = std::make_unique<TfrmTrim>();
        return *w;
    }
    // Shows the window for the row and waits for its first picture.
    void ShowPlaying(TlvFilesRecord& row) {
        const int before = Window().imgPreview->PicturesShown();
        w->ShowFor(row);
        ASSERT_TRUE(w->FileOpened()) << w->FFPlayer.LastError();
        ASSERT_TRUE(WaitFor([&] { return w->imgPreview->PicturesShown() > before; }));
    }
    // Pauses and seeks to t; true once the shown picture is within a frame of it.
    bool PauseAt(int64_t t) {
        w->imgbtnpause->click();
        w->SeekTo(t);
        return WaitFor([&] { return std::llabs(w->FFPlayer.CurrentPosition() - t) < 1000000 / kFps; });
    }
    // True once the surface shows picture n and the position label reads its time.
    bool Shows(int n) {
        const QString label = "Time:    " + QString::fromStdString(FormatPTS(PictureTime(n)));
        return WaitFor([&] { return ShownNumber(*w->imgPreview) == n && w->lblPTS->text() == label; });
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }
    std::vector<QString> Edits() const { return {w->edtStart->text(), w->edtEnd->text(), w->edtTrimLength->text()}; }
    // What the job keeps, in whole seconds, as the job list shows it.
    static QString Column(const TlvFilesRecord& row) { return QString::number(KeptLength(row, 20000000) / 1000000); }

    std::vector<std::unique_ptr<TlvFilesRecord>> rows;
    std::unique_ptr<TfrmTrim> w;
};

}  // namespace

TEST_F(TrimWindowTest, OpensPlayingWithTheJobsTrim) {
    const std::string clip = NumberedClip();
    TlvFilesRecord& row = AddRow(clip);
    row.TrimStart = 10000000;
    row.TrimLength = 5000000;
    ShowPlaying(row);
    EXPECT_EQ(w->windowTitle(), "Trim");
    EXPECT_EQ(w->size(), QSize(615, 435));
    EXPECT_EQ(w->Duration(), 20000000);
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:15.000", "00:00:05.000"}));
    const int max = w->trcPreview->maximum();
    EXPECT_EQ(max, w->trcPreview->width());
    EXPECT_EQ(w->trcPreview->SelStart(), max * 10 / 20);
    EXPECT_EQ(w->trcPreview->SelEnd(), max * 15 / 20);
    EXPECT_EQ(w->lblSourceName->text().toStdString(), ShortPath(clip, 50, 44));
    EXPECT_EQ(w->lblLength->text(), "Duration:    00:00:20.000");
    EXPECT_FALSE(w->imgbtnPlay->isEnabled());
    EXPECT_TRUE(w->imgbtnpause->isEnabled());
    for (QLineEdit* e : {w->edtStart, w->edtEnd, w->edtTrimLength}) EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return w->lblPTS->text().startsWith("Time:    00:00:00."); }))
        << w->lblPTS->text().toStdString();

    // Only a start: the end is the file's end.
    row.TrimLength = 0;
    ShowPlaying(row);
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:20.000", "00:00:10.000"}));

    // A long name is shortened, and what is left is shown whole.
    const std::string longName = dir.file(std::string(60, 'n') + ".mp4");
    std::filesystem::create_symlink(clip, longName);
    ShowPlaying(AddRow(longName));
    EXPECT_EQ(w->lblSourceName->text().toStdString(), ShortPath(longName, 50, 44));
    EXPECT_LE(w->lblSourceName->fontMetrics().horizontalAdvance(w->lblSourceName->text()), w->lblSourceName->width());
}

TEST_F(TrimWindowTest, SetStartAndSetEndTakeTheShownPosition) {
    TlvFilesRecord& row = AddRow(NumberedClip());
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

    // An end before the start: the length is what OK keeps, from the start to the file's end.
    ASSERT_TRUE(PauseAt(5000000));
    w->btnOk2->click();
    EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:10.000", "00:00:05.000", "00:00:10.000"}));
    // OK keeps the start and converts to the end; the column shows what is kept.
    w->btnOk->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(row.TrimStart, 10000000);
    EXPECT_EQ(row.TrimLength, 0);
    EXPECT_EQ(Column(row), "10");
    EXPECT_EQ(w->FFPlayer.State(), psStop);

    // Reset and Default choose the whole file again.
    for (QPushButton* button : {w->btnReset, w->btnDefault}) {
        ShowPlaying(row);
        EXPECT_EQ(w->StartTime(), 10000000);
        button->click();
        EXPECT_EQ(Edits(), (std::vector<QString>{"00:00:00.000", "00:00:20.000", "00:00:20.000"}));
        EXPECT_EQ(w->trcPreview->SelStart(), 0);
        EXPECT_EQ(w->trcPreview->SelEnd(), w->trcPreview->maximum());
        w->btnOk->click();
        EXPECT_EQ(row.TrimStart, 0);
        EXPECT_EQ(row.TrimLength, 0);
        EXPECT_EQ(Column(row), "20");
        row.TrimStart = 10000000;
    }
}

TEST_F(TrimWindowTest, OkStoresTheChosenPartByTheRules) {
    TlvFilesRecord& row = AddRow(NumberedClip());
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
        row.TrimStart = c.start;
        row.TrimLength = c.length;
        ShowPlaying(row);
        w->btnOk->click();
        EXPECT_EQ(row.TrimStart, c.storedStart);
        EXPECT_EQ(row.TrimLength, c.storedLength);
        EXPECT_EQ(Column(row), c.column);
    }

    // Cancel stores nothing.
    row.TrimStart = 3000000;
    row.TrimLength = 4000000;
    ShowPlaying(row);
    w->btnReset->click();
    w->btnCancel->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(row.TrimStart, 3000000);
    EXPECT_EQ(row.TrimLength, 4000000);
    EXPECT_EQ(w->FFPlayer.State(), psStop);
}

TEST_F(TrimWindowTest, ThePreviewShowsTheJobsEffectsAndCropFrameWithoutWaitingForTheWindow) {
    TlvFilesRecord& row = AddRow(BarsClip());
    row.Saturation = 0;  // grey
    row.CropLeft = 40;
    ShowPlaying(row);
    w->imgbtnpause->click();
    // The settings were copied when the file opened: changing the job now changes nothing.
    row.Saturation = 255;
    row.CropLeft = 0;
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
    EXPECT_TRUE(WaitFor([&] { return w->imgPreview->PicturesShown() > before + 3; }));
}

TEST_F(TrimWindowTest, AFileThatCannotBeOpenedLeavesTheWindowUsable) {
    TlvFilesRecord& good = AddRow(NumberedClip());
    good.TrimStart = 10000000;
    good.TrimLength = 5000000;
    ShowPlaying(good);
    w->btnCancel->click();

    const std::string text = dir.file("notes.avi");
    test::WriteFile(text, "this is not a video\n");
    TlvFilesRecord& bad = AddRow(text);
    bad.TrimStart = 1000000;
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
    EXPECT_EQ(bad.TrimStart, 1000000);
    EXPECT_EQ(bad.TrimLength, 0);

    // The next job plays again.
    ShowPlaying(good);
    EXPECT_TRUE(w->imgbtnpause->isEnabled());
    EXPECT_TRUE(w->trcPreview->isEnabled());
}

TEST_F(TrimWindowTest, AFileWithoutVideoIsTrimmedByItsSoundAndRewindsAtTheEnd) {
    TlvFilesRecord& row = AddRow(ToneClip());
    Window().ShowFor(row);
    ASSERT_TRUE(w->FileOpened()) << w->FFPlayer.LastError();
    EXPECT_NEAR(static_cast<double>(w->Duration()), 1e6, 1e5);
    EXPECT_TRUE(w->lblLength->text().startsWith("Duration:    00:00:01.")) << w->lblLength->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return w->FFPlayer.CurrentPosition() > 200000; }));
    w->btnOk1->click();
    EXPECT_GT(w->StartTime(), 200000);

    // The end: back to 0 and paused there, the chosen part still shown, the bar still usable.
    const int selStart = w->trcPreview->SelStart();
    ASSERT_TRUE(WaitFor([&] { return w->Ended(); }));
    EXPECT_TRUE(w->imgbtnPlay->isEnabled());
    EXPECT_FALSE(w->imgbtnpause->isEnabled());
    EXPECT_TRUE(w->trcPreview->isEnabled());
    EXPECT_LT(w->trcPreview->value(), w->trcPreview->maximum() / 10);
    EXPECT_EQ(w->trcPreview->SelStart(), selStart);
    EXPECT_TRUE(w->lblPTS->text().startsWith("Time:    00:00:00.")) << w->lblPTS->text().toStdString();
    EXPECT_TRUE(w->lblLength->text().startsWith("Duration:    00:00:01.")) << w->lblLength->text().toStdString();
    w->imgbtnPlay->click();
    EXPECT_FALSE(w->Ended());
    EXPECT_TRUE(w->trcPreview->isEnabled());
    EXPECT_TRUE(w->imgbtnpause->isEnabled());

    const int64_t start = w->StartTime();
    w->btnOk->click();
    EXPECT_EQ(row.TrimStart, start);
    EXPECT_EQ(row.TrimLength, 0);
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

TEST_F(TrimWindowTest, APausedSeekShowsTheAskedPictureAndStepsGoOneAtATime) {
    ShowPlaying(AddRow(NumberedClip()));
    ASSERT_TRUE(PauseAt(0));
    // 6.4 s lies 192 pictures after the only key picture before it.
    w->SeekTo(6400000);
    ASSERT_TRUE(Shows(192)) << ShownNumber(*w->imgPreview) << " / " << w->lblPTS->text().toStdString();
    EXPECT_EQ(w->lblPTS->text(), "Time:    00:00:06.400");
    w->imgPreview->setFocus();
    QTest::keyClick(w->imgPreview, Qt::Key_Right);
    EXPECT_TRUE(Shows(193));
    QTest::keyClick(w->imgPreview, Qt::Key_Left);
    EXPECT_TRUE(Shows(192));
    w->btnPrevFrame->click();
    EXPECT_TRUE(Shows(191));
    w->btnNextFrame->click();
    EXPECT_TRUE(Shows(192));
    QTest::keyClick(w->imgPreview, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(Shows(222));
    QTest::keyClick(w->imgPreview, Qt::Key_Home);
    EXPECT_TRUE(Shows(0));
    QTest::keyClick(w->imgPreview, Qt::Key_End);
    EXPECT_TRUE(Shows(599));
    w->SeekTo(PictureTime(191));
    ASSERT_TRUE(Shows(191));

    // Playing on from there: the next pictures in order, none from before. The surface keeps
    // only its newest picture, so it is looked at far more often than pictures come.
    std::vector<int> seen;
    QTest::keyClick(w->imgPreview, Qt::Key_Space);
    EXPECT_TRUE(w->imgbtnpause->isEnabled());
    for (int i = 0; i < 5000 && seen.size() < 4; ++i) {
        const int n = ShownNumber(*w->imgPreview);
        if (n != 191 && (seen.empty() || seen.back() != n)) seen.push_back(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QTest::keyClick(w->imgPreview, Qt::Key_Space);
    EXPECT_TRUE(w->imgbtnPlay->isEnabled());
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 192);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

// Edit > Trim as a person uses it, with exact pictures: the job list shows what is kept and
// the converted file starts with the picture that was on screen.
TEST_F(TrimFromMainWindowTest, ATrimmedJobConvertsExactlyTheChosenPart) {
    frm->lvFiles->SelectRow(0);
    TJobItem& row = *frm->lvFiles->Row(0);
    bool driven = false;
    QTimer::singleShot(0, frm.get(), [&] {
        auto* w = qobject_cast<TfrmTrim*>(QApplication::activeModalWidget());
        if (!w) return;
        driven = true;
        TFFPlayer& player = w->FFPlayer;
        w->imgbtnpause->click();
        const auto at = [&](int64_t t) {
            w->SeekTo(t);
            return QTest::qWaitFor(
                [&] { return player.CurrentPosition() == t && ShownNumber(*w->imgPreview) == t * kFps / 1000000; },
                10000);
        };
        EXPECT_TRUE(at(4400000)) << player.CurrentPosition();
        w->btnOk1->click();
        EXPECT_TRUE(at(7000000)) << player.CurrentPosition();
        w->btnOk2->click();
        EXPECT_EQ(w->edtTrimLength->text(), "00:00:02.600");
        w->btnOk->click();
    });
    frm->Trim1->trigger();
    ASSERT_TRUE(driven);
    ASSERT_EQ(row.Record().TrimStart, 4400000);
    ASSERT_EQ(row.Record().TrimLength, 2600000);
    EXPECT_EQ(row.text(TlvFiles::colTrimmedLength), "2");

    frm->btnStart->click();  // returns when the run has ended
    const std::string out = row.toolTip(TlvFiles::colDestination).toStdString();
    ASSERT_TRUE(FileExists(out)) << out;

    int status = 0;
    const std::string counted =
        test::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames:format=duration", "-of", "default=nw=1:nk=1", out},
                         &status);
    ASSERT_EQ(status, 0);
    int pictures = 0;
    double duration = 0;
    ASSERT_EQ(std::sscanf(counted.c_str(), "%d %lf", &pictures, &duration), 2) << counted;
    EXPECT_NEAR(pictures, 78, 1);
    EXPECT_NEAR(duration, 2.6, 0.1);
    EXPECT_EQ(FrameNumber(out), 132);
}
