// Jobs converting in worker processes: a worker that dies or hangs fails its own job and
// the batch goes on; pause holds the worker; workers, side by side or not, write the bytes
// the engine writes in this process.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "CliSupport.h"
#include "batch/WorkerPlan.h"
#include "cli/JobRun.h"
#include "cli/Libraries.h"
#include "job/JobFile.h"
#include "platform/MainThread.h"
#include "worker/WorkerRun.h"

using namespace vexlo;
using namespace vexlo::test;
using vexlo::cli::TRunChoice;

namespace {

// The jobs `convert` would run for these words, by way of a saved job file.
std::vector<TJob> SavedJobs(const TempDir& dir, std::vector<std::string> words) {
    // Writes the job list into the test folder and reads it back with ReadJobFile. Each entry's
    // job is moved out, so `entries` is spent afterwards. The checks are EXPECT, not ASSERT, so a
    // failed save still returns whatever was read.
    const std::string file = dir.file("jobs.json");
    // Puts the words after "convert --save-jobs FILE", so callers pass only options and sources.
    words.insert(words.begin(), {"convert", "--save-jobs", file});
    const TCliRun saved = RunCli(dir, words);
    EXPECT_EQ(saved.status, 0) << saved.err;
    std::vector<TJobListEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadJobFile(file, entries, error)) << error;
    std::vector<TJob> jobs;
    for (TJobListEntry& e : entries) jobs.push_back(std::move(e.Job));
    return jobs;
}

// Binary mode keeps the exact bytes for comparison. A file that cannot be opened reads as an empty
// string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ticks of CPU the process has used.
long CpuTicks(pid_t pid) {
    // The command name in /proc/PID/stat is in parentheses and may hold spaces, so parsing starts
    // after the last ')'. `close + 2` skips ") ". The 11 skipped fields run from state to cmajflt,
    // and the next two are user and system ticks. If there is no ')', the result is -1.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

TEST(WorkerJobs, AKilledWorkerFailsItsJobLeavesNoFileAndTheNextJobConverts) {
    // The settings' profile, and a two-pass one whose statistics files lie beside the output.
    for (const char* profile : {"", "805"}) {
        SCOPED_TRACE(profile);
        TempDir dir;
        // --jobs 1 lets only one worker convert, so exactly one child should be writing in the
        // folder when the callback fires.
        std::vector<std::string> args = {"convert", "--jobs", "1", "--out", dir.path()};
        if (*profile) args.insert(args.end(), {"--profile", profile});
        args.insert(args.end(), {LongClip(), StandardClip("mp4")});
        std::vector<pid_t> killed;
        // The callback gets the CLI's pid and SIGKILLs every child writing in the output folder.
        // Only workers the signal actually reached are recorded.
        TSignalledRun run = RunCliAndAct(dir, args, [&](pid_t cli) {
            for (pid_t worker : ChildrenWritingIn(cli, dir.path()))
                if (::kill(worker, SIGKILL) == 0) killed.push_back(worker);
        });
        ASSERT_TRUE(run.sent) << run.err;
        ASSERT_EQ(killed.size(), 1u) << "one worker converts at a time";
        // The CLI itself exits normally, with status 1 for the failed job, after carrying on with
        // the next one.
        ASSERT_TRUE(WIFEXITED(run.wait)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.wait), 1) << run.err;
        EXPECT_NE(run.err.find("cli-long-120s.mp4  failed: The conversion stopped unexpectedly: signal 9 (Killed)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Destinations(run.out), std::vector<std::string>{dir.file("standard_(new).mp4")});
        // Nothing of the killed job's file stays, under any name.
        std::vector<std::string> names = FolderNames(dir.path());
        // Names starting with ".vexlo" and the "settings" entry are set aside. None of the rest
        // may carry the killed source's name.
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) { return n.rfind(".vexlo", 0) == 0 || n == "settings"; }),
                    names.end());
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.find("cli-long-120s") != std::string::npos; }),
                  0)
            << ::testing::PrintToString(names);
        // The second job converted for real: its file lasts more than half a second.
        EXPECT_GT(std::atof(FfprobeValue(dir.file("standard_(new).mp4"), "format=duration").c_str()), 0.5);
    }
}

