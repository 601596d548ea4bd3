#pragma once
// A batch's tasks, each converted by a worker process of its own, as many at once as the
// jobs-at-once choice allows. Everything here happens on the main thread: its calls, and
// the events, which the workers' reader threads hand over through the main thread's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "worker/JobsAtOnce.h"
#include "worker/WorkerProcess.h"
#include "worker/WorkerSpares.h"

namespace vexlo {

struct TWorkerRunOptions {
    std::string Program;  // the worker program: WorkerProgram()
    int JobsAtOnce = kJobsAtOnceAutomatic;
    int Cores = MachineCores();
    // A worker that shows no progress this long while not paused is failed.
    int64_t StallUs = 30'000'000;
    // Where workers come from when set: started ahead, so that their load overlaps the work
    // before them. Shared with the planning of the same batch.
    std::shared_ptr<TWorkerSpares> Spares;
};

// A worker handed this message: a spare of the options' when one waits.
std::unique_ptr<TWorkerProcess> TakeWorker(const TWorkerRunOptions& options, TWorkerMessage type,
                                           const std::string& payload, TWorkerEvents events, std::string& error);

// vexlo-cli beside the running program; $VEXLO_WORKER names another.
std::string WorkerProgram();

class TWorkerRun {
public:
    explicit TWorkerRun(TWorkerRunOptions options);
    // Workers still running are killed; no event comes afterwards.
    ~TWorkerRun();
    TWorkerRun(const TWorkerRun&) = delete;
    TWorkerRun& operator=(const TWorkerRun&) = delete;

    // Events; TaskIndex is the task's place in Start's list.
    std::function<void(const TProgressInfo&)> OnProgress;
    std::function<void(int task, TBitmap& picture, bool whole)> OnPicture;
    // Each task's end, then one record with TaskIndex -1 once every task has ended.
    std::function<void(const TTerminateInfo&)> OnTerminate;

    // cores[i]: EncoderCores of task i. The tasks start in their order.
    void Start(std::vector<TWorkerTask> tasks, std::vector<int> cores);
    void Pause();
    void Resume();
    // Running workers stop after their current packet and complete their files; tasks not
    // begun end at once, stopped. With wait, returns once every worker has ended; the ends
    // are delivered from the main thread's queue after that.
    void Stop(bool wait);
    // The task's next picture comes whole (OnPicture's whole), for a snapshot.
    void RequestFullPicture(int task);
    // The tasks whose workers are converting now, in task order.
    std::vector<int> RunningTasks() const;

private:
    struct TSlot;
    void StartMore();
    void StartWhatMayStart();
    void Ended(int task, const TTerminateInfo& info);
    void EndUnstarted();
    TWorkerRunOptions options_;
    std::vector<TWorkerTask> tasks_;
    std::vector<int> cores_;
    std::vector<std::unique_ptr<TSlot>> running_;
    size_t next_ = 0;
    int ended_ = 0;
    bool paused_ = false, stopping_ = false;
    // Handed-over events hold a weak reference, so they are dropped once the run is gone.
    std::shared_ptr<TWorkerRun*> self_;
};

}  // namespace vexlo
