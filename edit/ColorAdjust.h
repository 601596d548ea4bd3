#pragma once
// Picture adjustments on a 24-bit frame, in place. Tables are rebuilt on every call, and
// every table index is clamped, so any setting value is safe.
#include <cstdint>
#include <vector>

#include "media/Bitmap.h"

namespace vexlo {

// Brightness and Saturation are gains in 1/256 steps (256 leaves the picture alone);
// Contrast spreads the tones around 170 (-100 flattens everything to 170).
void ApplyColorAdjust(TBitmap& bitmap, int Brightness, int Contrast, int Saturation);

// Exponential lightening (positive) or darkening (negative); 0 and 255 never move.
void ApplyExposure(TBitmap& bitmap, float Exposure);

// Both of the above in one pass over the frame, with the same result as calling them in turn.
void ApplyColorAdjustAndExposure(TBitmap& bitmap, int Brightness, int Contrast, int Saturation, float Exposure);

// The adjustment of one pixel as a table, for passes over pictures in other layouts: a
// channel value c of a pixel whose channel average (sum div 3) is a becomes at[a][c].
// AverageFree says every row is the same (no saturation change), so at[0] alone will do.
struct TColorAdjustTable {
    uint8_t at[256][256];
    bool AverageFree = false;
    // With AverageFree: at[0] for two bytes at once (the high byte's result in the high byte).
    std::vector<uint16_t> Pairs;
    // The colour step's saturation when it lies in 0..512, else -1: then at[a][c] is
    // at[j][j] for j = a - S(a) + S(c) limited to 0..255, with S(v) = (v + 1) * Saturation div 256.
    int Saturation = -1;
};

// The table of ApplyColorAdjust (when Colour) followed by ApplyExposure (when Exposure is not
// 0); both off gives the identity.
void MakeColorAdjustTable(TColorAdjustTable& table, bool Colour, int Brightness, int Contrast, int Saturation,
                          float Exposure);

}  // namespace vexlo
