/*
 * Formats microsecond times as text: FormatPTS writes h:m:s.ms, FormatTime writes "N/A" for
 * kNoPTS, and DurationLabel rounds to whole seconds.
 */
#include "media/TimeFormat.h"

#include "platform/Text.h"

namespace vexlo {

std::string FormatPTS(int64_t t) {
    // Divisions cut toward zero, as C++ integer division does.
    long long h = t / 3600000000LL;
    long long m = (t / 60000000LL) % 60;
    long long s = (t / 1000000LL) % 60;
    // Milliseconds are truncated: 1,234,567 gives "00:00:01.234".
    long long ms = ((t % 1000000LL) * 1000) / 1000000LL;
    return Format("%.2lld:%.2lld:%.2lld.%.3lld", h, m, s, ms);
}

std::string FormatTime(int64_t t) { return t == kNoPTS ? "N/A" : FormatPTS(t); }

std::string DurationLabel(int64_t us) {
    // Rounds to the nearest second: 3,725,400,000 gives 3725 s, "1:02:05". Zero or negative gives
    // "0:00:00".
    const int64_t seconds = us > 0 ? (us + 500000) / 1000000 : 0;
    return Format("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

}  // namespace vexlo