TEST(WorkerJobs, ASourceThatNeverDeliversFailsAfterTheTimeOutAndTheOthersConvert) {
    TempDir dir;
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    // A FIFO with no writer blocks a reader that opens it, so a job reading it never progresses.
    const std::string fifo = dir.file("blocked.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<TJob> jobs = SavedJobs(dir, {"--out", dir.path(), StandardClip("mp4")});
    ASSERT_EQ(jobs.size(), 1u);
    // A copy of the saved job with only its source swapped. It goes first, so the stall comes
    // before the good job.
    TJob blocked = jobs[0];
    blocked.Record.SourceFile = fifo;
    jobs.insert(jobs.begin(), blocked);
    TRunChoice choice;
    // 1'000'000 µs is 1 s, the figure the expected message reports.
    choice.StallUs = 1'000'000;
    testing::internal::CaptureStderr();
    const int status = cli::RunJobs(jobs, choice);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(fifo + ": The conversion stopped unexpectedly: no progress for 1 s"), std::string::npos) << err;
    // The good job still wrote its file after the stalled one failed.
    EXPECT_TRUE(FileExists(dir.file("standard_(new).mp4"))) << err;
}

TEST(WorkerJobs, WorkersWriteTheBytesOfTheInProcessEngineOneOrTwoAtATime) {
    TempDir dir;
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    // A hook with work to do (brightness and a text), two sources, two profiles' worth of jobs.
    std::vector<TJob> jobs = SavedJobs(dir, {"--profile", "2", "--brightness", "300", "--text", "Hi", "--text-pos",
                                             "10%,20%", StandardClip("mp4"), StandardClip("avi")});
    // Profile 3 jobs for the same two sources bring the total to four.
    const std::vector<TJob> audio = SavedJobs(dir, {"--profile", "3", StandardClip("mp4"), StandardClip("avi")});
    jobs.insert(jobs.end(), audio.begin(), audio.end());
    ASSERT_EQ(jobs.size(), 4u);
    // Copies the jobs and points every output at `folder`, runs them, then returns each file's
    // name mapped to its bytes. std::map keeps the names ordered, so equality compares the same
    // names with the same bytes.
    auto runInto = [&](const std::string& folder, TRunChoice choice) {
        std::filesystem::create_directories(folder);
        std::vector<TJob> into = jobs;
        for (TJob& j : into) j.OutputFolder = folder + "/";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = cli::RunJobs(into, choice);
        // stdout is discarded, but its capture still has to be ended.
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << err;
        std::map<std::string, std::string> files;
        for (const std::string& name : FolderNames(folder)) files[name] = Bytes(folder + "/" + name);
        return files;
    };
    // The engine in this process needs its libraries here.
    ASSERT_TRUE(cli::LoadConverterLibraries());
    // `inProcess` runs the engine here. `one` and `two` differ only in how many workers run side
    // by side.
    TRunChoice inProcess;
    inProcess.InProcess = true;
    TRunChoice one, two;
    one.JobsAtOnce = 1;
    two.JobsAtOnce = 2;
    const auto engine = runInto(dir.file("engine"), inProcess);
    ASSERT_EQ(engine.size(), 4u);
    // The whole map must match: same names and identical bytes.
    EXPECT_TRUE(engine == runInto(dir.file("one"), one)) << "one worker at a time";
    EXPECT_TRUE(engine == runInto(dir.file("two"), two)) << "two workers at a time";
}

