/*
 * Checks the pure helpers that turn a running batch into figures and texts: a task's row, its
 * percent and progress texts, shortened captions, the preview's fitted rectangle, the whole run's
 * percent, speed and time left, the end summary, and a timer that leaves out pauses. TWorkTimer
 * reads time only through the function it is given, so FakeClock lets each step move time by an
 * exact amount.
 */
#include <gtest/gtest.h>

#include "batch/PreviewFit.h"
#include "batch/ProgressTexts.h"
#include "batch/TaskRows.h"

using namespace vexlo;

// With rows {1, 3}, task 1 maps to row 3, and any other index, negative ones included, maps to -1.
TEST(TaskRows, IndexesOutsideTheRunHaveNoRow) {
    const TTaskRows rows{1, 3};
    EXPECT_EQ(TaskRow(rows, 1), 3);
    EXPECT_EQ(TaskRow(rows, 2), -1);
    EXPECT_EQ(TaskRow(rows, -1), -1);
}

// The percent is current × 100 / total, truncated: 3,339,999 gives 33 and 10,400,000 gives 104. A
// total of zero or less gives 0. Forty hours is 144,000,000,000 µs, and a hundred times that needs
// 64 bits.
TEST(ProgressTexts, PercentIsIntegerDivisionUnclampedAndZeroForUnknownLength) {
    struct Case {
        int64_t current, total, percent;
    } cases[] = {
        {0, 10'000'000, 0},
        {3'339'999, 10'000'000, 33},
        {10'000'000, 10'000'000, 100},
        {10'400'000, 10'000'000, 104},
        {5'000'000, 0, 0},
        {5'000'000, -1, 0},
        // Long sources: current x 100 must not overflow 32 bits.
        {int64_t{40} * 3600 * 1000000, int64_t{80} * 3600 * 1000000, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
}

TEST(ProgressTexts, SecondTaskOfTwoShowsItsFigures) {
    TProgressInfo info;
    info.TaskIndex = 1;
    info.CurrentDuration = 12'900'000;
    info.TotalDuration = 30'100'000;
    info.CurrentSize = 518'999;
    // TaskIndex is zero-based, so index 1 of 2 reads [2/2]. 12.9 of 30.1 truncates to 42 %, times
    // drop fractions of a second, and 518,999 bytes show as 518 kb.
    const TProgressTexts t = MakeProgressTexts(info, 2, "/v/clip.avi");
    EXPECT_EQ(t.Percent, 42);
    EXPECT_EQ(t.RowProgress, "42%");
    EXPECT_EQ(t.Time, "12 Second");
    EXPECT_EQ(t.Length, "30 Second");
    EXPECT_EQ(t.Size, "518 kb");
    EXPECT_EQ(t.Progress, "[2/2]");
    EXPECT_EQ(t.Output, "/v/clip.avi");
}

// Captions of up to 50 characters stay whole. Longer ones keep the first 44 characters, then three
// dots and the extension without its dot, or two dots when there is no extension.
TEST(ProgressTexts, LongCaptionsKeep44CharactersAndTheExtension) {
    const std::string fifty(46, 'a');
    EXPECT_EQ(ShortOutputCaption(fifty + ".avi"), fifty + ".avi");  // 50: unchanged
    const std::string sixty = std::string(56, 'b') + ".mpeg";
    EXPECT_EQ(ShortOutputCaption(sixty), std::string(44, 'b') + "...mpeg");
    EXPECT_EQ(ShortOutputCaption(std::string(51, 'c')), std::string(44, 'c') + "..");  // no extension
    // Characters, not bytes: a name of 60 two-byte letters is cut after 44 letters, whole.
    std::string wide;
    for (int i = 0; i < 56; ++i) wide += "\xC3\xA9";  // é
    EXPECT_EQ(ShortOutputCaption(wide + ".mp4"), wide.substr(0, 88) + "...mp4");
}

// The picture is scaled to fill one side and centred; rectangles are given as left, top, right,
// bottom. 640x360 in 389x210 gets full height and 373 width, and the 16 left over split as 8 on
// each side. 10x5 in 10x10 is 5 high, and its margin of 2.5 rounds to even 2, as does 1.5. A
// zero-sized picture returns the whole area.
TEST(PreviewFit, PictureFitsKeepingItsShapeWithMarginsRoundedHalfToEven) {
    const TFitRect area{0, 0, 389, 210};
    struct Case {
        int w, h;
        TFitRect area, expected;
    } cases[] = {
        {640, 360, area, {8, 0, 381, 210}},               // full height, 373 wide
        {800, 200, area, {0, 56, 389, 154}},              // full width: m = (210 - 97.25) / 2 = 56.4
        {389, 210, area, {0, 0, 389, 210}},               // exact
        {10, 5, {0, 0, 10, 10}, {0, 2, 10, 8}},           // m = 2.5 -> 2
        {10, 7, {0, 0, 10, 10}, {0, 2, 10, 8}},           // m = 1.5 -> 2
        {640, 360, {5, 7, 394, 217}, {13, 7, 386, 217}},  // offset area
        {0, 0, area, area},                               // nothing to draw
    };
    for (const auto& c : cases) EXPECT_EQ(FitPicture(c.w, c.h, c.area), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(FitPicture(640, 360, area).Width(), 373);
}

// Percent is done time over total length, capped at 100, and speed is done media time over elapsed
// time. So 15 s done of 60 s in 20 s is 25 % at 0.75x, leaving 45 s / 0.75 = 60 s. Unknown lengths
// show ?%, and zero speed leaves the time left unknown. Done times add up across jobs however they
// are spread.
TEST(BatchFigures, TheWholeRunFromTheTasksBeforeAndTheCurrentOne) {
    const int64_t s = 1000000;
    struct Case {
        std::vector<int64_t> lengths, done;
        int64_t elapsed;
        const char* text;
    } cases[] = {
        {{10 * s, 20 * s, 30 * s},
         {10 * s, 5 * s, 0},
         20 * s,
         "   25%  elapsed 00:00:20.000  left 00:01:00.000  0.75x"},
        {{10 * s, 20 * s}, {0, 0}, 1 * s, "    0%  elapsed 00:00:01.000  left --:--:--.---  0.00x"},
        {{0, 0}, {0, 4 * s}, 2 * s, "    ?%  elapsed 00:00:02.000  left --:--:--.---  2.00x"},  // lengths unknown
        {{10 * s}, {12 * s}, 6 * s, "  100%  elapsed 00:00:06.000  left 00:00:00.000  2.00x"},  // past the end
        // Side by side: the second and third jobs part done while the first has ended.
        {{10 * s, 20 * s, 30 * s},
         {10 * s, 2 * s, 3 * s},
         20 * s,
         "   25%  elapsed 00:00:20.000  left 00:01:00.000  0.75x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunFiguresText(MakeBatchFigures(c.lengths, c.done, c.elapsed)), c.text) << c.text;
}

TEST(ProgressTexts, ATrimmedJobIsMeasuredAgainstTheLengthItReads) {
    const int64_t s = 1000000;
    struct Case {
        int64_t current, engineTotal, taskLength;
        int64_t percent;
        const char* length;
    } cases[] = {
        {4'800'000, 60 * s, 20 * s, 24, "20 Second"},  // 20 s kept of a 60 s source
        {4'800'000, 60 * s, 0, 8, "60 Second"},        // length unknown at Start: the engine's total
        {20 * s, 60 * s, 20 * s, 100, "20 Second"},    // the kept part done
    };
    for (const auto& c : cases) {
        TProgressInfo info;
        info.TaskIndex = 0;
        info.CurrentDuration = c.current;
        info.TotalDuration = c.engineTotal;
        // A known task length replaces the engine's total: 4.8 s of the kept 20 s is 24 %, while
        // with length 0 the engine's 60 s gives 8 %. t.Info carries the replaced total.
        const TProgressTexts t = MakeProgressTexts(info, 1, "/v/clip.mp4", c.taskLength);
        EXPECT_EQ(t.Percent, c.percent) << c.taskLength;
        EXPECT_EQ(t.RowProgress, std::to_string(c.percent) + "%");
        EXPECT_EQ(t.Length, c.length);
        // The figures the command line draws from come out the same.
        EXPECT_EQ(ProgressPercent(t.Info.CurrentDuration, t.Info.TotalDuration), c.percent);
    }
    // The job's bar and the batch line agree.
    EXPECT_EQ(MakeBatchFigures({20 * s}, {4'800'000}, 2 * s).Percent, 24);
}

// A clock that moves only when told to.
struct FakeClock {
    int64_t now = 1'000'000'000;
    // The returned function captures this, so the clock must outlive any timer that uses it.
    TMicrosecondClock Function() {
        return [this] { return now; };
    }
};

// Elapsed time stops while paused. A second Pause, or a Resume while running, changes nothing, and
// Start restarts from zero even when paused.
TEST(WorkTimer, PausesAreLeftOutOfTheElapsedTime) {
    FakeClock clock;
    TWorkTimer timer(clock.Function());
    timer.Start();
    struct Step {
        const char* action;  // "wait", "pause", "resume"
        int64_t us;          // for "wait"
        int64_t elapsed;     // afterwards
        bool paused;
    } steps[] = {
        {"wait", 5'600'000, 5'600'000, false}, {"pause", 0, 5'600'000, true},
        {"wait", 8'600'000, 5'600'000, true},  {"pause", 0, 5'600'000, true},  // a second Pause changes nothing
        {"resume", 0, 5'600'000, false},       {"wait", 1'000'000, 6'600'000, false},
        {"resume", 0, 6'600'000, false},       {"pause", 0, 6'600'000, true},
        {"wait", 3'000'000, 6'600'000, true},  {"resume", 0, 6'600'000, false},
        {"wait", 400'000, 7'000'000, false},
    };
    for (const auto& step : steps) {
        const std::string action = step.action;
        if (action == "wait") clock.now += step.us;
        if (action == "pause") timer.Pause();
        if (action == "resume") timer.Resume();
        EXPECT_EQ(timer.ElapsedUs(), step.elapsed) << action << " " << step.us;
        EXPECT_EQ(timer.Paused(), step.paused) << action << " " << step.us;
    }
    // A new run starts from zero, running.
    timer.Pause();
    timer.Start();
    EXPECT_FALSE(timer.Paused());
    clock.now += 2'000'000;
    EXPECT_EQ(timer.ElapsedUs(), 2'000'000);
}

TEST(WorkTimer, SpeedAndTimeLeftIgnoreAPause) {
    const int64_t s = 1000000;
    FakeClock clock;
    TWorkTimer timer(clock.Function());
    timer.Start();
    clock.now += 5 * s;
    // 32 s of 64 s in 5 s is 6.40x, with 32 / 6.4 = 5 s left; nine paused seconds must change none
    // of these figures.
    const TRunFigures before = MakeBatchFigures({64 * s}, {32 * s}, timer.ElapsedUs());
    EXPECT_EQ(RunFiguresText(before), "   50%  elapsed 00:00:05.000  left 00:00:05.000  6.40x");
    timer.Pause();
    clock.now += 9 * s;
    timer.Resume();
    const TRunFigures after = MakeBatchFigures({64 * s}, {32 * s}, timer.ElapsedUs());
    EXPECT_EQ(RunFiguresText(after), RunFiguresText(before));
}

// The finished and failed counts open the line, with "job" singular for one. A stop prefixes
// "Stopped: ", a stopped text takes that place followed by a semicolon, and a reason gives
// "Stopped, reason: ". Each warning follows on its own line.
TEST(BatchSummary, SaysHowTheRunEndedWhyItStoppedAndTheJobsWarnings) {
    struct Case {
        TBatchSummary summary;
        const char* text;
    } cases[] = {
        {{2, 1, false, "", "", 3'000'000, {}}, "2 jobs finished, 1 failed, in 00:00:03.000"},
        {{1, 0, true, "", "", 3'000'000, {}}, "Stopped: 1 job finished, 0 failed, in 00:00:03.000"},
        {{1, 0, true, "", "Stopped at 00:00:13 of 00:01:00", 3'000'000, {}},
         "Stopped at 00:00:13 of 00:01:00; 1 job finished, 0 failed, in 00:00:03.000"},
        {{1, 1, false, "no space left in /x/", "", 3'000'000, {}},
         "Stopped, no space left in /x/: 1 job finished, 1 failed, in 00:00:03.000"},
        {{1, 0, false, "", "", 3'000'000, {"a.mkv: the source ended at 00:00:09.5 of 00:00:30.0"}},
         "1 job finished, 0 failed, in 00:00:03.000\na.mkv: the source ended at 00:00:09.5 of 00:00:30.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchSummaryText(c.summary), c.text);
}
