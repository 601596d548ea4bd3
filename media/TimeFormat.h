#pragma once
#include <cstdint>
#include <string>

namespace vexlo {

// The "no value" timestamp.
constexpr int64_t kNoPTS = INT64_MIN;

// t microseconds as "HH:MM:SS.mmm"; hours are not wrapped at 24.
std::string FormatPTS(int64_t t);
// As FormatPTS, but "N/A" for kNoPTS: the engine's own time text.
std::string FormatTime(int64_t t);
// "1:02:05": a duration or position rounded to whole seconds, hours not padded; 0:00:00
// for negative values.
std::string DurationLabel(int64_t us);

}  // namespace vexlo
