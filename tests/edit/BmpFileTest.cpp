/*
 * Checks the BMP reader and writer against files made three ways: by ffmpeg through MediaFixture,
 * byte by byte with BmpBuilder, and by patching bytes of a built file where the builder cannot
 * express a field. Well-formed layouts must decode to known pixels. Malformed or truncated files
 * must throw EBitmapError with a fixed message prefix. A written file must read back unchanged and
 * decode in ffmpeg to the same bytes. Decode adapts a std::string to DecodeBmp's
 * pointer-and-length form, so cases can be string literals and concatenations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureHelpers.h"
#include "edit/BmpFile.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// data() of an empty string is still a valid pointer, so the "empty" case reaches DecodeBmp with
// size 0.
TBitmap Decode(const std::string& bytes) {
    return DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A BMP assembled field by field, so tests can write both well-formed and lying files.
struct BmpBuilder {
    // 40 writes the common info header; 12 switches Bytes to the old core header with 16-bit
    // dimensions; larger values are padded with zeros.
    uint32_t headerSize = 40;
    // A negative height is written as its two's complement and marks a top-down file.
    int32_t width = 2, height = 2;
    uint16_t bpp = 24;
    uint32_t compression = 0, colorsUsed = 0;
    std::vector<uint32_t> masks;   // written right after the header
    std::vector<uint8_t> palette;  // written after the masks
    std::string pixels;
    int64_t pixelOffset = -1;  // -1: right after the palette

    // Writes every field little-endian in file order: the 14-byte file header, the info header,
    // masks, palette, an optional zero gap, then pixels.
    std::string Bytes() const {
        std::string out;
        // Appends the low n bytes of v, least significant first, so wider values are cut:
        // put(0x12345, 2) appends 0x45, 0x23.
        auto put = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
        };
        // With no explicit offset the pixels follow the palette; the default 40-byte header with
        // no masks or palette gives 14 + 40 = 54.
        const uint64_t offset =
            pixelOffset >= 0 ? uint64_t(pixelOffset) : 14 + headerSize + masks.size() * 4 + palette.size();
        out += "BM";
        // The file size and reserved fields are always zero; only the pixel offset is filled in.
        put(0, 4), put(0, 4), put(offset, 4);
        put(headerSize, 4);
        if (headerSize == 12) {
            // Core header fields are 16 bits, so width and height keep only their low 16 bits
            // here.
            put(uint16_t(width), 2), put(uint16_t(height), 2), put(1, 2), put(bpp, 2);
        } else {
            put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(bpp, 2);
            // The image size field is the byte length of pixels, and the resolutions and
            // important-colours count are zero. The loop below zero-pads the header to headerSize,
            // so in a 124-byte header every field past the first 40 bytes reads as zero, the masks
            // included.
            put(compression, 4), put(pixels.size(), 4), put(0, 4), put(0, 4), put(colorsUsed, 4), put(0, 4);
            while (out.size() < 14 + headerSize) out.push_back(0);
        }
        // Masks and palette go in as given, with no check against bpp or colorsUsed, so a test can
        // make them disagree.
        for (uint32_t m : masks) put(m, 4);
        out.append(palette.begin(), palette.end());
        // An explicit offset only grows the file with zeros up to that offset. An offset inside
        // the headers cuts nothing, and the pixels then simply follow the palette.
        if (pixelOffset >= 0) out.resize(std::max<size_t>(out.size(), size_t(pixelOffset)), '\0');
        return out + pixels;
    }
};

// Building from ints lets rows hold zero bytes, which a string literal would end early on; each
// int keeps only its low byte.
std::string Row(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

}  // namespace

// Files written by ffmpeg's own BMP encoder must read as ffmpeg itself decodes them.
TEST(BmpReader, ReadsWhatFfmpegWrites) {
    struct Case {
        const char* pixFmt;
        int tolerance;  // 16-bit channels widen to 8 bits by slightly different rules
    } cases[] = {{"bgr24", 0}, {"bgra", 0},     {"pal8", 0},     {"gray", 0},
                 {"monob", 0}, {"rgb555le", 2}, {"rgb565le", 2}, {"rgb444le", 15}};
    // Each format gives one 19x7 frame; the odd width needs row padding in the file, and ffmpeg
    // turns that BMP into unpadded bgr24 as the expected pixels.
    for (const auto& k : cases) {
        const std::string name = std::string("bmp_") + k.pixFmt;
        const std::string bmp = MediaFixture(
            name + ".bmp", {"-f", "lavfi", "-i", "testsrc=size=19x7:rate=1", "-frames:v", "1", "-pix_fmt", k.pixFmt});
        const std::string raw = MediaFixture(name + ".raw", {"-i", bmp, "-f", "rawvideo", "-pix_fmt", "bgr24"});
        ASSERT_FALSE(bmp.empty() || raw.empty());
        const TBitmap b = LoadBmpFile(bmp);
        ASSERT_EQ(b.Width(), 19);
        ASSERT_EQ(b.Height(), 7);
        const std::string expected = ReadFile(raw);
        // 19 * 7 * 3 = 399 bytes with no padding, so row y starts at y * 57.
        ASSERT_EQ(expected.size(), 19u * 7 * 3);
        for (int y = 0; y < 7; ++y)
            for (int i = 0; i < 19 * 3; ++i)
                ASSERT_NEAR(b.ScanLine(y)[i], uint8_t(expected[y * 57 + i]), k.tolerance)
                    << k.pixFmt << " row " << y << " byte " << i;
    }
}

TEST(BmpReader, LayoutsItWritesItself) {
    // 2x2 picture, top row blue/green, bottom row red/white.
    const TBitmap expected = MakePicture(2, 2, [](int x, int y, uint8_t* p) {
        // Bytes are in B, G, R order, so {255, 0, 0} is blue. Index y * 2 + x gives blue, green on
        // the top row and red, white on the bottom.
        const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        std::memcpy(p, colours[y * 2 + x], 3);
    });
    // Four entries of B, G, R and an unused byte: blue, green, red, white, the same order as
    // colours.
    const std::vector<uint8_t> pal4 = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
    struct Case {
        const char* what;
        BmpBuilder file;
    } cases[] = {
        {"24-bit top-down",
         [] {
             BmpBuilder f;
             f.height = -2;
             // Each row is 2 * 3 = 6 bytes plus two zeros up to the 4-byte multiple 8; the
             // negative height makes the first row the top one.
             f.pixels = Row({255, 0, 0, 0, 255, 0, 0, 0}) + Row({0, 0, 255, 255, 255, 255, 0, 0});
             return f;
         }()},
        {"32-bit bit masks in a long header",
         [] {
             BmpBuilder f;
             // Compression 3 selects bit masks; the builder leaves the mask fields zero, and the
             // loop below writes them.
             f.headerSize = 124, f.bpp = 32, f.compression = 3;
             // Red in the top byte, then green, then blue (masks patched in below); bottom row first.
             f.pixels = Row({0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF}) + Row({0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
             return f;
         }()},
        {"4-bit palette, colours used 4",
         [&] {
             BmpBuilder f;
             f.bpp = 4, f.colorsUsed = 4, f.palette = pal4;
             // Two pixels per byte, high nibble first. 0x23 is red, white (the bottom row, stored
             // first) and 0x01 is blue, green; each row is padded to 4 bytes.
             f.pixels = Row({0x23, 0, 0, 0}) + Row({0x01, 0, 0, 0});
             return f;
         }()},
        {"old 12-byte header with 3-byte palette",
         [] {
             BmpBuilder f;
             // Core header palette entries are 3 bytes with no colours-used field, so the palette
             // is grown to all 256 entries.
             f.headerSize = 12, f.bpp = 8;
             f.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
             f.palette.resize(256 * 3);
             // Index rows, bottom row first: 2, 3 is red, white and 0, 1 is blue, green.
             f.pixels = Row({2, 3, 0, 0}) + Row({0, 1, 0, 0});
             return f;
         }()},
    };
    for (auto& k : cases) {
        std::string bytes = k.file.Bytes();
        // 54 = 14 + 40, the first bytes after the basic info fields; memcpy stores the words in
        // host byte order.
        if (k.file.headerSize == 124) {  // masks at offsets 54 (red), 58 (green), 62 (blue)
            const uint32_t masks[3] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u};
            std::memcpy(&bytes[54], masks, sizeof masks);
        }
        const TBitmap b = Decode(bytes);
        EXPECT_TRUE(SamePixels(b, expected)) << k.what;
    }
}

TEST(BmpReader, PaletteIndexBeyondTheColoursUsedIsBlack) {
    BmpBuilder f;
    // colorsUsed 1 limits the palette to its one entry, so index 200 in the second pixel lies past
    // it.
    f.bpp = 8, f.width = 2, f.height = 1, f.colorsUsed = 1;
    f.palette = {10, 20, 30, 0};
    f.pixels = Row({0, 200, 0, 0});
    const TBitmap b = Decode(f.Bytes());
    // Index 2 of a pixel is red, 30 in the entry {10, 20, 30}.
    EXPECT_EQ(Pixel(b, 0, 0)[2], 30);
    EXPECT_EQ(Pixel(b, 1, 0)[0], 0);
    EXPECT_EQ(Pixel(b, 1, 0)[2], 0);
}

// Every case changes one thing in good, which must decode, so each rejection comes from that one
// change.
TEST(BmpReader, MalformedFilesAreErrors) {
    BmpBuilder good;
    good.pixels = Row({1, 2, 3, 4, 5, 6, 0, 0}) + Row({7, 8, 9, 10, 11, 12, 0, 0});
    ASSERT_NO_THROW(Decode(good.Bytes()));
    // Copies good, applies one change to the copy and serialises it.
    auto with = [&](auto change) {
        BmpBuilder f = good;
        change(f);
        return f.Bytes();
    };
    // A header size of 0xFFFFFFF0 at byte 14 or a pixel offset near 4 GiB at byte 10 would make
    // Bytes grow the string toward 4 GiB, so those are patched into good's bytes instead.
    // INT32_MIN height has no positive counterpart. "palette past the end" claims 0xFFFFFFFF
    // colours over eight pixel bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not BM", "PK" + good.Bytes().substr(2)},
        {"only the signature", "BM"},
        {"header size 0", with([](BmpBuilder& f) { f.headerSize = 0; })},
        {"header size 39", with([](BmpBuilder& f) { f.headerSize = 39; })},
        {"header size past the end", good.Bytes().replace(14, 4, std::string("\xF0\xFF\xFF\xFF", 4))},
        {"width 0", with([](BmpBuilder& f) { f.width = 0; })},
        {"negative width", with([](BmpBuilder& f) { f.width = -2; })},
        {"height 0", with([](BmpBuilder& f) { f.height = 0; })},
        {"smallest height", with([](BmpBuilder& f) { f.height = INT32_MIN; })},
        {"width that overflows a row", with([](BmpBuilder& f) { f.width = INT32_MAX; })},
        {"height that overflows the size", with([](BmpBuilder& f) { f.height = 0x7FFFFFFF; })},
        {"too many pixels", with([](BmpBuilder& f) { f.width = 60000, f.height = 60000; })},
        {"bit depth 7", with([](BmpBuilder& f) { f.bpp = 7; })},
        {"bit depth 0", with([](BmpBuilder& f) { f.bpp = 0; })},
        {"run-length compression", with([](BmpBuilder& f) { f.bpp = 8, f.compression = 1; })},
        {"bit masks on 24-bit", with([](BmpBuilder& f) { f.compression = 3; })},
        {"pixel offset past the end", with([](BmpBuilder& f) {
             // Padding to 1000 with no pixels makes the file end exactly where pixel data should
             // begin.
             f.pixelOffset = 1000;
             f.pixels.clear();
         })},
        {"pixel offset near 4 GiB", good.Bytes().replace(10, 4, std::string("\xF0\xFF\xFF\xFF", 4))},
        {"pixel data one byte short", with([](BmpBuilder& f) { f.pixels.pop_back(); })},
        {"palette past the end",
         with([](BmpBuilder& f) { f.bpp = 8, f.colorsUsed = 0xFFFFFFFFu, f.pixels = "\1\1\0\0\1\1\0\0"; })},
        {"masks past the end", with([](BmpBuilder& f) { f.bpp = 32, f.compression = 3, f.pixels.clear(); })},
    };
    // A case passes only if EBitmapError is thrown; any other exception escapes the try and fails
    // the test.
    for (const auto& k : cases) {
        try {
            Decode(k.bytes);
            ADD_FAILURE() << k.what << ": accepted";
        } catch (const EBitmapError& e) {
            // rfind(prefix, 0) is 0 only when the message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Bitmap image is not valid: ", 0), 0u) << k.what << ": " << e.what();
        }
    }
}

// Every shorter prefix of a valid file is an error, and none is read past its end
// (the sanitizer build checks the reads).
TEST(BmpReader, EveryTruncationIsAnError) {
    for (const char* fmt : {"bgr24", "pal8", "monob", "rgb565le"}) {
        const std::string name = std::string("bmp_") + fmt + ".bmp";
        const std::string path =
            MediaFixture(name, {"-f", "lavfi", "-i", "testsrc=size=19x7:rate=1", "-frames:v", "1", "-pix_fmt", fmt});
        const std::string bytes = ReadFile(path);
        ASSERT_NO_THROW(Decode(bytes)) << fmt;
        // n runs from 0 to one byte short, so every proper prefix is tried, the empty one
        // included.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));  // exact-size heap block
            EXPECT_THROW(DecodeBmp(prefix.data(), prefix.size()), EBitmapError) << fmt << " cut to " << n;
        }
    }
}

TEST(BmpFile, MissingFileNamesThePath) {
    TempDir dir;
    try {
        LoadBmpFile(dir.file("none.bmp"));
        FAIL();
    } catch (const EBitmapError& e) {
        // The message must begin with "Cannot open file" and the quoted path.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + dir.file("none.bmp") + "\"", 0), 0u) << e.what();
    }
}

TEST(BmpWriter, RoundTripsAndFfmpegReadsIt) {
    TempDir dir;
    // 13 pixels make 39 bytes per row, padded to 40 in the file.
    const TBitmap picture = NoisePicture(13, 5);  // odd width: padded rows
    const std::string path = dir.file("out.bmp");
    SaveBmpFile(picture, path);
    EXPECT_TRUE(SamePixels(LoadBmpFile(path), picture));

    // ffprobe must see plain bgr24 at the picture's size.
    EXPECT_EQ(Ffprobe(path, "stream=width,height,pix_fmt"), "width=13\nheight=5\npix_fmt=bgr24\n");
    int status = -1;
    const std::string raw =
        RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(raw.size(), 13u * 5 * 3);
    // ffmpeg's raw output has no padding, so row y starts at y * 39 and must match the scan line
    // byte for byte.
    for (int y = 0; y < 5; ++y) ASSERT_EQ(std::memcmp(raw.data() + y * 39, picture.ScanLine(y), 39), 0) << "row " << y;
}
