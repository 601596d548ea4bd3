/*
 * Renders one line of UTF-8 text with FreeType into a reusable record of glyph coverage and blends
 * that record into BGR bitmaps. A process-wide FontCache resolves a font's name, bold and italic
 * through fontconfig to a FreeType face, and its single mutex is held across every lookup and
 * layout. RenderWatermarkText lays the glyphs out, copies their coverage, adds underline and
 * strike-out bands and collects the bounding box; DrawRenderedText then blends that record at any
 * offset. A thread_local TTextWatermarkCache keeps the last result, so measuring, bounding and
 * drawing unchanged text render it once per thread.
 */
#include "edit/TextWatermark.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/Text.h"

namespace vexlo {
namespace {

// Each malformed lead byte, truncated sequence, bad continuation byte or value above U+10FFFF
// yields one U+FFFD and skips only that one byte, so decoding resumes at the very next byte.
std::vector<char32_t> DecodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2
        // and 11110xxx gives 3, while a stray continuation byte or a byte from 0xF8 up gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The whole sequence must fit in the string: a lone 0xC3 at the end fails here, while 0xC3
        // 0xA9 decodes to 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Four-byte leads from 0xF5 to 0xF7 can build values past the Unicode range.
        if (cp > 0x10FFFF) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The two flags tell LayOut to make the missing bold or italic style itself from the outline.
struct LoadedFace {
    FT_Face face = nullptr;
    std::string file;
    bool emboldenItself = false;  // the matched face is lighter than asked for
    bool slantItself = false;     // the matched face is upright where italic was asked for
};

// FreeType faces are not safe to share between threads, and the hooks of several threads
// may draw text: one lock covers the library, the face cache and every drawing.
class FontCache {
public:
    static FontCache& Instance() {
        static FontCache cache;
        return cache;
    }
    // Face does no locking of its own: callers hold this lock across Face and every use of the
    // face it returns.
    std::mutex& Lock() { return mutex_; }

    // Size and colour are not part of the key because LayOut sets the size on each call. When Open
    // throws, nothing is stored, so the next request tries again. The returned reference stays
    // valid because std::map nodes do not move.
    LoadedFace& Face(const TWatermarkFont& font) {
        auto key = std::make_tuple(font.Name, font.Bold, font.Italic);
        auto it = faces_.find(key);
        if (it != faces_.end()) return it->second;
        LoadedFace loaded = Open(font);
        return faces_.emplace(key, loaded).first->second;
    }

    ~FontCache() {
        for (auto& [key, f] : faces_) FT_Done_Face(f.face);
        if (library_) FT_Done_FreeType(library_);
    }

private:
    // A failed initialisation leaves library_ null, and the error only surfaces as an EFontError
    // on the first Open.
    FontCache() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }

    LoadedFace Open(const TWatermarkFont& font) {
        if (!library_) throw EFontError("Cannot initialize the font library");
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) throw EFontError("Cannot initialize the font library");
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, font.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, font.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Only scalable outline fonts can match, because LayOut renders at any pixel size and
        // skips embedded bitmaps.
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        LoadedFace loaded;
        FcChar8* file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            loaded.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        }
        if (match) FcPatternDestroy(match);
        if (loaded.file.empty() || FT_New_Face(library_, loaded.file.c_str(), index, &loaded.face) != 0)
            throw EFontError(Format("Cannot load font \"%s\"", font.Name.c_str()));
        // A bold request that fontconfig met with a face lighter than demibold, such as a regular
        // face, is emboldened by FreeType instead.
        loaded.emboldenItself = font.Bold && weight < FC_WEIGHT_DEMIBOLD;
        loaded.slantItself = font.Italic && slant == FC_SLANT_ROMAN;
        return loaded;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::map<std::tuple<std::string, bool, bool>, LoadedFace> faces_;
};

