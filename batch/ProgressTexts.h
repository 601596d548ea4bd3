#pragma once
// What the job list and the progress window show for one progress report.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FFmpegEvents.h"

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

TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& rowCaption);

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

// The whole batch at a progress report of task `task` (tasks run one after another):
// the lengths of the tasks before it, plus its own progress, of all the lengths.
TRunFigures MakeBatchFigures(const std::vector<int64_t>& taskLengths, const TProgressInfo& info, int64_t elapsedUs);

// How a run ended, for the notice at its end.
struct TBatchSummary {
    int Finished = 0;
    int Failed = 0;  // refused at Start or failed while converting
    bool Stopped = false;
    std::string StoppedAt;  // the stopped job's "Stopped at ... of ...", when it had begun
    int64_t ElapsedUs = 0;
};
// "3 jobs finished, 1 failed, in 00:01:02.000"; a stopped run says so first ("Stopped: ",
// or where its job stopped: "Stopped at 00:00:13 of 00:01:00; ").
std::string BatchSummaryText(const TBatchSummary& s);

}  // namespace vexlo
