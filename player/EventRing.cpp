/*
 * Implements the ring under one mutex: Post overwrites the newest entry when it has the same kind,
 * else appends and drops the oldest when full; Take blocks on the condition variable until an
 * entry exists.
 */
#include "player/EventRing.h"

namespace vexlo {

void TEventRing::Post(const TEntry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With write_ at 0 the newest entry is in slot 9.
        int newest = (write_ + kSlots - 1) % kSlots;
        if (write_ != read_ && slots_[newest].Kind == entry.Kind) {
            slots_[newest] = entry;
        } else {
            slots_[write_] = entry;
            write_ = (write_ + 1) % kSlots;
            if (write_ == read_) read_ = (read_ + 1) % kSlots;
        }
    }
    pending_.notify_all();
}

TEventRing::TEntry TEventRing::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.wait(lock, [&] { return read_ != write_; });
    TEntry e = slots_[read_];
    read_ = (read_ + 1) % kSlots;
    return e;
}

void TEventRing::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    read_ = write_ = 0;
}

}  // namespace vexlo
