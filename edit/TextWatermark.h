#pragma once
// Text watermarks drawn with FreeType; the font name is matched by fontconfig, so any name
// (the default "MS Sans Serif" too) resolves to an installed face. Sizes are points at 96 dpi.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "edit/JobEffects.h"
#include "media/Bitmap.h"

namespace vexlo {

class EFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The em height in pixels of a font size in points, rounded as the desktop does.
int FontPixelSize(int points);

// Draws one line of UTF-8 text, without a background, with the top-left corner of its line
// box at (Left, Top); whatever runs past the frame is cut off. The rendered text is kept per
// thread (TTextWatermarkCache) for the next frame.
void DrawWatermarkText(TBitmap& bitmap, const std::string& text, const TWatermarkFont& font, int Left, int Top);

struct TTextExtent {
    int Width = 0;   // sum of the advances
    int Height = 0;  // ascent + descent of the line box
    int Ascent = 0;  // from the top of the line box to the baseline
};
TTextExtent MeasureWatermarkText(const std::string& text, const TWatermarkFont& font);

// One line of text as DrawWatermarkText draws it, placed from the top-left corner of its line
// box: the glyphs' coverage in drawing order and the underline and strike-out bands.
struct TRenderedText {
    struct TGlyph {
        int X = 0, Y = 0, Width = 0, Rows = 0;
        size_t Offset = 0;  // of its first row in Coverage, Width bytes a row
    };
    struct TBand {
        int X0 = 0, X1 = 0, Y = 0, Thickness = 0;
    };
    std::vector<TGlyph> Glyphs;
    std::vector<uint8_t> Coverage;
    std::vector<TBand> Bands;
    uint8_t Bgr[3] = {};
    TTextExtent Extent;
    TBitmapRect Bounds;  // every pixel the drawing may change (empty when none)
};

// Loads and renders the glyphs; EFontError when the font cannot be used.
TRenderedText RenderWatermarkText(const std::string& text, const TWatermarkFont& font);
void DrawRenderedText(TBitmap& bitmap, const TRenderedText& rendered, int Left, int Top);

// The text last rendered, kept while neither the text nor any setting of the font (name,
// size, colour, style) changes, so that a frame's drawing loads no glyph.
class TTextWatermarkCache {
public:
    const TRenderedText& Get(const std::string& text, const TWatermarkFont& font);
    int Renders() const { return renders_; }  // how often Get rendered

private:
    bool valid_ = false;
    std::string text_;
    TWatermarkFont font_;
    TRenderedText rendered_;
    int renders_ = 0;
};

// DrawWatermarkText's pixels relative to the top-left corner of the line box (empty when
// none); from the calling thread's cache, as DrawWatermarkText draws.
TBitmapRect WatermarkTextBounds(const std::string& text, const TWatermarkFont& font);

// The font file fontconfig picked for the font's name, weight and slant.
std::string WatermarkFontFile(const TWatermarkFont& font);

}  // namespace vexlo
