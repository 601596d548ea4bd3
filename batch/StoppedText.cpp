/*
 * Formats where a stopped job ended as hours, minutes and whole seconds, followed by its planned
 * length when that is known.
 */
#include "batch/StoppedText.h"

#include <algorithm>

#include "platform/Text.h"

namespace vexlo {
namespace {

std::string WholeSeconds(int64_t us) {
    // Negative values read as 0 and fractions are dropped, so 13 999 999 µs gives "00:00:13".
    // Hours do not wrap.
    const int64_t s = std::max<int64_t>(0, us) / 1000000;
    return Format("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
}

}  // namespace

std::string StoppedText(int64_t positionUs, int64_t lengthUs) {
    std::string text = "Stopped at " + WholeSeconds(positionUs);
    if (lengthUs > 0) text += " of " + WholeSeconds(lengthUs);
    return text;
}

}  // namespace vexlo
