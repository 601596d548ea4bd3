#pragma once
// Workers started before they have a task. A worker loads the media libraries before it reads
// its first message, so one started while the previous task converts (or while the batch is
// planned) is ready when its turn comes, and a batch of short jobs does not wait for a load
// each. Main thread only: a worker ends with the thread that started it.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "worker/WorkerProcess.h"

namespace vexlo {

class TWorkerSpares {
public:
    explicit TWorkerSpares(std::string program) : program_(std::move(program)) {}
    // Spares never handed anything are ended.
    ~TWorkerSpares() = default;
    TWorkerSpares(const TWorkerSpares&) = delete;
    TWorkerSpares& operator=(const TWorkerSpares&) = delete;

    // Starts or ends waiting workers until `count` wait.
    void Keep(size_t count);
    size_t Waiting() const { return waiting_.size(); }
    // A waiting worker handed this message, or a new one when none waits (or the one that
    // waited has died meanwhile); nullptr with error when no process could be started.
    std::unique_ptr<TWorkerProcess> Take(TWorkerMessage type, const std::string& payload, TWorkerEvents events,
                                         int64_t stallUs, std::string& error);

    // An idle worker (see TWorkerProcess::Idle), to be taken before any other.
    void Return(std::unique_ptr<TWorkerProcess> idle);

private:
    std::string program_;
    std::vector<std::unique_ptr<TWorkerProcess>> waiting_;
};

}  // namespace vexlo
