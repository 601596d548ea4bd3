#pragma once
// A manual-reset signal between the player's threads, and the player's way of waiting:
// on the main thread it keeps running other threads' main-thread calls meanwhile.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MainThread.h"

namespace vexlo {

class TSignal {
public:
    explicit TSignal(bool set) : set_(set) {}
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
        }
        cond_.notify_all();
        MainThread::Instance().Notify();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = false;
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool set_;
};

// Waits until done() holds or timeoutMs pass (negative: no limit); true when done. The main
// thread serves queued main-thread calls meanwhile; other threads poll every few ms.
inline bool WaitPumping(const std::function<bool()>& done, int timeoutMs) {
    auto& main = MainThread::Instance();
    if (main.IsMainThread()) {
        return timeoutMs < 0 ? main.PumpUntil(done) : main.PumpUntil(done, std::chrono::milliseconds(timeoutMs));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (done()) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vexlo
