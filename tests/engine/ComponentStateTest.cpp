// The converter component's task list, states and refusals.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ComponentHelpers.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Runs fn and returns the message of the std::runtime_error it throws ("" when none).
template <class F>
std::string RefusalOf(F&& fn) {
    // Only std::runtime_error is caught; std::out_of_range derives from std::logic_error, so index
    // errors pass through and fail the test instead of reading as a refusal.
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Callers hold at least one task, so index 0 is valid and each of the four calls can be refused
// only because of the working state; each refusal must name its own method.
void ExpectRefusedWhileWorking(TCustomFFmpegVCL& c, const std::string& clip, const std::string& out) {
    EXPECT_EQ(RefusalOf([&] { c.AddTask(clip); }), "Cannot AddTask while working.");
    EXPECT_EQ(RefusalOf([&] { c.SetOutputFile(0, out); }), "Cannot SetOutputFile while working.");
    EXPECT_EQ(RefusalOf([&] { c.RemoveTask(0); }), "Cannot RemoveTask while working.");
    EXPECT_EQ(RefusalOf([&] { c.StartTask(1); }), "Cannot StartTask while working.");
}

}  // namespace

// SetProgressInterval keeps values of 100 and up and raises anything lower to 100: 50 and -5 both
// store 100, while 101 and 2000 stay as given.
TEST(ComponentProperties, DefaultsAndProgressIntervalFloor) {
    TFFmpegVCL c;
    EXPECT_FALSE(c.Preview());
    EXPECT_FALSE(c.PreviewBitmap());
    EXPECT_EQ(c.ProgressInterval(), 500);
    EXPECT_EQ(c.ThreadPriority(), TThreadPriority::tpNormal);
    EXPECT_TRUE(c.TriggerEventInMainThread());
    EXPECT_STREQ(c.Version(), "3.3");
    EXPECT_EQ(c.TaskCount(), 0);
    EXPECT_EQ(c.LastError(), "");
    const std::pair<int, int> cases[] = {{50, 100}, {100, 100}, {-5, 100}, {101, 101}, {2000, 2000}};
    for (auto [given, stored] : cases) {
        c.SetProgressInterval(given);
        EXPECT_EQ(c.ProgressInterval(), stored) << given;
    }
}

TEST_F(ComponentTest, AnInputThatCannotBeOpenedGivesMinusOneWithTheTranscodersText) {
    TFFmpegVCL c;
    const std::string missing = dir.file("missing.mp4");
    // A path that cannot be opened adds no task, and AddTask answers -1.
    EXPECT_EQ(c.AddTask(missing), -1);
    EXPECT_EQ(c.TaskCount(), 0);
    TCustomFFmpeg bare;
    ASSERT_FALSE(bare.OpenInputFile(missing));
    // The component passes on the transcoder's own text, so a bare TCustomFFmpeg opening the same
    // path must leave the identical LastError.
    EXPECT_EQ(c.LastError(), bare.LastError());
    // When both texts are empty, the equality above proves nothing, so the test reports itself
    // skipped.
    if (bare.LastError().empty()) GTEST_SKIP() << "the transcoder opens no input yet";
}

TEST_F(ComponentTest, TheTwentyFirstOutputIsRefused) {
    TFFmpegVCL c;
    ADD_TASKS(c, 1);
    // Indexes 1 to 19 give nineteen accepted calls on task 0; the next call is refused, and the
    // limit of 20 appears in LastError.
    for (int i = 1; i < 20; ++i) ASSERT_TRUE(c.SetOutputFile(0, Output(i))) << i << ": " << c.LastError();
    EXPECT_FALSE(c.SetOutputFile(0, Output(20)));
    EXPECT_EQ(c.LastError(), "max output files 20 reached");
}

TEST_F(ComponentTest, TheInputProbeKnowsTheStreamsBeforeAnyRun) {
    TFFmpegVCL c;
    ADD_TASKS(c, 1);
    TAVProbe* probe = c.InputProbe(0, 0);
    ASSERT_NE(probe, nullptr);
    // A second request for the same task and input returns the same probe pointer.
    EXPECT_EQ(c.InputProbe(0, 0), probe);
    EXPECT_EQ(probe->VideoStreamCount(), 1);
    EXPECT_EQ(probe->AudioStreamCount(), 1);
    // The duration must lie between 0.9e6 and 1.1e6.
    EXPECT_NEAR(static_cast<double>(probe->Duration()), 1e6, 1e5);
    // An input index past the task's inputs gives nullptr, whereas a task index past the list
    // throws std::out_of_range.
    EXPECT_EQ(c.InputProbe(0, 1), nullptr);
    EXPECT_THROW(c.InputProbe(1, 0), std::out_of_range);
    // The spare probe is the caller's own.
    EXPECT_TRUE(c.Probe().Open(clip)) << c.Probe().LastError();
    EXPECT_EQ(c.Probe().VideoStreamCount(), 1);
}

