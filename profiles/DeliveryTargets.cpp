#include "profiles/DeliveryTargets.h"

#include <algorithm>
#include <climits>

namespace vexlo {

const TDeliveryTarget* DeliveryTargetOf(const std::string& keyword) {
    static const struct {
        const char* keyword;
        TDeliveryTarget target;
    } targets[] = {
        {"phone", {.FitInside = true, .FastStart = true, .Yuv420 = true, .MaxFrameRate = 60}},
        {"hevc", {.FitInside = true, .FastStart = true, .Yuv420 = true, .MaxFrameRate = 60, .VideoTag = "hvc1"}},
        {"webm", {.FitInside = true, .Yuv420 = true}},
        {"share", {.FitInside = true, .FastStart = true, .Yuv420 = true, .MaxFrameRate = 60, .SizeLimit = true}},
        {"m4a", {.FastStart = true}},
    };
    for (const auto& t : targets)
        if (keyword == t.keyword) return &t.target;
    return nullptr;
}

std::string DeliveryEncoderOptions(const std::string& videoCodec) {
    // The classic converter's libx264 defaults leave B-frames and the 8x8 transform off.
    if (videoCodec == "libx264") return "bf=3\n8x8dct=1\nweightb=1\nmixed-refs=1\nb-pyramid=normal\nweightp=2";
    if (videoCodec == "libx265") return "preset=fast";
    // libvpx's own default is its slowest setting.
    if (videoCodec == "libvpx-vp9") return "deadline=good\ncpu-used=4\nrow-mt=1";
    if (videoCodec == "libsvtav1") return "preset=8";
    return {};
}

int SizeLimitVideoBitRate(int megabytes, long long durationUs, int audioBitRate) {
    if (megabytes <= 0 || durationUs <= 0) return 0;
    const double seconds = durationUs / 1e6;
    // Aim a little below the limit: the encoder lands near its average, not on it (a short
    // clip's a few percent above), and the container adds its headers and index (about
    // 1 kB a second of sound and pictures).
    constexpr double kFill = 0.975;
    constexpr double kContainerBitsPerSecond = 8000;
    const double bits = megabytes * double(kBytesPerMB) * 8 * kFill - 8000 * 8;
    const double video = bits / seconds - std::max(0, audioBitRate) - kContainerBitsPerSecond;
    if (video < 1000) return 0;
    return static_cast<int>(std::min<double>(video, INT_MAX));
}

}  // namespace vexlo
