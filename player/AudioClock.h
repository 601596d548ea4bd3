#pragma once
// The time of the sound being heard, kept by the sound callback: the sound it hands over is
// heard a device latency later and plays on at the wall clock's pace until the next callback.
#include <mutex>

namespace vexlo {

class TAudioClock {
public:
    // At wall time `wall` the device was handed sound from stream time `begin` to `end`
    // (seconds), which it plays `latency` seconds later.
    void Handed(double begin, double end, double latency, double wall);
    // Nothing plays (silence, paused): the clock stands at `at`.
    void Stand(double at);
    // The stream time heard at wall time `wall`.
    double At(double wall) const;

private:
    mutable std::mutex mutex_;
    double begin_ = 0, end_ = 0, latency_ = 0, wall_ = 0;
    bool running_ = false;
};

}  // namespace vexlo
