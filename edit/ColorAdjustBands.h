#pragma once
// Helper threads that split a pass over a picture into bands of rows, so that a pass between
// the decoder and the encoder takes a fraction of its time on the converting thread.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlo {

class TRowBands {
public:
    // Helpers: threads besides the caller's own (0 runs everything on the caller).
    explicit TRowBands(int Helpers);
    ~TRowBands();
    TRowBands(const TRowBands&) = delete;
    TRowBands& operator=(const TRowBands&) = delete;

    // Calls Fn(band) once for every band in [0, Bands) on the helpers and the calling thread,
    // and returns when all have returned. An exception from a band is thrown here, on the
    // caller, after the others have finished; one call at a time.
    void Run(int Bands, const std::function<void(int)>& Fn);

    int Threads() const { return static_cast<int>(threads_.size()) + 1; }

    // The calling thread's own set, with one helper per further core (at most 3), made on first use.
    static TRowBands& ForThisThread();

private:
    void Work();
    void Take(std::unique_lock<std::mutex>& lock);

    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* fn_ = nullptr;
    int next_ = 0, bands_ = 0, running_ = 0;
    unsigned long generation_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace vexlo
