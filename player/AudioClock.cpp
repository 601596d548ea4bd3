// The sound's clock, between the sound callback and the threads that follow it.
#include "player/AudioClock.h"

#include <algorithm>

namespace vexlo {

void TAudioClock::Handed(double begin, double end, double latency, double wall) {
    std::lock_guard<std::mutex> lock(mutex_);
    begin_ = begin;
    end_ = end;
    latency_ = latency;
    wall_ = wall;
    running_ = true;
}

void TAudioClock::Stand(double at) {
    std::lock_guard<std::mutex> lock(mutex_);
    begin_ = end_ = at;
    latency_ = 0;
    running_ = false;
}

double TAudioClock::At(double wall) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return begin_;
    // The device plays what it holds before what it was just handed; past the end of all it
    // was handed (callbacks late) the clock waits for more.
    return std::min(end_, begin_ - latency_ + std::max(0.0, wall - wall_));
}

}  // namespace vexlo