TEST_F(ComponentTest, RemoveTaskMovesLaterTasksDown) {
    TestComponent c;
    ADD_TASKS(c, 3);
    // The pointer, not the index, identifies the old third task.
    const TFFmpeg* third = c.Tasks().Get(2);
    c.RemoveTask(1);
    EXPECT_EQ(c.TaskCount(), 2);
    // After index 1 is removed, the old index 2 sits at 1; with two tasks left, index 2 is out of
    // range.
    EXPECT_EQ(c.Tasks().Get(1), third);
    EXPECT_THROW(c.RemoveTask(2), std::out_of_range);
}

TEST_F(ComponentTest, AfterACompleteRunEverythingIsRefusedUntilClearTasks) {
    RunLog log;
    TFFmpegVCL c;
    c.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) { log.Terminate(info); });
    ADD_TASKS(c, 1);
    // Once the final terminate record has arrived, the component still counts as working, so every
    // mutator is refused.
    c.StartTask(0);
    ASSERT_TRUE(log.FinalArrived());
    ExpectRefusedWhileWorking(c, clip, Output(5));
    // The finished state still answers the run's own controls.
    c.PauseTasks();
    c.ResumeTasks();
    c.StopTasks(true);
    EXPECT_EQ(log.TerminateCount(), 2u);

    // ClearTasks is the only way shown out of that state; it also empties LastError and lets
    // AddTask return index 0 again.
    c.ClearTasks();
    EXPECT_EQ(c.TaskCount(), 0);
    EXPECT_EQ(c.LastError(), "");
    EXPECT_EQ(c.AddTask(clip), 0) << c.LastError();
}

TEST_F(ComponentTest, ClearTasksIsRefusedDuringARunAndAllowedAfterTheFinalRecord) {
    RunLog log;
    TestComponent c;
    // Events run on the worker thread here, so the blocking progress handler holds the worker
    // itself and nothing waits on the main thread.
    c.SetTriggerEventInMainThread(false);
    c.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) { log.Terminate(info); });
    // release is written by the test thread and polled by the worker, hence std::atomic.
    std::atomic<bool> release{false};
    // The task cannot end before the test lets its first progress event return.
    c.SetOnProgress([&](TCustomFFmpegVCL*, PProgressInfo) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ADD_TASKS(c, 1);
    c.StartTask(1);
    // ClearTasks is refused while the run is held, unlike after the final record.
    EXPECT_EQ(RefusalOf([&] { c.ClearTasks(); }), "Cannot ClearTasks while working.");
    ExpectRefusedWhileWorking(c, clip, Output(5));
    release = true;
    // The final record can arrive only after release lets the task finish.
    ASSERT_TRUE(PumpFor([&] { return log.FinalArrived(); }));
    c.ClearTasks();
    EXPECT_EQ(c.AddTask(clip), 0) << c.LastError();
}

TEST(ComponentStates, AnEmptyRunDeliversNothingAndStaysRunningUntilClearTasks) {
    // Binding makes this thread the one that PumpUntil serves below.
    MainThread::Instance().BindToCurrentThread();
    for (int maxThreads : {1, 0}) {
        TFFmpegVCL c;
        int delivered = 0;
        c.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo&) { ++delivered; });
        c.StartTask(maxThreads);
        // The predicate never holds, so this pumps for the whole 50 ms, giving any queued
        // terminate the chance to arrive.
        MainThread::Instance().PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(RefusalOf([&] { c.AddTask("x.mp4"); }), "Cannot AddTask while working.");
        EXPECT_EQ(RefusalOf([&] { c.StartTask(1); }), "Cannot StartTask while working.");
        // Stopping an empty run also delivers no terminate.
        c.StopTasks(true);
        EXPECT_EQ(delivered, 0);
        c.ClearTasks();
        // Taking tasks again: without the libraries (this test alone loads none), refused, not
        // crashed; with them (tests before it in the same program), refused for the file.
        EXPECT_EQ(c.AddTask("missing.mp4"), -1);
        EXPECT_EQ(c.LastError(), TFFmpegLoader::Instance().Loaded(kConverterLibraries)
                                     ? "missing.mp4: No such file or directory"
                                     : "libav not loaded.");
    }
}
