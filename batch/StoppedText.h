#pragma once
#include <cstdint>
#include <string>

namespace vexlo {

// "Stopped at 00:00:13 of 00:01:00": where a stopped job's file ends, in whole seconds
// reached, of the length it was to have; without " of ..." when that length is unknown.
std::string StoppedText(int64_t positionUs, int64_t lengthUs);

}  // namespace vexlo
