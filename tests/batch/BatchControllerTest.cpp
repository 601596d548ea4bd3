/*
 * Drives TBatchController end to end against real encoding, through a FakeView that records what
 * the run does to the windows as strings and values. Each test adds rows and calls Start. It then
 * pumps the bound main thread until RunEnded sets ended, and checks row texts, the event order,
 * the summary and the files in a temporary output folder. Prompts and the shell are replaced by
 * recording objects, so warnings and power-offs are counted instead of shown or done. Some tests
 * stop a run at once and then feed Terminate or Progress reports by hand to check single
 * decisions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "settings/Settings.h"
#include "batch/BatchController.h"
#include "job/JobSettings.h"
#include "edit/JobRecord.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"
#include "support/MediaFixtures.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

namespace {

// The windows as a log of what the run did to them.
class FakeView : public TBatchView {
public:
    // Kept parallel: AddRow grows records, checked and rowProgress together, one entry per row.
    std::vector<TlvFilesRecord> records;
    std::vector<bool> checked;
    std::vector<std::string> rowProgress;
    std::vector<std::string> events;  // "row 2 100%", "open", "ended", ...
    std::vector<TProgressTexts> shown;
    std::vector<int64_t> batchPercents;
    TBatchSummary summary;
    bool openAfter = true, shutDownAfter = false;
    bool ended = false;
    // Called on every ShowProgress; tests use it to notice a given task's progress without acting
    // inside the report.
    std::function<void(const TProgressTexts&)> onProgress;

    void AddRow(const std::string& source, bool check) {
        records.push_back(NewJobRecord(source, "lbox"));
        checked.push_back(check);
        rowProgress.push_back("");
    }
    // Reads the job settings once per call and pairs each checked row's index with its job, so
    // task order is row order and TaskRows can map back.
    std::vector<TBatchJob> CheckedJobs() override {
        std::vector<TBatchJob> jobs;
        const TJobSettings settings = ReadJobSettings();
        for (size_t i = 0; i < records.size(); ++i)
            if (checked[i]) jobs.push_back({static_cast<int>(i), MakeJob(settings, records[i])});
        return jobs;
    }
    std::string RowCaption(int row) const override { return records[row].SourceFile; }
    // Only the final "100%" goes into events, so the log stays short and its order checkable;
    // other texts live only in rowProgress.
    void SetRowProgress(int row, const std::string& text) override {
        rowProgress[row] = text;
        if (text == "100%") events.push_back("row " + std::to_string(row) + " 100%");
    }
    void SetRowWritten(int row, const std::string& destination) override {
        if (!destination.empty()) events.push_back("row " + std::to_string(row) + " wrote " + destination);
    }
    void ShowProgress(const TProgressTexts& texts) override {
        shown.push_back(texts);
        if (onProgress) onProgress(texts);
    }
    void SetProgressBar(int percent) override { events.push_back("bar " + std::to_string(percent)); }
    bool OpenFolderAfterBatch() const override { return openAfter; }
    bool ShutDownAfterBatch() const override { return shutDownAfter; }
    void OpenOutputFolder() override { events.push_back("open"); }
    // Keeps every percent so a test can check that it never falls, and keeps the latest figures
    // whole.
    void ShowBatchFigures(const TRunFigures& f) override {
        batchPercents.push_back(f.Percent);
        figures = f;
    }
    TRunFigures figures;
    void RunEnded(const TBatchSummary& s) override {
        summary = s;
        events.push_back("ended");
        ended = true;
    }
    TBitmap* PreviewTarget() override { return &preview; }
    TBitmap preview;
    void JobRefused(const TBatchRefusal& r) override { events.push_back("refused " + std::to_string(r.Row)); }
};

class BatchControllerTest : public ::testing::Test {
protected:
    // prompts is declared before usePrompts, so it exists when the scope installs it; the
    // destructor restores whatever shell was set before.
    BatchControllerTest() : usePrompts(prompts) { previousShell = SetShell(&shell); }
    ~BatchControllerTest() override { SetShell(previousShell); }
    void SetUp() override {
        // The main thread is bound before anything posts to it. Settings go to a fresh folder and
        // OutPutDir to this test's own folder, so destinations are predictable.
        MainThread::Instance().BindToCurrentThread();
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries)) << TFFmpegLoader::Instance().LastError();
        test::UseSettingsIn(settingsDir);
        settings::WriteString("OutPutDir", out.path());
    }
    // The fixture name holds the index and the length. Clip(1) is therefore the same file on each
    // call, and two rows of it share one source, while Clip(1, 20) is a different, longer file.
    static std::string Clip(int i, int seconds = 1) {
        const std::string d = std::to_string(seconds);
        return test::MediaFixture(
            "batch_clip" + std::to_string(i) + "_" + d + "s.mp4",
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    }
    // Pumps posted events on this thread until RunEnded; returns false after 120 seconds.
    bool RunToEnd() {
        return MainThread::Instance().PumpUntil([&] { return view.ended; }, std::chrono::seconds(120));
    }

    TempDir settingsDir, out;
    ScriptedPrompts prompts;
    ScopedPrompts usePrompts;
    RecordingShell shell;
    Shell* previousShell = nullptr;
    FakeView view;
    TFFmpegVCL converter;
    // Declared after converter and view, so it is built after them and destroyed before them.
    TBatchController batch{converter, view};
};

}  // namespace

TEST_F(BatchControllerTest, NothingCheckedWarnsAndMakesNoTask) {
    view.AddRow(Clip(0), false);
    view.AddRow(Clip(1), false);
    EXPECT_FALSE(batch.Start());
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].title, "Warning");
    EXPECT_EQ(prompts.shown()[0].text, "Please select a file by clicking the check box!");
    EXPECT_EQ(converter.TaskCount(), 0);
    EXPECT_TRUE(batch.TaskRows().empty());
}

TEST_F(BatchControllerTest, CheckedRowsBecomeTasksAndProgressFindsTheirRows) {
    // Rows 1 and 3 are checked, and both use Clip(1), since 1 % 2 and 3 % 2 are 1.
    for (int i = 0; i < 5; ++i) view.AddRow(Clip(i % 2), i == 1 || i == 3);
    ASSERT_TRUE(batch.Start());
    EXPECT_EQ(batch.TaskRows(), (TTaskRows{1, 3}));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(view.rowProgress[1], "100%");
    EXPECT_EQ(view.rowProgress[3], "100%");
    for (int r : {0, 2, 4}) EXPECT_EQ(view.rowProgress[r], "") << r;
    // The progress text counts tasks, not rows: the second task of two shows [2/2].
    bool sawSecond = false;
    for (const auto& t : view.shown)
        if (t.Progress == "[2/2]") sawSecond = true;
    EXPECT_TRUE(sawSecond);
    EXPECT_EQ(converter.TaskCount(), 0);  // the run's end clears the tasks
    // Same source twice: different destinations.
    EXPECT_TRUE(FileExists(out.file(ExtractBaseName(Clip(1)) + "_(new).mp4")));
    EXPECT_TRUE(FileExists(out.file(ExtractBaseName(Clip(1)) + "_(new_1).mp4")));
}

TEST_F(BatchControllerTest, ThreeJobsFinishAndTheFolderOpensOnceAfterTheLast) {
    for (int i = 0; i < 3; ++i) view.AddRow(Clip(i), true);
    view.shutDownAfter = false;
    ASSERT_TRUE(batch.Start());
    ASSERT_TRUE(RunToEnd());
    auto wrote = [&](int i) {
        return "row " + std::to_string(i) + " wrote " + out.file(ExtractBaseName(Clip(i)) + "_(new).mp4");
    };
    // For each job the log shows its 100%, then its written name, then the bar's 100; open follows
    // only the last job and comes before ended.
    const std::vector<std::string> expected = {"row 0 100%", wrote(0), "bar 100", "row 1 100%", wrote(1), "bar 100",
                                               "row 2 100%", wrote(2), "bar 100", "open",       "ended"};
    EXPECT_EQ(view.events, expected);
    // rfind at position 0 tests for a prefix; the time after it varies.
    EXPECT_EQ(BatchSummaryText(view.summary).rfind("3 jobs finished, 0 failed, in ", 0), 0u)
        << BatchSummaryText(view.summary);
    // The batch's percentage never goes back while the jobs follow one another.
    EXPECT_TRUE(std::is_sorted(view.batchPercents.begin(), view.batchPercents.end()));
    EXPECT_EQ(shell.powerOffs, 0);
    EXPECT_FALSE(batch.Running());
}

TEST_F(BatchControllerTest, CancelDuringTheSecondJobEndsTheRunWithoutAfterActions) {
    // The second clip lasts 20 seconds, so it is still encoding when the flag is seen; shutdown is
    // requested so that its absence can be checked.
    for (int i = 0; i < 3; ++i) view.AddRow(Clip(i, i == 1 ? 20 : 1), true);
    view.shutDownAfter = true;
    bool cancel = false;
    view.onProgress = [&](const TProgressTexts& t) {
        if (t.Progress == "[2/3]") cancel = true;
    };
    converter.SetProgressInterval(100);
    ASSERT_TRUE(batch.Start());
    // Cancel comes from the window's own event, never from inside a progress report.
    ASSERT_TRUE(MainThread::Instance().PumpUntil([&] { return cancel || view.ended; }, std::chrono::seconds(120)));
    ASSERT_TRUE(cancel) << "the second job reported no progress";
    batch.Stop();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(view.rowProgress[0], "100%");
    // The stopped job says where it stopped, and its completed file keeps its name.
    EXPECT_EQ(view.rowProgress[1].rfind("Stopped at 00:00:", 0), 0u) << view.rowProgress[1];
    // The last 12 characters carry the source's length.
    EXPECT_EQ(view.rowProgress[1].substr(view.rowProgress[1].size() - 12), " of 00:00:20") << view.rowProgress[1];
    const std::string stopped = out.file(ExtractBaseName(Clip(1, 20)) + "_(new).mp4");
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "row 1 wrote " + stopped), view.events.end());
    // The kept file is longer than nothing and shorter than the 20-second source, so encoding
    // stopped midway and the partial output was named.
    const double kept = std::atof(test::FfprobeValue(stopped, "format=duration").c_str());
    EXPECT_GT(kept, 0.0);
    EXPECT_LT(kept, 19.0);
    // The summary opens with the stopped row's text and counts only the first job as finished.
    EXPECT_EQ(BatchSummaryText(view.summary).rfind(view.rowProgress[1] + "; 1 job finished, 0 failed, in ", 0), 0u)
        << BatchSummaryText(view.summary);
    EXPECT_EQ(view.rowProgress[2], "");  // never started
    for (const auto& e : view.events) EXPECT_NE(e, "open");
    EXPECT_EQ(shell.powerOffs, 0);
    EXPECT_FALSE(FileExists(out.file(ExtractBaseName(Clip(2)) + "_(new).mp4")));
    // A leftover part file would be a name starting with a dot.
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "no part file is left: " << e.path();
}

// A file that appears under the planned name while the batch runs is someone else's: the
// job's file takes the next free name, and the row and the run say which.
TEST_F(BatchControllerTest, AFileMadeAtTheDestinationAfterStartIsNotTouched) {
    view.AddRow(Clip(0), true);
    ASSERT_TRUE(batch.Start());
    const std::string planned = out.file(ExtractBaseName(Clip(0)) + "_(new).mp4");
    // Destinations are fixed at Start, before the foreign file exists.
    ASSERT_EQ(batch.Run().Destinations, std::vector<std::string>{planned});
    test::WriteFile(planned, "not a video");
    ASSERT_TRUE(RunToEnd());
    const std::string written = out.file(ExtractBaseName(Clip(0)) + "_(new_1).mp4");
    EXPECT_EQ(test::ReadFile(planned), "not a video");
    EXPECT_EQ(view.rowProgress[0], "100%");
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "row 0 wrote " + written), view.events.end());
    EXPECT_EQ(batch.Run().Destinations, std::vector<std::string>{written});
    EXPECT_NEAR(std::atof(test::FfprobeValue(written, "format=duration").c_str()), 1.0, 0.2);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out.path())) ++files;
    // Only the foreign file and the job's renamed output remain.
    EXPECT_EQ(files, 2u) << "no part file is left";
}

TEST_F(BatchControllerTest, FailedOrStoppedLastJobTriggersNeitherAction) {
    for (int i = 0; i < 2; ++i) view.AddRow(Clip(i), true);
    view.shutDownAfter = true;
    ASSERT_TRUE(batch.Start());
    // Stopping at once ends the run quickly; the run's tasks stay known, so Terminate can be fed
    // afterwards.
    batch.Stop();
    ASSERT_TRUE(RunToEnd());
    view.events.clear();
    // The decisions, fed directly for a run of two: a failing last task and a stopped one.
    batch.Terminate({1, false, true, "Conversion failed", ""});
    EXPECT_EQ(view.rowProgress[1], "Failed: Conversion failed");
    // A task that is neither finished nor failed logs no event at all, so there is no open and no
    // power-off.
    batch.Terminate({1, false, false, "", ""});
    EXPECT_TRUE(view.events.empty());
    // The finished task's file is there to be named.
    test::WriteFile(batch.Run().TaskOutputs[1].PartFile, "whole");
    batch.Terminate({1, true, false, "", ""});
    EXPECT_EQ(view.events, (std::vector<std::string>{"row 1 100%",
                                                     "row 1 wrote " + out.file(ExtractBaseName(Clip(1)) + "_(new).mp4"),
                                                     "bar 100", "open"}));
    // shutDownAfter is true and the last task finished, so the shell was asked to power off once.
    EXPECT_EQ(shell.powerOffs, 1);
    test::WriteFile(batch.Run().TaskOutputs[0].PartFile, "whole");
    batch.Terminate({0, true, false, "", ""});  // not the last: no actions
    EXPECT_EQ(shell.powerOffs, 1);
}

TEST_F(BatchControllerTest, PreviewPicturesReachTheMainWindowsBitmap) {
    view.AddRow(Clip(0), true);
    ASSERT_TRUE(batch.Start());
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(view.preview.Empty());
}

TEST_F(BatchControllerTest, ARefusedJobShowsItsReasonAndANewRunClearsTheLastOnesResults) {
    view.AddRow(Clip(0), true);
    view.AddRow(out.file("missing.mp4"), true);
    // Start clears every row's old text before its tasks begin.
    view.rowProgress[0] = "100%";  // from an earlier run
    ASSERT_TRUE(batch.Start());
    EXPECT_EQ(view.rowProgress[0], "");
    // The missing source is refused at Start with the system's error text, while the other job
    // still runs.
    EXPECT_EQ(view.rowProgress[1].rfind("Failed: ", 0), 0u) << view.rowProgress[1];
    EXPECT_NE(view.rowProgress[1].find("No such file or directory"), std::string::npos) << view.rowProgress[1];
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(view.rowProgress[0], "100%");
    // The refusal counts as a failure in the summary.
    EXPECT_EQ(view.summary.Finished, 1);
    EXPECT_EQ(view.summary.Failed, 1);
}

TEST_F(BatchControllerTest, ATrimmedJobsFiguresUseItsKeptPartAndAPauseIsNoWorkingTime) {
    int64_t now = 0;
    // now counts microseconds: 2'000'000 shows as 00:00:02.000 below.
    batch.SetClock([&] { return now; });
    view.AddRow(Clip(0, 10), true);
    // Keeps 2.5 seconds, starting 2 seconds into the 10-second clip.
    view.records[0].TrimStart = 2'000'000;
    view.records[0].TrimLength = 2'500'000;
    ASSERT_TRUE(batch.Start());
    batch.Stop();
    ASSERT_TRUE(RunToEnd());
    // The run's tasks stay known after its end; reports are fed as the converter makes them,
    // with the whole source as its total.
    now += 2'000'000;
    batch.Pause();
    now += 8'000'000;
    batch.Resume();
    TProgressInfo info;
    info.TaskIndex = 0;
    info.CurrentDuration = 1'200'000;
    info.TotalDuration = 10'000'000;
    // Trace: 1.2 s done of the 2.5 s kept is 48%, and the length shows as 2 Second. 1.2 s of media
    // in 2 s of work is 0.60x, and the 1.3 s left at that speed takes 2.166 s.
    batch.Progress(info);
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.shown.back().Percent, 48);
    EXPECT_EQ(view.shown.back().Length, "2 Second");
    EXPECT_EQ(view.rowProgress[0], "48%");
    EXPECT_EQ(view.figures.Percent, 48);
    EXPECT_EQ(RunFiguresText(view.figures), "   48%  elapsed 00:00:02.000  left 00:00:02.166  0.60x");
    // While paused the figures stand still.
    batch.Pause();
    // A minute passes while paused, yet elapsed still reads 2 seconds.
    now += 60'000'000;
    batch.Progress(info);
    EXPECT_EQ(RunFiguresText(view.figures), "   48%  elapsed 00:00:02.000  left 00:00:02.166  0.60x");
}

TEST_F(BatchControllerTest, AFullDiskStopsTheBatchAtTheFirstJobItFails) {
    // A 64 kB disk; the test is skipped where none can be mounted.
    test::SmallDisk disk("64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    settings::WriteString("OutPutDir", disk.path());
    // Noise: the encoder needs its whole bit rate, well beyond the disk's 64 kB.
    const std::string noisy = test::MediaFixture(
        "batch_noise_2s.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2,noise=alls=80:allf=t+u",
                               "-c:v", "mpeg4", "-q:v", "2"});
    for (int i = 0; i < 3; ++i) view.AddRow(noisy, true);
    ASSERT_TRUE(batch.Start());  // the question before it is answered Yes
    // The question about the space the batch needs is the only prompt.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text.rfind("The batch needs about ", 0), 0u) << prompts.shown()[0].text;
    ASSERT_TRUE(RunToEnd());
    // The first job fails with the system's no-space text, and the batch stops there instead of
    // trying the next job.
    EXPECT_NE(view.rowProgress[0].find(std::strerror(ENOSPC)), std::string::npos) << view.rowProgress[0];
    EXPECT_EQ(view.summary.Failed, 1);
    EXPECT_EQ(view.summary.Finished, 0);
    EXPECT_FALSE(view.summary.Stopped) << "not stopped by the user";
    // A full disk is not a user stop: Stopped stays false, and the reason names the folder.
    EXPECT_EQ(view.summary.StopReason, "no space left in " + disk.path());
    EXPECT_EQ(BatchSummaryText(view.summary)
                  .rfind("Stopped, no space left in " + disk.path() + ": 0 jobs finished, 1 failed", 0),
              0u)
        << BatchSummaryText(view.summary);
    EXPECT_EQ(view.rowProgress[2], "") << "the third job never started";
    // Three rows of one source would have taken _(new), _(new_1) and _(new_2).
    EXPECT_FALSE(FileExists(disk.file(ExtractBaseName(noisy) + "_(new_2).mp4")));
}

namespace {

// A job whose source ended early finishes, and says so in its row.
TEST_F(BatchControllerTest, AFinishedJobsWarningReachesItsRow) {
    for (int i = 0; i < 2; ++i) view.AddRow(Clip(i), true);
    ASSERT_TRUE(batch.Start());
    batch.Stop();
    ASSERT_TRUE(RunToEnd());
    // Both part files must exist for Terminate to name them.
    for (int i = 0; i < 2; ++i) test::WriteFile(batch.Run().TaskOutputs[i].PartFile, "whole");
    TTerminateInfo cut{0, true, false, "", ""};
    // A finished task with a warning shows Done and the warning instead of 100%.
    cut.Warning = "the source ended at 00:00:09.5 of 00:00:30.0";
    batch.Terminate(cut);
    EXPECT_EQ(view.rowProgress[0], "Done, the source ended at 00:00:09.5 of 00:00:30.0");
    batch.Terminate({1, true, false, "", ""});
    EXPECT_EQ(view.rowProgress[1], "100%");
}

}  // namespace
