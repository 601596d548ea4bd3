#include "media/DisplayRotation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vexlo {
namespace {

// Nearest quarter turn of an angle in degrees; -1 when it is none.
int QuarterTurn(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    for (int q : {0, 90, 180, 270, 360})
        if (std::fabs(d - q) < 1.0) return q % 360;
    return -1;
}

}  // namespace

int StreamRotation(const AVStream* st) {
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
    for (int i = 0; i < st->nb_side_data; ++i) {
        const AVPacketSideData& sd = st->side_data[i];
        if (sd.type != AV_PKT_DATA_DISPLAYMATRIX || sd.size < 9 * 4) continue;
        int32_t m[9];
        std::memcpy(m, sd.data, sizeof m);
        const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
        // A mirrored picture would need a flip as well; it is left as stored.
        if (a * d - b * c <= 0) return 0;
        const double sx = std::hypot(a, c), sy = std::hypot(b, d);
        if (sx == 0 || sy == 0) return 0;
        // The matrix turns counter-clockwise by this angle; upright needs it clockwise.
        const int q = QuarterTurn(std::atan2(b / sy, a / sx) * 180.0 / M_PI);
        return q < 0 ? 0 : q;
    }
    const AVDictionaryEntry* tag = ff::avutil.av_dict_get(st->metadata, "rotate", nullptr, 0);
    if (tag && tag->value) {
        char* end = nullptr;
        const double v = std::strtod(tag->value, &end);
        if (end != tag->value && *end == '\0') {
            const int q = QuarterTurn(v);
            return q < 0 ? 0 : q;
        }
    }
    return 0;
}

}  // namespace vexlo
