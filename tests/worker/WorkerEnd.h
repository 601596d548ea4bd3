#pragma once
// A worker's end, as its reader thread delivers it, for a test to wait for.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "worker/WorkerProcess.h"

namespace vexlo::test {

// The end of the worker that start(events, error) returns, delivered within 30 s.
template <class Start>
TTerminateInfo EndOfWorker(Start&& start) {
    struct TSeen {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        TTerminateInfo info;
    };
    auto seen = std::make_shared<TSeen>();
    TWorkerEvents events;
    events.End = [seen](const TTerminateInfo& info) {
        std::lock_guard<std::mutex> lock(seen->lock);
        seen->info = info;
        seen->done = true;
        seen->ended.notify_one();
    };
    std::string error;
    std::unique_ptr<TWorkerProcess> worker = start(std::move(events), error);
    EXPECT_TRUE(worker) << error;
    if (!worker) return {};
    std::unique_lock<std::mutex> lock(seen->lock);
    EXPECT_TRUE(seen->ended.wait_for(lock, std::chrono::seconds(30), [&] { return seen->done; }));
    return seen->info;
}

}  // namespace vexlo::test
