#pragma once
// What the formats for today's phones, sharing and the web need beyond their ten boxes,
// named by the format file's Format keyword: the frame size as a bound, the pictures and
// sound players take, the index at the front of MP4 and M4A files, and the share format's
// size limit.
#include <string>

namespace vexlo {

struct TDeliveryTarget {
    // The frame size is the largest the picture gets: never upscaled, shape kept, turned
    // for a portrait source.
    bool FitInside = false;
    bool FastStart = false;  // "movflags=+faststart"
    bool Yuv420 = false;     // 8-bit 4:2:0 pictures
    int MaxFrameRate = 0;    // 0: the source's or the chosen rate, whatever it is
    const char* VideoTag = "";
    // The video bit-rate box holds the file's size in MB; the rate comes from it, in two passes.
    bool SizeLimit = false;
};

// The target of a lower-cased Format keyword; nullptr for the classic formats.
const TDeliveryTarget* DeliveryTargetOf(const std::string& keyword);

// Encoder options (name=value lines) a delivery target gives a video encoder: today's
// H.264 features rather than the classic converter's, and speed settings that suit a
// desktop for the slower encoders. Empty for other encoders.
std::string DeliveryEncoderOptions(const std::string& videoCodec);

// 1 MB of a size limit, in bytes.
inline constexpr long long kBytesPerMB = 1000000;

// The video bit rate (bit/s) that fills `megabytes` with `durationUs` of video and sound at
// `audioBitRate`, leaving room for the container and the encoder's deviation; 0 when it
// cannot be known (no duration, or no room for any picture).
int SizeLimitVideoBitRate(int megabytes, long long durationUs, int audioBitRate);

}  // namespace vexlo
