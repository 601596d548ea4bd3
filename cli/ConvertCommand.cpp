#include "cli/ConvertCommand.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "batch/BatchController.h"
#include "cli/Arguments.h"
#include "cli/JobArguments.h"
#include "cli/ProgressDisplay.h"
#include "engine/FFmpegVCL.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo::cli {

const char* const kConvertUsage =
    "usage: vexlo-cli convert [--profile N] [--set KEY=VALUE]... [--out DIR]\n"
    "         [--trim START[,LENGTH]] [--crop T,L,B,R] [--zoom full|lbox|pan]\n"
    "         [--brightness N] [--contrast N] [--saturation N] [--exposure N]\n"
    "         [--text TEXT --text-pos X%,Y% --font NAME --font-size N --font-color #RRGGBB]\n"
    "         [--image BMP --image-pos X%,Y% --image-alpha N --image-blend 1|2] FILE...\n";

namespace {

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted = true; }

// Ctrl-C asks the run to stop as Cancel does, once; the outputs are then completed.
class TInterruptGuard {
public:
    TInterruptGuard() {
        gInterrupted = false;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &previous_);
    }
    ~TInterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// The batch on a terminal: the same controller as the desktop program's, with progress lines
// for the progress window and no rows, folder or power actions.
class TConsoleBatchView : public TBatchView {
public:
    explicit TConsoleBatchView(TJobCommand& job) : records_(job.Records), job_(job) {}

    std::unique_ptr<TProgressDisplay> Display;
    bool Ended = false;
    TBatchSummary Summary;

    std::vector<TBatchJob> CheckedJobs() override {
        std::vector<TBatchJob> jobs;
        for (size_t i = 0; i < records_.size(); ++i)
            jobs.push_back({static_cast<int>(i), &records_[i], job_.PlaceText, job_.PlaceImage});
        return jobs;
    }
    std::string RowCaption(int row) const override { return records_[static_cast<size_t>(row)].SourceFile; }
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
    void TaskEnded(const TTerminateInfo& info) override {
        if (Display) Display->Terminate(info);
    }

private:
    std::vector<TlvFilesRecord>& records_;
    const TJobCommand& job_;
};

}  // namespace

int RunConvertCommand(const std::vector<std::string>& words) {
    TJobCommand job;
    if (int status = StartJobCommand("convert", kConvertUsage, words, job)) return status;

    TFFmpegVCL converter;
    TConsoleBatchView view(job);
    TBatchController batch(converter, view);
    TInterruptGuard interrupts;
    const bool started = batch.Start();
    const TBatchStart& run = batch.Run();
    std::vector<std::string> names;
    for (size_t i = 0; i < run.Destinations.size(); ++i) {
        std::printf("%s -> %s\n", run.TaskRecords[i]->SourceFile.c_str(), run.Destinations[i].c_str());
        names.push_back(ExtractFileName(run.TaskRecords[i]->SourceFile));
    }
    std::fflush(stdout);
    view.Display = std::make_unique<TProgressDisplay>(stderr, isatty(STDERR_FILENO), names);
    bool stopRequested = false;
    while (started && !view.Ended) {
        MainThread::Instance().PumpUntil([&] { return view.Ended || (gInterrupted && !stopRequested); });
        if (gInterrupted && !stopRequested) {
            stopRequested = true;
            std::fprintf(stderr, "\nStopping...\n");
            batch.Stop();
        }
    }
    MainThread::Instance().Pump();
    if (stopRequested || view.Summary.Stopped) return 130;
    return view.Summary.Failed > 0 || !run.Refused.empty() ? 1 : 0;
}

}  // namespace vexlo::cli
