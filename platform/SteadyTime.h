#pragma once
// Microseconds on the steady clock: for measuring spans, never for telling the time.
#include <chrono>
#include <cstdint>

namespace vexlo {

inline int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace vexlo