// 26.6 fixed point holds 64 units per pixel: 90 units give Ceil26 (153 >> 6) = 2 and Round26 (122
// >> 6) = 1.
inline int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
inline int Round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// Lays out one line and hands every rendered glyph to draw(slot, x, y of its top-left).
// Returns the line's extent.
template <class DrawGlyph>
TTextExtent LayOut(LoadedFace& lf, const std::string& text, int pixelSize, DrawGlyph draw) {
    FT_Face face = lf.face;
    // The size is set on every call because one cached face serves every size.
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        throw EFontError(Format("Cannot size font to %d pixels", pixelSize));
    // Ascent and descent are rounded up so that the line box holds the whole ascender and
    // descender.
    const int ascent = Ceil26(face->size->metrics.ascender);
    const int descent = Ceil26(-face->size->metrics.descender);
    FT_Pos pen = 0;  // 26.6
    FT_UInt previous = 0;
    // The pen stays in 26.6 units and is rounded only when a glyph is placed, so fractional
    // advances do not add up to rounding drift.
    for (char32_t cp : DecodeUtf8(text)) {
        const FT_UInt glyph = FT_Get_Char_Index(face, cp);
        // A pair is kerned only when both glyphs exist in the face. An unmapped character loads
        // glyph 0 and resets previous, so it is never kerned with its neighbour.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
        }
        previous = glyph;
        // A glyph that fails to load or render is skipped without moving the pen.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        // Both synthetic styles change the outline, so they must come before FT_Render_Glyph turns
        // it into a bitmap.
        if (lf.slantItself) FT_GlyphSlot_Oblique(face->glyph);
        if (lf.emboldenItself) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        // Rows are measured from the top of the line box: with an ascent of 20 and a bitmap_top of
        // 15, the glyph's first row is row 5.
        draw(slot, Round26(pen) + slot->bitmap_left, ascent - slot->bitmap_top);
        pen += slot->advance.x;
    }
    return {Round26(pen), ascent + descent, ascent};
}

// Coverage-weighted mix of the colour into one pixel, skipping pixels outside the frame.
inline void Mix(TBitmap& bitmap, int64_t x, int64_t y, const uint8_t bgr[3], unsigned coverage) {
    // Coverage 255 replaces the pixel and 0 leaves it unchanged; the +127 rounds the division, so
    // black mixed with 255 at coverage 128 gives (32640 + 127) / 255 = 128.
    if (coverage == 0 || x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) return;
    uint8_t* p = bitmap.ScanLine(static_cast<int>(y)) + x * 3;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * (255 - coverage) + bgr[c] * coverage + 127) / 255);
}

// Columns are clamped to the frame here, and rows that fall outside it are dropped by Mix; x1 is
// exclusive.
void FillBand(TBitmap& bitmap, int64_t x0, int64_t x1, int64_t y0, int thickness, const uint8_t bgr[3]) {
    const int64_t left = std::max<int64_t>(x0, 0), right = std::min<int64_t>(x1, bitmap.Width());
    for (int64_t y = y0; y < y0 + thickness; ++y)
        for (int64_t x = left; x < right; ++x) Mix(bitmap, x, y, bgr, 255);
}

}  // namespace

// The size in points is converted to pixels at 96 dpi, rounded half up: 12 pt gives 1188 / 72 = 16
// and 10 pt gives 996 / 72 = 13. The sign is ignored, and the result is clamped to 1..2048, so 0
// pt becomes 1 pixel.
int FontPixelSize(int points) {
    const int64_t p = std::abs(static_cast<int64_t>(points));
    return static_cast<int>(std::clamp<int64_t>((p * 96 + 36) / 72, 1, 2048));
}

std::string WatermarkFontFile(const TWatermarkFont& font) {
    auto& cache = FontCache::Instance();
    std::lock_guard lock(cache.Lock());
    // This opens the face on first use, so it can throw EFontError.
    return cache.Face(font).file;
}

namespace {

TTextWatermarkCache& ThreadTextCache() {
    // Each thread has its own cache, so Get needs no lock; the font lock is taken only when a
    // render is actually needed.
    thread_local TTextWatermarkCache cache;
    return cache;
}

}  // namespace

