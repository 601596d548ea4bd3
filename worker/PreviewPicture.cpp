/*
 * Shrinks a 3-byte-per-pixel bitmap by box averaging. The target size is chosen so that the whole
 * picture fits and keeps its shape. Each output pixel then sums the block of source pixels it maps
 * onto and stores the rounded mean. Empty input or target gives an empty bitmap.
 */
#include "worker/PreviewPicture.h"

#include <algorithm>
#include <cstdint>

namespace vexlo {

TBitmap ShrinkToFit(const TBitmap& source, int width, int height) {
    const int sw = source.Width(), sh = source.Height();
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return TBitmap();
    if (sw <= width && sh <= height) return source;
    // The larger of the two reductions decides, so both sides fit.
    int tw = width, th = height;
    // Cross-multiplying compares the two shapes without division. For 1280x720 into 389x210,
    // 268800 is not above 280080, so the height decides and the width is 1280 * 210 / 720 = 373.
    if (static_cast<int64_t>(sw) * height > static_cast<int64_t>(sh) * width)
        th = std::max<int>(1, static_cast<int>(static_cast<int64_t>(sh) * width / sw));
    else
        tw = std::max<int>(1, static_cast<int>(static_cast<int64_t>(sw) * height / sh));
    TBitmap out(tw, th);
    for (int y = 0; y < th; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * sh / th);
        // Source rows [y0, y1) feed output row y, and the max keeps at least one row in each
        // block.
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * sh / th));
        uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < tw; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * sw / tw);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * sw / tw));
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* s = source.ScanLine(sy) + x0 * 3;
                for (int sx = x0; sx < x1; ++sx, s += 3) sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
            }
            const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            // Adding n / 2 before dividing rounds to the nearest value: a 100/200 checkerboard
            // gives 150.
            for (int c = 0; c < 3; ++c) d[x * 3 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace vexlo
