/*
 * Tests of text watermark drawing: the rule from points to pixels, the lookup of font files by
 * name, where the text lands and in what colour, the bold, italic, underline and strike-out
 * styles, cutting at the frame edges, odd strings, a comparison with a stored picture and the
 * caches of rendered text. Changed finds the box of non-white pixels that drawing on a White
 * picture left. SolidRows finds rows that are unbroken across the text's width, which only
 * underline or strike-out produce. MeasureWatermarkText gives the extent and ascent against which
 * positions are checked. The results depend on the fonts installed, since the lookup must find
 * DejaVu Sans Mono.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "PictureHelpers.h"
#include "edit/BmpFile.h"
#include "edit/TextWatermark.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Bounding box of the pixels that differ from a white background; empty when none do.
struct Box {
    // The box starts inverted so that the first changed pixel sets all four edges. x1 stays -1
    // when nothing changed, which is what Empty tests.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < 0; }
    // The number of changed pixels, used to compare how much ink two styles put down.
    int Count = 0;
};

Box Changed(const TBitmap& b) {
    Box box;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = Pixel(b, x, y);
            // Only pure white counts as background, so anti-aliased edges count as changed.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            ++box.Count;
        }
    return box;
}

TBitmap White(int w = 120, int h = 30) { return SolidPicture(w, h, 255, 255, 255); }

// Rows whose pixels are all (nearly) the text colour across the text's width: lines, not glyphs.
std::vector<int> SolidRows(const TBitmap& b, int x0, int x1) {
    std::vector<int> rows;
    for (int y = 0; y < b.Height(); ++y) {
        bool solid = true;
        // A row passes only if every pixel from x0 to x1 has green under 40. Gaps between glyphs
        // break ordinary text rows, and white has green 255.
        for (int x = x0; x < x1 && solid; ++x) solid = Pixel(b, x, y)[1] < 40;
        if (solid) rows.push_back(y);
    }
    return rows;
}

}  // namespace

TEST(TextWatermark, PointsArePixelsAt96Dpi) {
    // 12 pt gives 16 px (12*96/72) and 72 pt gives 96 px. 8 pt (10.67) rounds to 11 and 10 pt
    // (13.33) to 13. 0 gives at least 1, -8 acts as 8, and 100000 is capped at 2048.
    const int cases[][2] = {{8, 11}, {10, 13}, {12, 16}, {72, 96}, {0, 1}, {-8, 11}, {100000, 2048}};
    for (const auto& c : cases) EXPECT_EQ(FontPixelSize(c[0]), c[1]) << c[0];
}

TEST(TextWatermark, FontNamesResolveToInstalledFaces) {
    TWatermarkFont font;  // "MS Sans Serif" is not installed; fontconfig finds its best match
    const std::string regular = WatermarkFontFile(font);
    EXPECT_TRUE(std::filesystem::exists(regular)) << regular;
    font.Bold = true;
    const std::string bold = WatermarkFontFile(font);
    EXPECT_TRUE(std::filesystem::exists(bold));
    // Bold must resolve to a different file than the regular face.
    EXPECT_NE(bold, regular);
    font.Name = "DejaVu Sans Mono";
    font.Bold = false;
    // A face that is installed resolves to its own file, checked by a substring of the returned
    // path.
    EXPECT_NE(WatermarkFontFile(font).find("DejaVuSansMono"), std::string::npos);
}

TEST(TextWatermark, DrawsInsideItsLineBoxInItsColour) {
    TWatermarkFont font;
    font.Color = RGBColor(255, 0, 0);
    TBitmap b = White();
    DrawWatermarkText(b, "Vexlo", font, 10, 5);
    const TTextExtent extent = MeasureWatermarkText("Vexlo", font);
    const Box box = Changed(b);
    ASSERT_FALSE(box.Empty());
    EXPECT_GE(box.x0, 10);
    EXPECT_GE(box.y0, 5);
    // One pixel of slack past the measured width is allowed to the right. Below, the text must
    // stay strictly inside the line height.
    EXPECT_LE(box.x1, 10 + extent.Width + 1);
    EXPECT_LT(box.y1, 5 + extent.Height);
    EXPECT_GT(extent.Width, 20);
    // The text colour is pure red, so at any coverage over white the red channel stays 255 while
    // blue and green fall by the same amount.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = Pixel(b, x, y);
            ASSERT_EQ(p[2], 255) << "red stays full on white";
            ASSERT_EQ(p[0], p[1]) << "blue and green fall together";
        }
}

TEST(TextWatermark, StylesChangeTheDrawing) {
    TWatermarkFont plain;
    TBitmap regular = White();
    DrawWatermarkText(regular, "Watermark", plain, 2, 2);
    const TTextExtent extent = MeasureWatermarkText("Watermark", plain);

    // Copies the plain font, applies one change and draws the same word at 2,2 on a fresh white
    // picture.
    auto drawn = [&](void (*set)(TWatermarkFont&)) {
        TWatermarkFont f = plain;
        set(f);
        TBitmap b = White();
        DrawWatermarkText(b, "Watermark", f, 2, 2);
        return b;
    };
    const TBitmap bold = drawn([](TWatermarkFont& f) { f.Bold = true; });
    EXPECT_GT(Changed(bold).Count, Changed(regular).Count);
    const TBitmap italic = drawn([](TWatermarkFont& f) { f.Italic = true; });
    EXPECT_FALSE(SamePixels(italic, regular));

    const TBitmap underline = drawn([](TWatermarkFont& f) { f.Underline = true; });
    const TBitmap strike = drawn([](TWatermarkFont& f) { f.StrikeOut = true; });
    // Ordinary text produces no solid rows, so any found in the styled versions come from the
    // lines.
    EXPECT_TRUE(SolidRows(regular, 2, 2 + extent.Width).empty());
    const auto under = SolidRows(underline, 2, 2 + extent.Width);
    const auto through = SolidRows(strike, 2, 2 + extent.Width);
    ASSERT_FALSE(under.empty());
    ASSERT_FALSE(through.empty());
    // The baseline row in picture coordinates is the top offset 2 plus the measured ascent.
    const int baseline = 2 + extent.Ascent;
    EXPECT_GE(under.front(), baseline) << "underline below the baseline";
    EXPECT_LT(through.back(), baseline) << "strike-out above it";
    EXPECT_GT(through.front(), 2 + extent.Ascent / 3) << "strike-out through the lower part of the capitals";
}

TEST(TextWatermark, TextPastTheFrameIsCut) {
    TWatermarkFont font;
    font.Size = 20;
    const TTextExtent extent = MeasureWatermarkText("Cut Text", font);
    // Here the picture is 60x20. A corner exactly at the width or the height draws nothing,
    // INT32_MAX and INT32_MIN positions must not wrap into view, and text shifted by half its
    // extent keeps its other half visible.
    struct Case {
        const char* what;
        int left, top;
        bool visible;
    } cases[] = {
        {"corner on the right edge", 60, 0, false},
        {"corner on the bottom edge", 0, 20, false},
        {"far outside", INT32_MAX, INT32_MAX, false},
        {"far before", INT32_MIN, INT32_MIN, false},
        {"running off the right", 50, 0, true},
        {"running off the bottom", 0, 12, true},
        {"starting left of the frame", -extent.Width / 2, 0, true},
        {"starting above the frame", 0, -extent.Height / 2, true},
    };
    for (const auto& k : cases) {
        TBitmap b = White(60, 20);
        DrawWatermarkText(b, "Cut Text", font, k.left, k.top);
        EXPECT_EQ(!Changed(b).Empty(), k.visible) << k.what;
    }
}

TEST(TextWatermark, OddTextIsSafe) {
    TBitmap b = White();
    // The strings are empty, invalid UTF-8, control characters, non-ASCII and one of 2000
    // characters, and the last call draws on a bitmap with no size. The test only requires that
    // none of these throws.
    const std::string texts[] = {"", "\xff\xfe broken UTF-8 \xe2\x82", "tab\tand\nnewline", "Grüße €",
                                 std::string(2000, 'W')};
    for (const auto& t : texts) EXPECT_NO_THROW(DrawWatermarkText(b, t, TWatermarkFont{}, 0, 0));
    TBitmap empty;
    EXPECT_NO_THROW(DrawWatermarkText(empty, "x", TWatermarkFont{}, 0, 0));
}

// A rendered block of lines against a stored picture. Set VEXLO_UPDATE_GOLDEN=1 to rewrite it
// after a deliberate change, and look at the new picture before committing it.
TEST(TextWatermark, MatchesGoldenPicture) {
    // The background is not white, so the anti-aliasing against a coloured ground is part of the
    // stored picture.
    TBitmap b = SolidPicture(220, 64, 200, 230, 240);
    TWatermarkFont f;
    DrawWatermarkText(b, "Vexlo Mobile 0123 (MS Sans Serif)", f, 3, 1);
    f.Bold = true, f.Underline = true, f.Color = RGBColor(200, 20, 20);
    DrawWatermarkText(b, "Bold underline", f, 3, 16);
    f.Bold = false, f.Underline = false, f.StrikeOut = true, f.Size = 12, f.Color = RGBColor(0, 0, 160);
    DrawWatermarkText(b, "Struck 12 pt", f, 100, 30);
    f.StrikeOut = false, f.Size = 10, f.Color = RGBColor(0, 120, 0);
    DrawWatermarkText(b, "cut at the edge", f, 150, 48);

    const std::string golden = std::string(VEXLO_TESTS_DIR) + "/edit/golden/TextLines.bmp";
    // When the variable starts with '1', the picture is written before it is loaded, so that run
    // compares it with itself.
    if (const char* update = std::getenv("VEXLO_UPDATE_GOLDEN"); update && *update == '1') SaveBmpFile(b, golden);
    const TBitmap expected = LoadBmpFile(golden);
    ASSERT_EQ(expected.Width(), b.Width());
    ASSERT_EQ(expected.Height(), b.Height());
    // Small tolerance for anti-aliasing differences between FreeType builds.
    int worst = 0, off = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int i = 0; i < b.Width() * 3; ++i) {
            const int d = std::abs(b.ScanLine(y)[i] - expected.ScanLine(y)[i]);
            worst = std::max(worst, d);
            off += d > 16;
        }
    // A byte counts as off when it differs by more than 16. Up to 0.5% of all bytes may be off,
    // that is 220*64*3/200 = 211.
    EXPECT_LE(off, b.Width() * b.Height() * 3 / 200) << "bytes differing by more than 16 (worst " << worst << ")";
}

// The rendered text is kept while nothing changes and made again after any change of the text
// or of a font setting, and then draws as a fresh rendering would.
TEST(TextWatermark, RenderedTextIsKeptUntilASettingChanges) {
    TWatermarkFont base;
    base.Size = 12;
    const std::string text = "Cached";
    // Each entry changes the text or exactly one font setting, so every setting is shown to reach
    // the cache's comparison.
    const std::vector<std::pair<const char*, std::function<void(std::string&, TWatermarkFont&)>>> changes = {
        {"text", [](std::string& t, TWatermarkFont&) { t = "Cachet"; }},
        {"font name", [](std::string&, TWatermarkFont& f) { f.Name = "DejaVu Serif"; }},
        {"size", [](std::string&, TWatermarkFont& f) { f.Size = 13; }},
        {"colour", [](std::string&, TWatermarkFont& f) { f.Color = RGBColor(0, 0, 255); }},
        {"bold", [](std::string&, TWatermarkFont& f) { f.Bold = true; }},
        {"italic", [](std::string&, TWatermarkFont& f) { f.Italic = true; }},
        {"underline", [](std::string&, TWatermarkFont& f) { f.Underline = true; }},
        {"strike-out", [](std::string&, TWatermarkFont& f) { f.StrikeOut = true; }},
    };
    // Draws at 4,2 on a fresh white picture, so two results can be compared pixel by pixel.
    auto draw = [](const TRenderedText& r) {
        TBitmap b = White(120, 30);
        DrawRenderedText(b, r, 4, 2);
        return b;
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh cache for each change, so Renders counts only this case's renderings.
        TTextWatermarkCache cache;
        const TBitmap before = draw(cache.Get(text, base));
        EXPECT_EQ(cache.Renders(), 1);
        draw(cache.Get(text, base));
        EXPECT_EQ(cache.Renders(), 1) << "the same settings render nothing";
        std::string t = text;
        TWatermarkFont f = base;
        change(t, f);
        const TBitmap after = draw(cache.Get(t, f));
        EXPECT_EQ(cache.Renders(), 2);
        // A rendering taken from the cache must equal one made directly by RenderWatermarkText
        // with the same settings.
        EXPECT_TRUE(SamePixels(after, draw(RenderWatermarkText(t, f))));
        EXPECT_FALSE(SamePixels(after, before));
        // and back
        EXPECT_TRUE(SamePixels(draw(cache.Get(text, base)), before));
        // Going back costs a third rendering, so the cache did not keep the first rendering beside
        // the second.
        EXPECT_EQ(cache.Renders(), 3);
    }
}

// The per-thread cache behind DrawWatermarkText follows the settings frame by frame.
TEST(TextWatermark, EveryFrameDrawsWithItsOwnSettings) {
    TWatermarkFont f;
    f.Size = 12;
    TBitmap red = White(), blue = White(), again = White();
    // The font is built from the name, size and colour in that order, with the other fields left
    // at their defaults.
    DrawWatermarkText(red, "Frame", TWatermarkFont{f.Name, 12, RGBColor(255, 0, 0)}, 2, 2);
    DrawWatermarkText(blue, "Frame", TWatermarkFont{f.Name, 12, RGBColor(0, 0, 255)}, 2, 2);
    DrawWatermarkText(again, "Frame", TWatermarkFont{f.Name, 12, RGBColor(255, 0, 0)}, 2, 2);
    EXPECT_FALSE(SamePixels(red, blue));
    EXPECT_TRUE(SamePixels(red, again));
}