TEST(WorkerJobs, PauseHoldsTheWorkerAndResumeFinishesTheJob) {
    TempDir dir;
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    const std::vector<TJob> jobs = SavedJobs(dir, {"--out", dir.path(), LongClip()});
    ASSERT_EQ(jobs.size(), 1u);
    TWorkerRunOptions options;
    // Cli() is used as the worker program.
    options.Program = Cli();
    TWorkerRun run(options);
    int64_t position = -1;
    bool ended = false;
    TTerminateInfo end;
    // Keeps the latest position reported, so the test can tell when work starts and whether it
    // stops.
    run.OnProgress = [&](const TProgressInfo& info) { position = info.CurrentDuration; };
    // Index 0 is the task's own end. A negative index marks the end of the whole run, and `ended`
    // stays true once set.
    run.OnTerminate = [&](const TTerminateInfo& info) {
        if (info.TaskIndex == 0) end = info;
        ended = ended || info.TaskIndex < 0;
    };
    const std::string destination = dir.file("paused.mp4");
    run.Start({TWorkerTask{jobs[0], destination, dir.file(".paused.part"), -1, 0, 0, 100}}, {1});
    auto& main = MainThread::Instance();
    // Waits until the worker reports progress, so the pause lands mid-conversion.
    ASSERT_TRUE(main.PumpUntil([&] { return position > 0; }, std::chrono::seconds(60)));
    // The worker must be this process's only child for its CPU ticks to be read.
    const std::vector<pid_t> workers = ChildrenOf(::getpid());
    ASSERT_EQ(workers.size(), 1u);
    run.Pause();
    // What was under way when the command came is let finish first.
    main.PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    // Ticks are sampled over one second while paused. Up to 2 are allowed for measuring noise.
    const long before = CpuTicks(workers[0]);
    const int64_t heldAt = position;
    main.PumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_LE(CpuTicks(workers[0]) - before, 2) << "a paused worker uses no CPU";
    // An unchanged position shows no progress was reported while paused.
    EXPECT_EQ(position, heldAt);
    run.Resume();
    ASSERT_TRUE(main.PumpUntil([&] { return ended; }, std::chrono::seconds(120)));
    EXPECT_TRUE(end.Finished) << end.ErrorMessage;
    // The part file lasts about 120 s, so the job ran to the end after Resume.
    EXPECT_NEAR(std::atof(FfprobeValue(dir.file(".paused.part"), "format=duration").c_str()), 120.0, 1.0);
}

// The worker that planned the batch has its libraries loaded and the sources read: it
// converts the first task.
TEST(WorkerJobs, ThePlannerConvertsTheFirstTask) {
    TempDir dir;
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    const std::vector<TJob> jobs = SavedJobs(dir, {"--out", dir.path(), LongClip(), StandardClip("mp4")});
    ASSERT_EQ(jobs.size(), 2u);
    TWorkerRunOptions options;
    options.Program = Cli();
    options.JobsAtOnce = 1;
    // PlanInWorkers plans in a worker that then waits among these spares. The later run draws from
    // the same shared spares.
    options.Spares = std::make_shared<TWorkerSpares>(options.Program);
    TBatchStart planned;
    PlanInWorkers(options, {{0, jobs[0]}, {1, jobs[1]}}, planned);
    ASSERT_EQ(planned.TaskRows.size(), 2u);
    const std::vector<pid_t> planner = ChildrenOf(::getpid());
    ASSERT_EQ(planner.size(), 1u) << "only the planner, waiting";
    EXPECT_EQ(options.Spares->Waiting(), 1u);

    TWorkerRun run(options);
    std::vector<pid_t> converting;
    bool ended = false;
    // Once the first task's file is being written, who writes it is known: the run stops.
    run.OnProgress = [&](const TProgressInfo& info) {
        // Only task 0 is looked at, and only until a writer is found. Later reports return at
        // once.
        if (info.TaskIndex != 0 || !converting.empty()) return;
        converting = ChildrenWritingIn(::getpid(), dir.path());
        if (!converting.empty()) run.Stop(false);
    };
    run.OnTerminate = [&](const TTerminateInfo& info) { ended = ended || info.TaskIndex < 0; };
    std::vector<TWorkerTask> tasks;
    // Each task takes its job, destination and part file from the plan's rows at the same index.
    for (size_t i = 0; i < 2; ++i)
        tasks.push_back({planned.TaskJobs[i], planned.Destinations[i], planned.TaskOutputs[i].PartFile, -1, 0, 0, 100});
    run.Start(tasks, planned.TaskCores);
    ASSERT_TRUE(MainThread::Instance().PumpUntil([&] { return ended; }, std::chrono::seconds(120)));
    // Task 0 was written by the same process that did the planning.
    EXPECT_EQ(converting, planner);
    // After the run ends, no child is left, not even a waiting spare.
    EXPECT_EQ(ChildrenOf(::getpid()), std::vector<pid_t>{}) << "no worker waits once the run has ended";
}

}  // namespace
