/*
 * Runs a list of jobs on a terminal through the same batch controller as the desktop program,
 * either in this process or through worker processes. TConsoleBatchView answers the controller's
 * view calls: it offers each job as a checked row, prints refusals and written files, and passes
 * progress to a TProgressDisplay. RunJobs starts the batch, pumps the main thread until the view
 * reports the end or a stop signal arrives, and turns the outcome into an exit status.
 */
#include "cli/JobRun.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "batch/BatchController.h"
#include "cli/Libraries.h"
#include "cli/ProgressDisplay.h"
#include "engine/FFmpegVCL.h"
#include "job/JobSettings.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/Text.h"

namespace vexlo::cli {

namespace {

// The batch on a terminal: the same controller as the desktop program's, with progress lines
// for the progress window and no rows, folder or power actions.
class TConsoleBatchView : public TBatchView {
public:
    // Only a reference is kept, so the jobs must outlive the view; RunJobs holds both for the
    // whole run.
    explicit TConsoleBatchView(const std::vector<TJob>& jobs) : jobs_(jobs) {}

    // Set only after Start returns, so progress and task ends before then are not shown.
    std::unique_ptr<TProgressDisplay> Display;
    bool Ended = false;
    TBatchSummary Summary;

    std::vector<TBatchJob> CheckedJobs() override {
        std::vector<TBatchJob> jobs;
        // Row numbers are indexes into jobs_, which RowCaption and TaskEnded use to find each
        // source file.
        for (size_t i = 0; i < jobs_.size(); ++i) jobs.push_back({static_cast<int>(i), jobs_[i]});
        return jobs;
    }
    int ThreadPriority() const override { return ReadJobPriority(); }
    std::string RowCaption(int row) const override { return jobs_[static_cast<size_t>(row)].Record.SourceFile; }
    void SetRowProgress(int, const std::string&) override {}
    void SetRowWritten(int, const std::string&) override {}
    void ShowProgress(const TProgressTexts& texts) override {
        if (Display) Display->Progress(texts.Info);
    }
    void ShowBatchFigures(const TRunFigures&) override {}
    void SetProgressBar(int) override {}
    bool OpenFolderAfterBatch() const override { return false; }
    bool ShutDownAfterBatch() const override { return false; }
    void OpenOutputFolder() override {}
    void RunEnded(const TBatchSummary& summary) override {
        Summary = summary;
        Ended = true;
    }
    // No picture to show on a terminal.
    TBitmap* PreviewTarget() override { return nullptr; }
    void JobRefused(const TBatchRefusal& r) override {
        std::fprintf(stderr, "%s\n", NameOnce(r.SourceFile, r.Message).c_str());
    }
    // The file's line goes out once it has its name, which may not be the one planned.
    void TaskEnded(const TJobEnd& end) override {
        if (!end.Written.empty()) {
            // Rows, not tasks: a job refused at Start has no task.
            std::printf("%s -> %s\n", jobs_[static_cast<size_t>(end.Row)].Record.SourceFile.c_str(),
                        end.Written.c_str());
            // Flushed so each line shows at once, even when stdout is a pipe or a file.
            std::fflush(stdout);
        }
        if (Display) Display->Terminate(end);
    }

private:
    const std::vector<TJob>& jobs_;
};

}  // namespace

bool ParseJobsAtOnce(const std::string& text, int& jobsAtOnce) {
    if (text == "auto") {
        jobsAtOnce = kJobsAtOnceAutomatic;
        return true;
    }
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Accepts 0 to 1024: "8" passes, while "8x", "-1" and "" are refused.
    if (text.empty() || *end != '\0' || n < 0 || n > 1024) return false;
    jobsAtOnce = static_cast<int>(n);
    return true;
}

int RunJobs(const std::vector<TJob>& jobs, const TRunChoice& choice) {
    // Workers load the libraries for themselves; this process needs them only to convert.
    if (choice.InProcess && !LoadConverterLibraries()) return 1;
    TFFmpegVCL converter;
    TConsoleBatchView view(jobs);
    TBatchController batch(converter, view);
    if (!choice.InProcess) {
        TWorkerRunOptions workers;
        workers.Program = WorkerProgram();
        workers.JobsAtOnce = choice.JobsAtOnce;
        workers.StallUs = choice.StallUs;
        batch.UseWorkers(workers);
    }
    TStopSignals signals;
    // When Start refuses to begin, the wait loop below is skipped.
    const bool started = batch.Start();
    const TBatchStart& run = batch.Run();
    std::vector<std::string> names;
    // Names come from the run's task records, which exist only after Start; that is why the
    // display is made afterwards.
    for (size_t i = 0; i < run.TaskRecords.size(); ++i) names.push_back(ExtractFileName(run.TaskRecords[i].SourceFile));
    view.Display = std::make_unique<TProgressDisplay>(stderr, isatty(STDERR_FILENO), names);
    bool stopRequested = false;
    while (started && !view.Ended) {
        // Wakes on the end or on the first signal. Once a stop has been asked for, only the end
        // wakes it, so later signals do not repeat Stop.
        MainThread::Instance().PumpUntil([&] { return view.Ended || (signals.Received() && !stopRequested); });
        if (signals.Received() && !stopRequested) {
            stopRequested = true;
            std::fprintf(stderr, "\nStopping...\n");
            batch.Stop();
        }
    }
    // One last pump handles work still queued when the run ended.
    MainThread::Instance().Pump();
    // A received signal decides the status first. A run stopped any other way reads as SIGINT;
    // otherwise any failure or refused job gives 1.
    if (stopRequested) return TStopSignals::ExitStatus(signals.Received());
    if (view.Summary.Stopped) return TStopSignals::ExitStatus(SIGINT);
    return view.Summary.Failed > 0 || !run.Refused.empty() ? 1 : 0;
}

}  // namespace vexlo::cli
