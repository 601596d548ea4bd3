/*
 * Runs a batch's tasks on worker processes, all from the main thread. Start resets the counters;
 * StartMore then launches tasks in order while MayStartNext allows their cores alongside the
 * running ones, and sizes the spare pool. Each worker's events are posted to the main thread
 * through a weak pointer to the run, so queued events are dropped once the run is gone. Ended
 * removes the task's slot, reports it and starts more, with a final TaskIndex -1 record after the
 * last task. Stop ends unstarted tasks, asks running workers to stop and can wait, killing those
 * that linger.
 */
#include "worker/WorkerRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace vexlo {

struct TWorkerRun::TSlot {
    int Task = -1;
    std::unique_ptr<TWorkerProcess> Process;
};

std::string WorkerProgram() {
    // A non-empty VEXLO_WORKER wins; an empty one falls back to the program's folder.
    if (const char* named = std::getenv("VEXLO_WORKER"); named && *named) return named;
    return ProgramFolder() + "vexlo-cli";
}

std::unique_ptr<TWorkerProcess> TakeWorker(const TWorkerRunOptions& options, TWorkerMessage type,
                                           const std::string& payload, TWorkerEvents events, std::string& error) {
    if (options.Spares) return options.Spares->Take(type, payload, std::move(events), options.StallUs, error);
    return TWorkerProcess::Start(options.Program, type, payload, std::move(events), options.StallUs, error);
}

TWorkerRun::TWorkerRun(TWorkerRunOptions options)
    : options_(std::move(options)), self_(std::make_shared<TWorkerRun*>(this)) {}

TWorkerRun::~TWorkerRun() {
    // Resetting self_ first makes every queued event's lock fail; clearing running_ then destroys
    // each process, which kills its worker and waits for its reader.
    self_.reset();
    running_.clear();
}

void TWorkerRun::Start(std::vector<TWorkerTask> tasks, std::vector<int> cores) {
    tasks_ = std::move(tasks);
    cores_ = std::move(cores);
    // Tasks beyond the given core counts get 0.
    cores_.resize(tasks_.size(), 0);
    next_ = 0;
    ended_ = 0;
    paused_ = stopping_ = false;
    StartMore();
}

void TWorkerRun::StartMore() {
    StartWhatMayStart();
    // A spare for each running worker while tasks wait, loading while the running ones convert.
    if (options_.Spares)
        options_.Spares->Keep(stopping_ ? 0 : std::min(std::max<size_t>(running_.size(), 1), tasks_.size() - next_));
}

void TWorkerRun::StartWhatMayStart() {
    while (!stopping_ && !paused_ && next_ < tasks_.size()) {
        std::vector<int> busy;
        for (const auto& slot : running_) busy.push_back(cores_[static_cast<size_t>(slot->Task)]);
        // Returns at the first task that may not start, so later tasks never start before it.
        if (!MayStartNext(busy, cores_[next_], options_.JobsAtOnce, options_.Cores)) return;
        // next_ advances before the worker is taken, so a task whose worker fails to start still
        // counts as begun and ends through Ended.
        const int task = static_cast<int>(next_++);
        std::weak_ptr<TWorkerRun*> weak = self_;
        // Each event goes to the main thread, which is where the run lives.
        auto post = [weak](std::function<void(TWorkerRun&)> call) {
            MainThread::Instance().Post([weak, call = std::move(call)] {
                if (auto self = weak.lock()) call(**self);
            });
        };
        TWorkerEvents events;
        events.Progress = [post, task](const TProgressInfo& info) {
            post([info, task](TWorkerRun& run) {
                TProgressInfo shown = info;
                // The index in Start's list replaces whatever index the worker reported.
                shown.TaskIndex = task;
                if (run.OnProgress) run.OnProgress(shown);
            });
        };
        events.Picture = [post, task](TBitmap& picture, bool whole) {
            // The pixels move into a shared bitmap, so the copyable posted lambda that
            // std::function needs can carry them without copying them.
            auto shared = std::make_shared<TBitmap>(std::move(picture));
            post([shared, task, whole](TWorkerRun& run) {
                if (run.OnPicture) run.OnPicture(task, *shared, whole);
            });
        };
        // The worker's lines join this program's log, as the engine's own would.
        events.Log = [](TLogLevel level, const std::string& line) { FFLogger().Log(nullptr, level, line); };
        events.End = [post, task](const TTerminateInfo& info) {
            post([info, task](TWorkerRun& run) { run.Ended(task, info); });
        };
        std::string error;
        auto process = TakeWorker(options_, TWorkerMessage::Task, EncodeWorkerTask(tasks_[static_cast<size_t>(task)]),
                                  std::move(events), error);
        if (!process) {
            TTerminateInfo failed;
            failed.Failed = true;
            failed.ErrorMessage = error;
            // Posted like a real end, so OnTerminate still comes once per task, and the loop goes
            // on to the next task.
            post([failed, task](TWorkerRun& run) { run.Ended(task, failed); });
            continue;
        }
        running_.push_back(std::make_unique<TSlot>(TSlot{task, std::move(process)}));
    }
}

