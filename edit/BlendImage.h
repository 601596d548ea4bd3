#pragma once
#include <cstdint>

#include "media/Bitmap.h"

namespace vexlo {

// Blends Image into Target with Image's top-left corner at (Left, Top), never scaled; what
// falls outside Target is cut. BlendStyle 1 mixes with weight Alpha/256, any other style
// multiplies (white keeps the frame, black makes it black). Coverage, when given, holds one
// byte per image pixel (row by row, no padding) that scales the image's share: 0 leaves the
// frame as it is, 255 applies the style in full.
void BlendImage(TBitmap& Target, const TBitmap& Image, int Left, int Top, int Alpha, int BlendStyle,
                const uint8_t* Coverage = nullptr);

}  // namespace vexlo
