/*
 * Runs one pass over a picture split into numbered bands, shared among helper threads and the
 * calling thread. All shared state sits under m_. Run publishes the function and band count and
 * bumps generation_ to wake the helpers. Each thread claims band indices in Take, and Run waits on
 * done_ until none is left running.
 */
#include "edit/ColorAdjustBands.h"

#include <algorithm>
#include <utility>

namespace vexlo {

TRowBands::TRowBands(int Helpers) {
    for (int i = 0; i < Helpers; ++i) threads_.emplace_back([this] { Work(); });
}

TRowBands::~TRowBands() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

TRowBands& TRowBands::ForThisThread() {
    // thread_local: each calling thread owns its own set, so one thread's Run never waits on
    // another thread's pass.
    thread_local TRowBands bands(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) - 1);
    return bands;
}

// Runs the bands left, one at a time, with the lock released while a band runs.
void TRowBands::Take(std::unique_lock<std::mutex>& lock) {
    while (next_ < bands_) {
        const int band = next_++;
        ++running_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*fn_)(band);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        // Only the last band to finish signals, once every band has been claimed and none is still
        // running.
        if (--running_ == 0 && next_ >= bands_) done_.notify_all();
    }
}

void TRowBands::Work() {
    std::unique_lock lock(m_);
    unsigned long seen = generation_;
    for (;;) {
        // Comparing against generation_ wakes a helper once per Run; a helper that wakes late
        // finds no band left, and Take returns at once.
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        Take(lock);
    }
}

void TRowBands::Run(int Bands, const std::function<void(int)>& Fn) {
    if (Bands <= 0) return;
    std::unique_lock lock(m_);
    fn_ = &Fn;
    next_ = 0, bands_ = Bands, running_ = 0;
    error_ = nullptr;
    // With no helpers, or a single band, nobody is woken and the caller runs everything itself.
    if (!threads_.empty() && Bands > 1) {
        ++generation_;
        wake_.notify_all();
    }
    Take(lock);
    done_.wait(lock, [&] { return running_ == 0 && next_ >= bands_; });
    fn_ = nullptr;
    bands_ = 0;
    if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

}  // namespace vexlo
