/*
 * Turns probe values into the short texts of the file information window. Each function works
 * alone on plain numbers or on the probe's info text, and none keeps state between calls.
 */
#include "probe/FileInfoTexts.h"

#include <cmath>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo {

std::string ShortSourceName(const std::string& path) { return ShortPath(path, 45, 40); }

std::string DurationText(int64_t microseconds) {
    // Whole seconds come first, then the remainder truncated to milliseconds, so 65432999 us gives
    // "65.432 Second".
    return Format("%d.%.3d Second", static_cast<int>(microseconds / 1000000),
                  static_cast<int>(microseconds % 1000000 / 1000));
}

std::string AudioFormatFromInfoText(const std::string& infoText) {
    const std::string key = "Audio:";
    auto at = infoText.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (at < infoText.size() && infoText[at] == ' ') ++at;
    // The codec text stops at the first comma or line break after "Audio:". With neither, it runs
    // to the end of the text.
    const auto end = infoText.find_first_of(",\r\n", at);
    return infoText.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string ResolutionText(int width, int height, int rotation) {
    std::string text = Format("%dx%d", width, height);
    if (rotation > 0) text += Format(" (rotated %d\u00b0)", rotation);
    return text;
}

std::string FrameRateText(int num, int den) {
    if (num <= 0 || den <= 0) return {};
    if (num % den == 0) return std::to_string(num / den);
    // A rate that is not a whole number gets three decimals, then loses its trailing zeros:
    // 30000/1001 formats as "29.970" and becomes "29.97". An exact quotient such as 50/2 takes the
    // integer path and gives "25".
    std::string text = Format("%.3f", static_cast<double>(num) / den);
    while (text.back() == '0') text.pop_back();
    return text;
}

std::string TotalFramesText(int64_t microseconds, int num, int den) {
    if (microseconds <= 0 || num <= 0 || den <= 0) return {};
    // Frames are seconds x num / den, rounded to the nearest whole frame: 10 s at 30000/1001 is
    // 299.7, shown as "300".
    return std::to_string(std::llround(static_cast<double>(microseconds) * num / den / 1e6));
}

}  // namespace vexlo
