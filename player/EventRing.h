#pragma once
// The ten-slot ring between the pipeline and the event thread. A burst of entries of one
// kind collapses into its newest; a full ring drops its oldest entry.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "player/PlayerTypes.h"

namespace vexlo {

class TEventRing {
public:
    enum TKind { ekPosition = 1, ekState = 2, ekEnd = 3 };
    struct TEntry {
        int Kind = 0;
        TPlayState State = psPlay;
        int64_t PTS = 0;
    };
    static constexpr int kSlots = 10;

    void Post(const TEntry& entry);
    // Waits for an entry and takes it.
    TEntry Take();
    void Clear();

private:
    std::mutex mutex_;
    std::condition_variable pending_;
    TEntry slots_[kSlots];
    int read_ = 0, write_ = 0;  // write_ == read_: empty
};

}  // namespace vexlo
