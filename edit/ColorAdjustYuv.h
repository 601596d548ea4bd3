#pragma once
// The picture adjustments straight on planar 8-bit YUV pictures: each pixel through RGB (BT.601
// coefficients, nearest chroma sample), the adjustment's table and back in one pass, with the
// chroma of a block from the average of its adjusted pixels. Within 1 of taking the picture to
// 24-bit RGB with YuvToBgr, adjusting that and converting it back exactly.
#include <cstdint>

#include "edit/ColorAdjust.h"

namespace vexlo {

class TRowBands;

struct TYuvPlanes {
    uint8_t* Data[3] = {};
    int Linesize[3] = {};
    int Width = 0, Height = 0;
    int ChromaShiftX = 0, ChromaShiftY = 0;  // log2 of the chroma block's width and height
    bool FullRange = false;                  // 0..255 (JPEG) rather than 16..235 / 16..240
    // Where the pixels are read from when not Data itself (Data then needs to hold nothing).
    const uint8_t* Source[3] = {};
    int SourceLinesize[3] = {};
};

// Planes this pass takes: three of them, blocks of at most 4 x 2 pixels, a size that fits.
bool AdjustablePlanes(const TYuvPlanes& Planes);

// Adjusts the planes in place, or from Source into them; Bands (when given) splits the rows across its threads, with
// a result identical to a single thread's.
void ApplyColorAdjustTable(const TYuvPlanes& Planes, const TColorAdjustTable& Table, TRowBands* Bands = nullptr);

// Whether the pass may use the processor's byte permutes where it has them (the default);
// false keeps it to its portable loops, for tests of those on any machine.
void AllowBytePermutes(bool Allowed);

// The pass's own conversion of one pixel to {b, g, r}, for its tests and for the reference.
void YuvToBgr(uint8_t Y, uint8_t U, uint8_t V, bool FullRange, uint8_t* Bgr);

}  // namespace vexlo
