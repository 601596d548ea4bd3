/*
 * Turns one engine progress report into the strings shown by the job list and the progress window.
 * It also derives whole-run figures from microseconds of source converted against wall time.
 * MakeProgressTexts builds on ProgressPercent and ShortOutputCaption. MakeRunFigures derives speed
 * and time left, and MakeBatchFigures sums per-task lengths into it. TWorkTimer supplies the
 * elapsed time those figures divide by, leaving paused spans out, and its readings only mean
 * something after Start.
 */
#include "batch/ProgressTexts.h"

#include <algorithm>
#include <chrono>

#include "media/TimeFormat.h"
#include "platform/Text.h"

namespace vexlo {

int64_t ProgressPercent(int64_t currentDuration, int64_t totalDuration) {
    if (totalDuration <= 0) return 0;
    // Integer division truncates: 37.9 s done of 100 s gives 37, and a run past its total gives
    // more than 100.
    return currentDuration * 100 / totalDuration;
}

std::string ShortOutputCaption(const std::string& caption) {
    // Short captions come back unchanged. A 60-character caption ending ".mp4" becomes its first
    // 44 characters, "..", and ".mp4", 50 in all.
    if (Utf8Length(caption) <= 50) return caption;
    // rfind takes the last dot, so "a.b.mkv" keeps ".mkv". With no dot at all, nothing follows the
    // "..".
    auto dot = caption.rfind('.');
    return Utf8Left(caption, 44) + ".." + (dot == std::string::npos ? "" : caption.substr(dot));
}

TProgressTexts MakeProgressTexts(const TProgressInfo& source, int taskCount, const std::string& rowCaption,
                                 int64_t taskLengthUs) {
    // Works on a copy, so the caller's report keeps its own total while this one is replaced.
    TProgressInfo info = source;
    // With taskLengthUs 30 000 000 and an engine total of 120 000 000, the percent and Length
    // describe the trimmed 30 s.
    if (taskLengthUs > 0) info.TotalDuration = taskLengthUs;
    TProgressTexts t;
    t.Percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
    t.RowProgress = std::to_string(t.Percent) + "%";
    // Truncated to whole units: 12 999 999 µs shows "12 Second", and CurrentSize is divided by
    // 1000 for the "kb" figure.
    t.Time = std::to_string(info.CurrentDuration / 1000000) + " Second";
    t.Length = std::to_string(info.TotalDuration / 1000000) + " Second";
    t.Size = std::to_string(info.CurrentSize / 1000) + " kb";
    // TaskIndex counts from 0 and is shown from 1, so index 1 of 3 tasks reads "[2/3]".
    t.Progress = "[" + std::to_string(info.TaskIndex + 1) + "/" + std::to_string(taskCount) + "]";
    t.Output = ShortOutputCaption(rowCaption);
    t.Info = info;
    return t;
}

// Also clears the pause state, so a Start while paused gives a running timer from zero.
void TWorkTimer::Start() {
    started_ = clock_();
    paused_ = false;
    pausedTotal_ = 0;
}

void TWorkTimer::Pause() {
    if (paused_) return;
    pausedAt_ = clock_();
    paused_ = true;
}

void TWorkTimer::Resume() {
    if (!paused_) return;
    // The paused span is added to pausedTotal_, which ElapsedUs subtracts.
    pausedTotal_ += clock_() - pausedAt_;
    paused_ = false;
}

int64_t TWorkTimer::ElapsedUs() const {
    // While paused, the reading is frozen at the moment of the pause, so it does not grow during
    // the break.
    const int64_t now = paused_ ? pausedAt_ : clock_();
    return std::max<int64_t>(0, now - started_ - pausedTotal_);
}

TRunFigures MakeRunFigures(int64_t doneUs, int64_t totalUs, int64_t elapsedUs) {
    TRunFigures f;
    f.ElapsedUs = std::max<int64_t>(0, elapsedUs);
    // Clamped to 0..100 here, unlike ProgressPercent. An unknown total leaves -1.
    if (totalUs > 0) f.Percent = std::clamp<int64_t>(doneUs * 100 / totalUs, 0, 100);
    if (f.ElapsedUs > 0 && doneUs > 0) {
        // Speed is µs of source per µs of wall time: 24 s converted in 12 s gives 2.00x.
        f.Speed = static_cast<double>(doneUs) / static_cast<double>(f.ElapsedUs);
        // Time left assumes the same speed for the rest: 36 s still to convert at 2.00x gives 18
        // s.
        if (totalUs > 0)
            f.LeftUs = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(0, totalUs - doneUs)) / f.Speed);
    }
    return f;
}

std::string RunFiguresText(const TRunFigures& f) {
    // An unknown percent prints "?" in a field as wide as the three-digit one, so the columns stay
    // aligned.
    std::string text = f.Percent >= 0 ? Format("  %3lld%%", static_cast<long long>(f.Percent)) : std::string("    ?%");
    text += "  elapsed " + FormatPTS(f.ElapsedUs);
    // -1 means unknown and prints dashes in the place of the time.
    text += "  left " + (f.LeftUs >= 0 ? FormatPTS(f.LeftUs) : std::string("--:--:--.---"));
    text += Format("  %.2fx", f.Speed);
    return text;
}

std::string JobLineText(const TProgressTexts& texts, double speed) {
    std::string text = texts.Output + "  " + texts.RowProgress;
    if (speed > 0) text += Format("  %.2fx", speed);
    return text;
}

TRunFigures MakeBatchFigures(const std::vector<int64_t>& taskLengths, const std::vector<int64_t>& taskDone,
                             int64_t elapsedUs) {
    int64_t done = 0, total = 0;
    // Every task's length counts toward the total. Only tasks that have an entry in taskDone add
    // to done, and negative entries count as 0.
    for (size_t i = 0; i < taskLengths.size(); ++i) {
        total += taskLengths[i];
        if (i < taskDone.size()) done += std::max<int64_t>(0, taskDone[i]);
    }
    return MakeRunFigures(done, total, elapsedUs);
}

std::string BatchSummaryText(const TBatchSummary& s) {
    // A run's own stop reason wins over a user stop. A user stop with a known position shows that
    // position followed by "; ".
    const std::string stopped = !s.StopReason.empty() ? "Stopped, " + s.StopReason + ": "
                                : !s.Stopped          ? ""
                                : s.StoppedAt.empty() ? "Stopped: "
                                                      : s.StoppedAt + "; ";
    std::string text = Format("%s%d job%s finished, %d failed, in %s", stopped.c_str(), s.Finished,
                              s.Finished == 1 ? "" : "s", s.Failed, FormatPTS(s.ElapsedUs).c_str());
    for (const std::string& w : s.Warnings) text += "\n" + w;
    return text;
}

// An empty warning gives the plain "100%".
std::string FinishedRowText(const std::string& warning) { return warning.empty() ? "100%" : "Done, " + warning; }

}  // namespace vexlo
