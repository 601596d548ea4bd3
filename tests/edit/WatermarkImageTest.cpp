// Watermark images in PNG, JPEG and WebP as well as BMP, with their transparency.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PictureHelpers.h"
#include "edit/BlendImage.h"
#include "edit/BmpFile.h"
#include "edit/DrawJobEffects.h"
#include "edit/WatermarkImage.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// 40x40: a red square of 20x20 in the middle at half coverage, transparent around it.
const char* const kLogoFilter = "color=c=red@0.5:s=20x20,format=rgba,pad=40:40:10:10:color=black@0";

// Creates, through MediaFixture, a one-frame picture of kLogoFilter with the given codec
// arguments. The extension gives the file name and its format.
std::string Logo(const std::string& ext, const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", kLogoFilter, "-frames:v", "1"};
    args.insert(args.end(), codec.begin(), codec.end());
    return MediaFixture("logo-40x40." + ext, args);
}

TEST(WatermarkImage, EveryFormatDecodesWithItsTransparency) {
    const struct {
        std::string ext;
        std::vector<std::string> codec;
        bool alpha;  // the format keeps transparency
        // The largest difference per channel allowed for this format: none for PNG, 2 for lossless
        // WebP and 12 for lossy JPEG.
        int tolerance;
    } cases[] = {{"png", {}, true, 0},
                 {"webp", {"-c:v", "libwebp", "-lossless", "1"}, true, 2},
                 {"jpg", {"-pix_fmt", "yuvj444p"}, false, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string file = Logo(c.ext, c.codec);
        ASSERT_FALSE(file.empty());
        const TWatermarkImage image = LoadWatermarkImage(file);
        ASSERT_EQ(image.Picture.Width(), 40);
        ASSERT_EQ(image.Picture.Height(), 40);
        // The pixel at 20,20 lies inside the red square, which covers 10..29 in both directions.
        const uint8_t* centre = image.Picture.ScanLine(20) + 20 * 3;
        EXPECT_NEAR(centre[2], 255, c.tolerance) << "red";
        EXPECT_NEAR(centre[1], 0, c.tolerance);
        if (c.alpha) {
            ASSERT_EQ(image.Alpha.size(), 1600u);
            EXPECT_NEAR(image.Alpha[20 * 40 + 20], 127, c.tolerance) << "half coverage in the logo";
            // Index 0 is the corner at 0,0, which lies in the transparent padding.
            EXPECT_EQ(image.Alpha[0], 0) << "transparent around it";
        } else {
            EXPECT_TRUE(image.Alpha.empty()) << "an opaque picture carries no coverage";
        }
    }
}

// The PNG logo at half coverage blends like the same red as a BMP drawn at half alpha, and
// leaves the frame untouched where it is transparent.
TEST(WatermarkImage, HalfTransparentPngBlendsLikeBmpWithTheSameAlpha) {
    TempDir dir;
    const std::string bmp = dir.file("red.bmp");
    SaveBmpFile(SolidPicture(40, 40, 0, 0, 255), bmp);
    const TBitmap frame = NoisePicture(80, 60, 3);

    TJobEffects png;
    // The PNG is drawn at ImageAlpha 255, so its own per-pixel coverage gives the half
    // transparency. The BMP uses ImageAlpha 127 to apply the same coverage evenly.
    png.WatermarkImage = Logo("png", {}), png.ImageLeft = 5, png.ImageTop = 7, png.ImageAlpha = 255, png.ImageBlend = 1;
    TJobEffects plain = png;
    plain.WatermarkImage = bmp, plain.ImageAlpha = 127;

    TBitmap withPng = frame, withBmp = frame;
    DrawJobEffects(withPng, png);
    DrawJobEffects(withBmp, plain);
    int inside = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int f = frame.ScanLine(y)[x * 3 + ch], p = withPng.ScanLine(y)[x * 3 + ch],
                          b = withBmp.ScanLine(y)[x * 3 + ch];
                // The image sits at 5,7 and its square starts 10 pixels in, so the square covers x
                // 15..34 and y 17..36.
                const bool logo = x >= 15 && x < 35 && y >= 17 && y < 37;
                if (logo) {
                    ASSERT_LE(std::abs(p - b), 2) << x << "," << y;
                    inside += p != f;
                } else {
                    // Outside the square the PNG is fully transparent and leaves the frame
                    // unchanged. The BMP is not checked there, because it covers its whole 40x40
                    // area.
                    ASSERT_EQ(p, f) << "transparent or outside at " << x << "," << y;
                }
            }
    EXPECT_GT(inside, 0) << "the logo is drawn";
}

TEST(WatermarkImage, UnreadableFilesNameThemselvesAndTheReason) {
    TempDir dir;
    const std::string broken = dir.file("broken logo.png");
    // A valid PNG signature followed by filler bytes, so the file is taken as a PNG and then fails
    // to decode.
    WriteFile(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x42'));
    const std::string badBmp = dir.file("short.bmp");
    WriteFile(badBmp, "BM\x10");
    // Beyond the largest picture taken: refused by the decoder before it allocates.
    const std::string huge =
        MediaFixture("huge-9000x9000.png", {"-f", "lavfi", "-i", "color=c=black:s=9000x9000", "-frames:v", "1"});
    // An empty reason matches any message, so for those cases only the quoted path and the length
    // of the message are checked.
    const struct {
        std::string path, reason;
    } cases[] = {
        {broken, ""}, {dir.file("missing.png"), "No such file"}, {badBmp, "Bitmap image is not valid"}, {huge, ""}};
    for (const auto& c : cases) {
        try {
            LoadWatermarkImage(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const EBitmapError& e) {
            const std::string text = e.what();
            // The message must name the path inside double quotes.
            EXPECT_NE(text.find("\"" + c.path + "\""), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            // More than 30 characters beyond the path are required, so some reason must follow the
            // name.
            EXPECT_GT(text.size(), c.path.size() + 30) << "a reason follows the name: " << text;
        }
    }
}

TEST(WatermarkImage, TheCacheKeepsTheCoverage) {
    TWatermarkImageCache cache;
    // The cache must keep the per-pixel coverage along with the picture, and the second Get of the
    // same file must return the same object.
    const auto first = cache.Get(Logo("png", {}));
    EXPECT_EQ(first->Alpha.size(), 1600u);
    EXPECT_EQ(cache.Get(Logo("png", {})), first) << "read once";
}

}  // namespace
