#pragma once
// A watermark image as read from its file: BMP by our own reader, PNG, JPEG and WebP by the
// media libraries' image decoders. Transparency travels beside the 24-bit picture.
#include <cstdint>
#include <string>
#include <vector>

#include "media/Bitmap.h"

namespace vexlo {

struct TWatermarkImage {
    TBitmap Picture;
    // Coverage per pixel, 0 (transparent) to 255, row by row without padding; empty when
    // the image is opaque.
    std::vector<uint8_t> Alpha;
};

// Throws EBitmapError naming the file and the reason when it cannot be read or decoded.
TWatermarkImage LoadWatermarkImage(const std::string& path);

}  // namespace vexlo
