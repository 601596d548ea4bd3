/*
 * Draws batch progress on a stream, one line per task. Progress draws the running task's line,
 * redrawn in place or as a new line, and times each task from the end of the one before. Terminate
 * closes any open line and prints the task's outcome. It then records the end time from which the
 * next task's start is taken.
 */
#include "cli/ProgressDisplay.h"

#include <algorithm>

#include "batch/ProgressTexts.h"
#include "media/TimeFormat.h"
#include "platform/Text.h"

namespace vexlo::cli {

std::string FormatProgressLine(int jobNumber, int jobCount, const std::string& name, const TProgressInfo& info,
                               int64_t elapsedUs) {
    return Format("[%d/%d] %s", jobNumber, jobCount, name.c_str()) +
           RunFiguresText(MakeRunFigures(info.CurrentDuration, info.TotalDuration, elapsedUs));
}

TProgressDisplay::TProgressDisplay(std::FILE* out, bool redraw, std::vector<std::string> names)
    : out_(out), redraw_(redraw), names_(std::move(names)), started_(names_.size()), seen_(names_.size()) {}

int64_t TProgressDisplay::ElapsedUs(int task) const {
    // Microseconds since the task's recorded start on the steady clock.
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_[task]).count();
}

void TProgressDisplay::EndLine() {
    // Only a redrawn line is left without its newline, so plain output never gets an extra empty
    // line.
    if (lineOpen_) std::fputc('\n', out_);
    lineOpen_ = false;
}

void TProgressDisplay::Progress(const TProgressInfo& info) {
    const int task = info.TaskIndex;
    // A task index outside the names given at construction is ignored.
    if (task < 0 || task >= static_cast<int>(names_.size())) return;
    if (!seen_[task]) {
        // One task at a time: a task starts when the one before it ended.
        seen_[task] = true;
        // The start is the previous end, not now, so the wait for the first report counts. The
        // first task is timed from when the display was built.
        started_[task] = lastEnd_;
    }
    std::string line =
        FormatProgressLine(task + 1, static_cast<int>(names_.size()), names_[task], info, ElapsedUs(task));
    if (redraw_) {
        // "\r" returns to the line's start and "\033[K" clears to its end, so a shorter line
        // leaves no remains of a longer one.
        std::fprintf(out_, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

void TProgressDisplay::Terminate(const TJobEnd& end) {
    const TTerminateInfo& info = end.Info;
    const int task = info.TaskIndex;
    if (task < 0 || task >= static_cast<int>(names_.size())) return;
    EndLine();
    // A task that never reported progress shows an elapsed time of zero.
    const int64_t elapsed = seen_[task] ? ElapsedUs(task) : 0;
    const std::string head = Format("[%d/%d] %s", task + 1, static_cast<int>(names_.size()), names_[task].c_str());
    // Finished is tested before Failed. A task that is neither prints its row text, or "stopped"
    // when that text is empty.
    if (info.Finished && !info.Warning.empty())
        std::fprintf(out_, "%s  done in %s, warning: %s\n", head.c_str(), FormatPTS(elapsed).c_str(),
                     info.Warning.c_str());
    else if (info.Finished)
        std::fprintf(out_, "%s  done in %s\n", head.c_str(), FormatPTS(elapsed).c_str());
    else if (info.Failed)
        std::fprintf(out_, "%s  failed: %s\n", head.c_str(), info.ErrorMessage.c_str());
    else
        std::fprintf(out_, "%s  %s\n", head.c_str(), end.RowText.empty() ? "stopped" : end.RowText.c_str());
    std::fflush(out_);
    // Taken after the output, so the next task's time starts when this end was shown.
    lastEnd_ = Clock::now();
}

}  // namespace vexlo::cli
