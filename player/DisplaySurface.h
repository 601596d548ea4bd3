#pragma once
// Where the player draws. The host (a Qt widget, a test's memory surface) implements it.
// Show, Fill and Redraw are called from a player thread; GetSize from the thread that opens
// a file. Implementations copy what they are given under a short lock of their own.
#include <cstdint>

namespace vexlo {

// A finished picture: 32-bit pixels (one uint32_t 0xffRRGGBB per pixel, as QImage's RGB32),
// rows top first, to be drawn at (X, Y) of a surface of SurfaceWidth x SurfaceHeight.
struct TSurfacePicture {
    const uint8_t* Pixels = nullptr;
    int Stride = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    int SurfaceWidth = 0, SurfaceHeight = 0;
    // The picture's time in µs from the file's start; -1 for the sound's waveform.
    int64_t PTS = -1;
};

class TDisplaySurface {
public:
    virtual ~TDisplaySurface() = default;
    // The size of the drawing area; the player's screen size when none is set.
    virtual void GetSize(int& AWidth, int& AHeight) = 0;
    // Copies the picture; the pixels are valid only during the call.
    virtual void Show(const TSurfacePicture& APicture) = 0;
    // Paints the whole surface (SurfaceWidth x SurfaceHeight) in one colour, 0xRRGGBB.
    virtual void Fill(uint32_t AColor, int ASurfaceWidth, int ASurfaceHeight) = 0;
    // Draws again what it holds (an expose while nothing new is due).
    virtual void Redraw() = 0;
};

}  // namespace vexlo
