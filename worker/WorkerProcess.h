#pragma once
// One worker process converting one job, as its batch sees it. A fault in the media
// libraries ends the worker, never the program that started it: the job fails with what
// happened and the batch goes on.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "worker/WorkerProtocol.h"

namespace vexlo {

// Called on the worker's reader thread.
struct TWorkerEvents {
    std::function<void(const TProgressInfo&)> Progress;
    // whole: the full-size picture asked for with RequestFullPicture.
    std::function<void(TBitmap&, bool whole)> Picture;
    std::function<void(TLogLevel, const std::string&)> Log;
    // Planned and Refused, as the worker sent them.
    std::function<void(TWorkerMessage, const std::string&)> Plan;
    // Exactly once, last: the worker's own end, or what its death means for the job.
    std::function<void(const TTerminateInfo&)> End;
};

// What ends a job whose worker died: "The conversion stopped unexpectedly: signal 11
// (Segmentation fault)"; `status` as waitpid gives it.
std::string WorkerDeathText(int status);

class TWorkerProcess {
public:
    // Starts `program worker` and hands it the task (a Task, or a Plan of jobs to open); nullptr
    // with error when no process could be started. The events start arriving at once. A worker showing no progress for
    // stallUs µs while not paused is killed ("no progress for 30 s"). Call from a thread that
    // lives as long as the worker (the main thread): the worker ends with it.
    static std::unique_ptr<TWorkerProcess> Start(const std::string& program, TWorkerMessage type,
                                                 const std::string& payload, TWorkerEvents events, int64_t stallUs,
                                                 std::string& error);
    // A worker with nothing to do yet: it loads the libraries and waits for Hand.
    static std::unique_ptr<TWorkerProcess> Spawn(const std::string& program, std::string& error);
    // Gives a spawned worker its task; the events start arriving. Again only once Idle.
    void Hand(TWorkerMessage type, const std::string& payload, TWorkerEvents events, int64_t stallUs);
    // A worker that has planned what it was handed (its end delivered) and waits for more,
    // with its libraries loaded: it can be handed a task.
    bool Idle() const { return idle_; }
    // A worker not yet handed anything that has ended meanwhile (and is reaped by this).
    bool HasDied();
    // Kills a worker still running and waits for its reader; no event comes afterwards.
    ~TWorkerProcess();
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    void Pause();
    void Resume();
    // The next picture comes whole, not shrunk to the window.
    void RequestFullPicture() { Send(TWorkerMessage::FullPicture); }
    // The worker stops after its current packet and completes what it wrote.
    void Stop();
    // Ends the worker at once; its job fails with "The conversion stopped unexpectedly: " and
    // the reason.
    void Kill(const std::string& reason);
    pid_t Pid() const { return pid_; }
    // Steady µs of the last sign of progress: the start, a report that moved, a resume.
    int64_t LastProgressUs() const { return lastProgressUs_; }
    bool Paused() const { return paused_; }
    bool Ended() const { return ended_; }

private:
    TWorkerProcess(pid_t pid, int socket);
    void Send(TWorkerMessage type);
    void ReadMessages();
    template <class F>
    void Deliver(F&& call);
    pid_t pid_;
    int socket_;
    TWorkerEvents events_;
    int64_t stallUs_ = 0;
    std::atomic<int64_t> lastProgressUs_;
    std::atomic<bool> paused_{false}, ended_{false}, idle_{false};
    TWorkerMessage handed_{};
    std::mutex eventLock_;
    bool detached_ = false;  // guarded by eventLock_
    std::mutex killLock_;
    std::string killReason_;  // guarded by killLock_
    bool reaped_ = false;     // guarded by killLock_
    std::thread reader_;
};

}  // namespace vexlo