void TWorkerRun::Ended(int task, const TTerminateInfo& info) {
    for (auto it = running_.begin(); it != running_.end(); ++it)
        if ((*it)->Task == task) {
            running_.erase(it);
            break;
        }
    TTerminateInfo shown = info;
    shown.TaskIndex = task;
    // Counts every end, including those of stopped tasks that never began, so the -1 record
    // follows exactly when the last task ends.
    ++ended_;
    if (OnTerminate) OnTerminate(shown);
    StartMore();
    if (ended_ == static_cast<int>(tasks_.size())) {
        TTerminateInfo all;
        all.TaskIndex = -1;
        all.Finished = true;
        if (OnTerminate) OnTerminate(all);
    }
}

void TWorkerRun::Pause() {
    paused_ = true;
    // paused_ keeps StartWhatMayStart from launching more until Resume.
    for (const auto& slot : running_) slot->Process->Pause();
}

void TWorkerRun::Resume() {
    paused_ = false;
    for (const auto& slot : running_) slot->Process->Resume();
    StartMore();
}

void TWorkerRun::EndUnstarted() {
    std::weak_ptr<TWorkerRun*> weak = self_;
    // Each task not yet begun gets an empty end posted, and next_ reaches the end so none of them
    // starts later.
    for (; next_ < tasks_.size(); ++next_) {
        const int task = static_cast<int>(next_);
        MainThread::Instance().Post([weak, task] {
            if (auto self = weak.lock()) (*self)->Ended(task, TTerminateInfo{});
        });
    }
}

void TWorkerRun::Stop(bool wait) {
    // Only the first call sends the stops; later calls can only wait.
    if (!stopping_) {
        stopping_ = true;
        EndUnstarted();
        if (options_.Spares) options_.Spares->Keep(0);
        for (const auto& slot : running_) slot->Process->Stop();
    }
    if (!wait) return;
    // The ends wait in the main thread's queue; the workers themselves are watched here.
    // One that completes no file within the stall time is ended.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(options_.StallUs);
    for (;;) {
        bool all = true;
        // Ended is set from the reader threads, so this works while the main thread's queue cannot
        // run.
        for (const auto& slot : running_) all = all && slot->Process->Ended();
        if (all) return;
        if (std::chrono::steady_clock::now() > limit)
            for (const auto& slot : running_) slot->Process->Kill("it did not stop when asked");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TWorkerRun::RequestFullPicture(int task) {
    // A task that is not running is ignored.
    for (const auto& slot : running_)
        if (slot->Task == task) slot->Process->RequestFullPicture();
}

std::vector<int> TWorkerRun::RunningTasks() const {
    std::vector<int> tasks;
    for (const auto& slot : running_) tasks.push_back(slot->Task);
    return tasks;
}

}  // namespace vexlo
