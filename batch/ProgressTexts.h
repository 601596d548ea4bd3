#pragma once
// What the job list and the progress window show for one progress report.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/FFmpegEvents.h"
#include "platform/SteadyTime.h"

namespace vexlo {

// Current x 100 / total, not clamped; 0 when the total length is unknown.
int64_t ProgressPercent(int64_t currentDuration, int64_t totalDuration);

// The row caption in the one-line "File:" value: up to 50 characters as it is, longer
// ones as their first 44 characters, "..", and the extension (from the last dot on).
std::string ShortOutputCaption(const std::string& caption);

struct TProgressTexts {
    int64_t Percent = 0;
    std::string RowProgress;  // the list's Progress column: "37%"
    std::string Time;         // "12 Second"
    std::string Length;       // "30 Second"
    std::string Size;         // "518 kb"
    std::string Progress;     // "[2/3]"
    std::string Output;       // ShortOutputCaption of the row caption
    TProgressInfo Info;       // the report itself, for views that show their own figures
};

// taskLengthUs: what the task reads (a trimmed job's kept part), which replaces the engine's
// total, the whole source's length, when known (above 0).
TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& rowCaption,
                                 int64_t taskLengthUs = 0);

// Microseconds on a steady scale; the source of a TWorkTimer.
using TMicrosecondClock = std::function<int64_t()>;

// Wall time spent working: the time between Pause and Resume is left out, so that elapsed
// time, speed and time left describe the conversion, not the user's break.
class TWorkTimer {
public:
    explicit TWorkTimer(TMicrosecondClock clock = SteadyMicroseconds) : clock_(std::move(clock)) {}
    // From zero, running.
    void Start();
    // Both do nothing when already in that state.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    int64_t ElapsedUs() const;

private:
    TMicrosecondClock clock_;
    bool paused_ = false;
    int64_t started_ = 0, pausedAt_ = 0, pausedTotal_ = 0;
};

// Progress of a run as a whole: "done" of "total" µs of source converted in "elapsed" µs of
// wall time. Left and speed are unknown (-1, 0) until something was converted.
struct TRunFigures {
    int64_t Percent = -1;  // -1: unknown total
    int64_t ElapsedUs = 0, LeftUs = -1;
    double Speed = 0;  // multiple of real time
};
TRunFigures MakeRunFigures(int64_t doneUs, int64_t totalUs, int64_t elapsedUs);
// "  37%  elapsed 00:00:12.000  left 00:00:20.000  1.85x", as the command line shows it.
std::string RunFiguresText(const TRunFigures& f);

// The whole batch, its tasks one after another or side by side: taskDone[i] µs of task i
// converted (its whole length once it has ended) of all the lengths.
TRunFigures MakeBatchFigures(const std::vector<int64_t>& taskLengths, const std::vector<int64_t>& taskDone,
                             int64_t elapsedUs);

// One running job's line in the progress window: "clip.mp4  37%  1.85x"; speed as a multiple
// of real time, 0 unknown (left out).
std::string JobLineText(const TProgressTexts& texts, double speed);

// How a run ended, for the notice at its end.
struct TBatchSummary {
    int Finished = 0;
    int Failed = 0;          // refused at Start or failed while converting
    bool Stopped = false;    // by the user
    std::string StopReason;  // why the run stopped itself ("no space left in /x/")
    std::string StoppedAt;   // the stopped job's "Stopped at ... of ...", when it had begun
    int64_t ElapsedUs = 0;
    // "name: reservation" of each finished job that has one (a source that ended early).
    std::vector<std::string> Warnings;
};
// "3 jobs finished, 1 failed, in 00:01:02.000"; a stopped run says so first ("Stopped: ",
// where its job stopped: "Stopped at 00:00:13 of 00:01:00; ", or why the run stopped itself:
// "Stopped, no space left in /x/: "); the jobs' warnings follow, one a line.
std::string BatchSummaryText(const TBatchSummary& s);
// The Progress column of a finished job: "100%", or "Done, " and the job's warning.
std::string FinishedRowText(const std::string& warning);

}  // namespace vexlo