TRenderedText RenderWatermarkText(const std::string& text, const TWatermarkFont& font) {
    TRenderedText out;
    out.Bgr[0] = ColorBlue(font.Color), out.Bgr[1] = ColorGreen(font.Color), out.Bgr[2] = ColorRed(font.Color);
    auto& cache = FontCache::Instance();
    std::lock_guard lock(cache.Lock());
    LoadedFace& lf = cache.Face(font);
    const int pixelSize = FontPixelSize(font.Size);
    // grow merges each non-empty rectangle into Bounds, and the first such rectangle replaces
    // Bounds outright. Empty glyph bitmaps such as spaces are ignored. The int64_t arguments keep
    // gx + Width from overflowing.
    auto grow = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (x1 <= x0 || y1 <= y0) return;
        TBitmapRect& b = out.Bounds;
        const bool first = b.Empty();
        b.Left = static_cast<int>(first ? x0 : std::min<int64_t>(b.Left, x0));
        b.Top = static_cast<int>(first ? y0 : std::min<int64_t>(b.Top, y0));
        b.Right = static_cast<int>(first ? x1 : std::max<int64_t>(b.Right, x1));
        b.Bottom = static_cast<int>(first ? y1 : std::max<int64_t>(b.Bottom, y1));
    };
    out.Extent = LayOut(lf, text, pixelSize, [&](FT_GlyphSlot slot, int gx, int gy) {
        const FT_Bitmap& g = slot->bitmap;
        TRenderedText::TGlyph glyph;
        glyph.X = gx, glyph.Y = gy;
        glyph.Width = static_cast<int>(g.width), glyph.Rows = static_cast<int>(g.rows);
        // The offset is taken before appending. Rows are copied without the pitch padding, so each
        // row is exactly Width bytes, as DrawRenderedText reads them.
        glyph.Offset = out.Coverage.size();
        for (unsigned row = 0; row < g.rows; ++row) {
            const unsigned char* src = g.buffer + static_cast<int64_t>(row) * g.pitch;
            out.Coverage.insert(out.Coverage.end(), src, src + g.width);
        }
        out.Glyphs.push_back(glyph);
        grow(gx, gy, int64_t{gx} + glyph.Width, int64_t{gy} + glyph.Rows);
    });
    if (!font.Underline && !font.StrikeOut) return out;

    FT_Face face = lf.face;
    // FT_MulFix with y_scale turns font units into 26.6 pixels at the size just set by LayOut.
    const FT_Fixed yScale = face->size->metrics.y_scale;
    auto band = [&](int y, int thickness) {
        out.Bands.push_back({0, out.Extent.Width, y, thickness});
        grow(0, y, out.Extent.Width, int64_t{y} + thickness);
    };
    if (font.Underline) {
        // underline_position is negative below the baseline, so negating it gives the distance
        // down from the baseline, and the band is centred on that line: with an ascent of 20, 2
        // below and a thickness of 1, the band starts at y = 22.
        const int thickness = std::max(1, Round26(FT_MulFix(face->underline_thickness, yScale)));
        const int below = std::max(1, Round26(FT_MulFix(-face->underline_position, yScale)));
        band(out.Extent.Ascent + below - thickness / 2, thickness);
    }
    if (font.StrikeOut) {
        // Without an OS/2 table or a strike-out size, the band's size is derived from the pixel
        // size instead: 16 px gives a thickness of 1, 4 pixels above the baseline.
        int thickness = std::max(1, pixelSize / 14), above = pixelSize / 4;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->yStrikeoutSize > 0) {
            thickness = std::max(1, Round26(FT_MulFix(os2->yStrikeoutSize, yScale)));
            above = Round26(FT_MulFix(os2->yStrikeoutPosition, yScale));
        }
        band(out.Extent.Ascent - above, thickness);
    }
    return out;
}

// Rows are clipped here and columns in Mix; the int64_t arithmetic keeps Left + X from overflowing
// for any offset.
void DrawRenderedText(TBitmap& bitmap, const TRenderedText& rendered, int Left, int Top) {
    if (bitmap.Empty()) return;
    const uint8_t* bgr = rendered.Bgr;
    for (const auto& g : rendered.Glyphs)
        for (int row = 0; row < g.Rows; ++row) {
            const int64_t y = static_cast<int64_t>(Top) + g.Y + row;
            if (y < 0 || y >= bitmap.Height()) continue;
            const uint8_t* src = rendered.Coverage.data() + g.Offset + static_cast<size_t>(row) * g.Width;
            for (int col = 0; col < g.Width; ++col)
                Mix(bitmap, static_cast<int64_t>(Left) + g.X + col, y, bgr, src[col]);
        }
    for (const auto& b : rendered.Bands)
        FillBand(bitmap, static_cast<int64_t>(Left) + b.X0, static_cast<int64_t>(Left) + b.X1,
                 static_cast<int64_t>(Top) + b.Y, b.Thickness, bgr);
}

const TRenderedText& TTextWatermarkCache::Get(const std::string& text, const TWatermarkFont& font) {
    // The font is compared in full, so a change of colour or style renders again, just like a
    // change of name or size.
    if (valid_ && text == text_ && font == font_) return rendered_;
    // valid_ is cleared before rendering, so if RenderWatermarkText throws, no later call is
    // served the old result. renders_ counts only renders that succeed.
    valid_ = false;
    rendered_ = RenderWatermarkText(text, font);
    text_ = text;
    font_ = font;
    valid_ = true;
    ++renders_;
    return rendered_;
}

TTextExtent MeasureWatermarkText(const std::string& text, const TWatermarkFont& font) {
    return ThreadTextCache().Get(text, font).Extent;
}

TBitmapRect WatermarkTextBounds(const std::string& text, const TWatermarkFont& font) {
    // Empty text returns empty bounds without touching the cache; MeasureWatermarkText, by
    // contrast, still goes through Get.
    if (text.empty()) return {};
    return ThreadTextCache().Get(text, font).Bounds;
}

void DrawWatermarkText(TBitmap& bitmap, const std::string& text, const TWatermarkFont& font, int Left, int Top) {
    if (text.empty() || bitmap.Empty()) return;
    DrawRenderedText(bitmap, ThreadTextCache().Get(text, font), Left, Top);
}

}  // namespace vexlo
