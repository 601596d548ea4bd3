// The conversion hook's adjustment straight on YUV planes against the renderer's own formulas
// on 24-bit pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "edit/ColorAdjustBands.h"
#include "edit/ColorAdjustYuv.h"
#include "edit/DrawJobEffects.h"
#include "edit/EffectHooks.h"

using namespace vexlo;

namespace {

// Fills row padding at construction and the whole target in the bands test, so any write outside
// the samples, or any sample left unwritten, shows.
constexpr uint8_t kCanary = 0xA5;
constexpr int kPadding = 13;  // bytes after every row of every plane

// A picture in planes with padded rows: smooth ramps with noise, plus black, white and the
// most saturated colours in the top-left blocks.
struct TPlanarPicture {
    // sx and sy are chroma shifts: one chroma sample covers 2^sx by 2^sy luma samples.
    int width, height, sx, sy;
    // Selects full range over limited range, in which luma starts at 16 and is scaled by 219/255.
    bool full;
    std::vector<uint8_t> plane[3];
    int linesize[3];

    // The generator is seeded per picture, so two pictures built with the same arguments hold the
    // same bytes; the bands test relies on this.
    TPlanarPicture(int w, int h, int shiftX, int shiftY, bool fullRange, unsigned seed)
        : width(w), height(h), sx(shiftX), sy(shiftY), full(fullRange) {
        std::mt19937 rng(seed);
        for (int p = 0; p < 3; ++p) {
            const int pw = PlaneWidth(p), ph = PlaneHeight(p);
            linesize[p] = pw + kPadding;
            // Every byte starts as the canary, and the loop then overwrites only the visible
            // samples, so each row's kPadding bytes stay canary.
            plane[p].assign(static_cast<size_t>(linesize[p]) * ph, kCanary);
            // Luma is a gentle ramp with up to 23 of noise; chroma is a steeper ramp with up to 63
            // of noise and an offset of 90 or 180 per plane.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    At(p, x, y) = static_cast<uint8_t>(p ? (x * 37 + y * 11 + rng() % 64 + p * 90) % 256
                                                         : (x * 5 + y * 3 + rng() % 24) % 256);
        }
        // Y, U, V triples: black and white with neutral chroma, then two samples at the far ends
        // of both chroma axes.
        const uint8_t corners[][3] = {{0, 128, 128}, {255, 128, 128}, {0, 0, 255}, {255, 255, 0}};
        // Block i covers luma columns from i << sx to (i + 1) << sx and the first 2^sy rows, all
        // clipped to the picture. In 4:2:0, block 1 is x 2..3, y 0..1, and a 1x1 picture gets only
        // block 0.
        for (int i = 0; i < 4 && i < PlaneWidth(1); ++i) {
            for (int y = 0; y < (1 << sy) && y < height; ++y)
                for (int x = i << sx; x < ((i + 1) << sx) && x < width; ++x) At(0, x, y) = corners[i][0];
            At(1, i, 0) = corners[i][1], At(2, i, 0) = corners[i][2];
        }
    }
    // Chroma sizes round up: width 37 gives (37 + 1) >> 1 = 19 with sx 1 and (37 + 3) >> 2 = 10
    // with sx 2.
    int PlaneWidth(int p) const { return p ? (width + (1 << sx) - 1) >> sx : width; }
    int PlaneHeight(int p) const { return p ? (height + (1 << sy) - 1) >> sy : height; }
    uint8_t& At(int p, int x, int y) { return plane[p][static_cast<size_t>(y) * linesize[p] + x]; }
    // Planes feeds ApplyColorAdjustTable and HookPlanes feeds the conversion hook; both point at
    // plane's buffers, so adjusted bytes land in this picture.
    TYuvPlanes Planes() {
        TYuvPlanes r;
        for (int p = 0; p < 3; ++p) r.Data[p] = plane[p].data(), r.Linesize[p] = linesize[p];
        r.Width = width, r.Height = height, r.ChromaShiftX = sx, r.ChromaShiftY = sy, r.FullRange = full;
        return r;
    }
    THookPlanes HookPlanes() {
        THookPlanes r;
        for (int p = 0; p < 3; ++p) r.Data[p] = plane[p].data(), r.Linesize[p] = linesize[p];
        r.Width = width, r.Height = height, r.ChromaShiftX = sx, r.ChromaShiftY = sy, r.FullRange = full;
        return r;
    }
};

// Clamps before rounding, so results saturate at 0 or 255; lround rounds halves away from zero.
int Round(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

// What the renderer gives: every pixel to RGB with the pass's own conversion (so both start
// from the same bytes), the job's adjustment as the renderer draws it on 24-bit pictures,
// and back with BT.601's exact formulas, each block's chroma from the average of its pixels.
TPlanarPicture Reference(const TPlanarPicture& in, const TJobEffects& job) {
    // Starting from a copy keeps the canary padding, which the reference never writes.
    TPlanarPicture out = in;
    TBitmap rgb(in.width, in.height);
    // Every pixel of a block reads the same chroma sample, found by shifting its coordinates.
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            YuvToBgr(out.At(0, x, y), out.At(1, x >> in.sx, y >> in.sy), out.At(2, x >> in.sx, y >> in.sy), in.full,
                     rgb.ScanLine(y) + x * 3);
    DrawJobEffects(rgb, job);
    // Limited range squeezes luma into 219 steps and chroma into 224 and lifts luma by 16; full
    // range keeps all 256.
    const double sy = in.full ? 1.0 : 219.0 / 255.0, sc = in.full ? 1.0 : 224.0 / 255.0, low = in.full ? 0 : 16;
    // Pixels are B, G, R, so p[2] is red.
    auto luma = [&](const uint8_t* p) { return sy * (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]); };
    auto cb = [&](const uint8_t* p) { return sc * (-0.168736 * p[2] - 0.331264 * p[1] + 0.5 * p[0]); };
    auto cr = [&](const uint8_t* p) { return sc * (0.5 * p[2] - 0.418688 * p[1] - 0.081312 * p[0]); };
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out.At(0, x, y) = static_cast<uint8_t>(Round(low + luma(rgb.ScanLine(y) + x * 3)));
    // Each chroma sample is the mean over the block's pixels that lie inside the picture, and n
    // counts only those. With width 37 and sx 1 the last block averages one pixel per row, and n
    // is never 0.
    for (int cy = 0; cy < in.PlaneHeight(1); ++cy)
        for (int cx = 0; cx < in.PlaneWidth(1); ++cx) {
            double u = 0, v = 0;
            int n = 0;
            for (int y = cy << in.sy; y < ((cy + 1) << in.sy) && y < in.height; ++y)
                for (int x = cx << in.sx; x < ((cx + 1) << in.sx) && x < in.width; ++x, ++n)
                    u += cb(rgb.ScanLine(y) + x * 3), v += cr(rgb.ScanLine(y) + x * 3);
            out.At(1, cx, cy) = static_cast<uint8_t>(Round(128 + u / n));
            out.At(2, cx, cy) = static_cast<uint8_t>(Round(128 + v / n));
        }
    return out;
}

// Every sample within 1 of the reference's, and the row padding untouched.
void ExpectNear(TPlanarPicture& got, TPlanarPicture& want, const std::string& what) {
    // Samples may differ from the reference by 1, and every byte past the plane's width must still
    // be the canary.
    static const char* const kPlane[] = {"Y", "U", "V"};
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < got.PlaneHeight(p); ++y) {
            for (int x = 0; x < got.PlaneWidth(p); ++x)
                ASSERT_NEAR(got.At(p, x, y), want.At(p, x, y), 1)
                    << what << ": " << kPlane[p] << " at " << x << "," << y;
            for (int x = got.PlaneWidth(p); x < got.linesize[p]; ++x)
                ASSERT_EQ(got.At(p, x, y), kCanary) << what << ": " << kPlane[p] << " padding at " << x << "," << y;
        }
}

TJobEffects Job(int brightness, int contrast, int saturation, int exposure) {
    TJobEffects e;
    e.Brightness = brightness, e.Contrast = contrast, e.Saturation = saturation, e.Exposure = exposure;
    return e;
}

struct TLayout {
    const char* name;
    int sx, sy;
    bool full;
};
// Shifts follow the names: 4:2:0 halves both axes, 4:2:2 only the width, 4:1:1 quarters the width,
// 4:4:0 halves only the height, 4:4:4 shifts nothing. The j names are full range.
const TLayout kLayouts[] = {{"yuv420p", 1, 1, false}, {"yuvj420p", 1, 1, true}, {"yuv422p", 1, 0, false},
                            {"yuvj422p", 1, 0, true}, {"yuv444p", 0, 0, false}, {"yuvj444p", 0, 0, true},
                            {"yuv411p", 2, 0, false}, {"yuv440p", 0, 1, false}};

}  // namespace

// Samples the YUV cube at steps of 3, 5 and 7 in both ranges against the inverse BT.601 formulas.
TEST(ColorAdjustYuv, ConversionToRgbIsBt601WithinOne) {
    for (bool full : {false, true})
        for (int y = 0; y < 256; y += 3)
            for (int u = 0; u < 256; u += 5)
                for (int v = 0; v < 256; v += 7) {
                    uint8_t bgr[3];
                    YuvToBgr(static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(v), full, bgr);
                    // Limited range stretches luma by 255/219 from 16 and chroma by 255/224 around
                    // 128.
                    const double ky = full ? 1.0 : 255.0 / 219.0, kc = full ? 1.0 : 255.0 / 224.0;
                    const double yy = ky * (y - (full ? 0 : 16)), uu = kc * (u - 128), vv = kc * (v - 128);
                    ASSERT_NEAR(bgr[2], Round(yy + 1.402 * vv), 1) << y << " " << u << " " << v;
                    ASSERT_NEAR(bgr[1], Round(yy - 0.344136 * uu - 0.714136 * vv), 1) << y << " " << u << " " << v;
                    ASSERT_NEAR(bgr[0], Round(yy + 1.772 * uu), 1) << y << " " << u << " " << v;
                }
}

// Each adjustment alone, together, at the ends of their ranges and beyond, on every layout
// the conversion hook takes, at sizes that cut the chroma blocks at the right and bottom.
TEST(ColorAdjustYuv, HookPassMatchesTheRendererWithinOne) {
    // Settings not under test are brightness 255, contrast 0, saturation 255 and exposure 0, the
    // values DrawJobEffects skips in the colour-adjust tests. The last case lies outside every
    // range.
    const struct {
        const char* what;
        TJobEffects job;
    } settings[] = {
        {"brightness 300", Job(300, 0, 255, 0)},   {"brightness 0", Job(0, 0, 255, 0)},
        {"brightness 512", Job(512, 0, 255, 0)},   {"brightness 256", Job(256, 0, 255, 0)},
        {"contrast 30", Job(255, 30, 255, 0)},     {"contrast 100", Job(255, 100, 255, 0)},
        {"contrast -100", Job(255, -100, 255, 0)}, {"saturation 384", Job(255, 0, 384, 0)},
        {"saturation 0", Job(255, 0, 0, 0)},       {"saturation 512", Job(255, 0, 512, 0)},
        {"exposure 100", Job(255, 0, 255, 100)},   {"exposure -255", Job(255, 0, 255, -255)},
        {"exposure 512", Job(255, 0, 255, 512)},   {"contrast 30 saturation 384", Job(255, 30, 384, 0)},
        {"all four", Job(300, 30, 384, 100)},      {"all four darker", Job(180, -40, 100, -80)},
        {"out of range", Job(-7, 250, 9000, 0)},
    };
    // Odd and tiny sizes cut the chroma blocks at the right and bottom; 131 is no multiple of 4
    // for 4:1:1, and 1x1 is one partial block.
    const int sizes[][2] = {{37, 23}, {64, 16}, {1, 1}, {3, 2}, {6, 5}, {131, 3}};
    // Incremented per case, so each case gets a different noise picture.
    unsigned seed = 1;
    // Every case runs with byte permutes allowed and again with them turned off.
    for (bool permutes : {true, false})
        for (const TLayout& layout : kLayouts)
            for (const auto& size : sizes)
                for (const auto& s : settings) {
                    AllowBytePermutes(permutes);
                    const std::string what = std::string(permutes ? "" : "portable ") + layout.name + " " +
                                             std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " + s.what;
                    TPlanarPicture got(size[0], size[1], layout.sx, layout.sy, layout.full, seed++);
                    // The reference is taken before the hook changes got in place.
                    TPlanarPicture want = Reference(got, s.job);
                    TBitmap bitmap(size[0], size[1]);
                    THookInfo info;
                    info.Bitmap = &bitmap;
                    info.Region = {0, 0, size[0], size[1]};
                    info.Planes = got.HookPlanes();
                    ConversionCustomHook(info, s.job);
                    // An emptied Region tells the engine there is nothing left to convert, because
                    // the planes already hold the result.
                    EXPECT_TRUE(info.Region.Empty()) << what << ": the engine is to convert nothing";
                    EXPECT_TRUE(info.Update && !info.StopHook) << what;
                    // Turned back on before any assertion, so an early return below cannot leave
                    // the global setting off for later tests.
                    AllowBytePermutes(true);
                    ExpectNear(got, want, what);
                    // An ASSERT failure inside ExpectNear only leaves that helper; this return
                    // stops the test at the first bad case.
                    if (HasFatalFailure()) return;
                }
}

// Also when the pass reads one picture and writes another (the decoder keeps its own): every
// pixel of the target is written, and the source stays as it was.
TEST(ColorAdjustYuv, BandsOnHelperThreadsOrAnotherTargetGiveTheSingleThreadInPlaceResult) {
    // Three helpers, so bands run on threads other than the caller's.
    TRowBands bands(3);
    auto table = std::make_unique<TColorAdjustTable>();
    for (const TLayout& layout : kLayouts)
        for (bool saturation : {false, true}) {
            // Saturation 384 against 255 covers a table with and without a saturation change.
            MakeColorAdjustTable(*table, true, 300, 30, saturation ? 384 : 255, 100);
            // All four pictures hold the same bytes from seed 5; 203x77 is odd in both directions.
            TPlanarPicture one(203, 77, layout.sx, layout.sy, layout.full, 5), many = one, source = one, target = one;
            // The target starts all canary, so any sample the pass skips differs from one.
            for (auto& plane : target.plane) std::fill(plane.begin(), plane.end(), kCanary);
            ApplyColorAdjustTable(one.Planes(), *table);
            ApplyColorAdjustTable(many.Planes(), *table, &bands);
            // apart reads from source's buffers and writes into target's.
            TYuvPlanes apart = target.Planes();
            for (int p = 0; p < 3; ++p)
                apart.Source[p] = source.plane[p].data(), apart.SourceLinesize[p] = source.linesize[p];
            ApplyColorAdjustTable(apart, *table, &bands);
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(one.plane[p], many.plane[p]) << layout.name << " plane " << p;
                EXPECT_EQ(one.plane[p], target.plane[p]) << layout.name << " plane " << p << " written apart";
            }
            // Rebuilt from the same seed to compare the source with the bytes it started with.
            TPlanarPicture untouched(203, 77, layout.sx, layout.sy, layout.full, 5);
            for (int p = 0; p < 3; ++p) EXPECT_EQ(source.plane[p], untouched.plane[p]) << layout.name << " source";
        }
}

// Watermarks, or a frame without usable planes, keep the 24-bit way: the bitmap is drawn on
// and the whole frame is asked for.
TEST(ColorAdjustYuv, HookKeepsTheBitmapWhenThePlanesWillNotDo) {
    TPlanarPicture picture(16, 8, 1, 1, false, 3);
    const TPlanarPicture untouched = picture;
    TJobEffects withText = Job(300, 0, 255, 0);
    // Watermark text keeps the bitmap path even though usable planes are present.
    withText.WatermarkText = "V";
    THookPlanes noPlanes;
    THookPlanes negative = picture.HookPlanes();
    // A negative luma linesize stands for rows stored upwards.
    negative.Linesize[0] = -negative.Linesize[0];
    const struct {
        const char* what;
        TJobEffects job;
        THookPlanes planes;
    } cases[] = {{"text", withText, picture.HookPlanes()},
                 {"no planes", Job(300, 0, 255, 0), noPlanes},
                 {"rows upwards", Job(300, 0, 255, 0), negative}};
    for (const auto& c : cases) {
        TBitmap bitmap(16, 8);
        // 48 = 16 * 3 bytes, the whole visible row, set to grey 100.
        for (int y = 0; y < 8; ++y) std::fill(bitmap.ScanLine(y), bitmap.ScanLine(y) + 48, uint8_t{100});
        THookInfo info;
        info.Bitmap = &bitmap;
        info.Region = {0, 0, 16, 8};
        info.Planes = c.planes;
        ConversionCustomHook(info, c.job);
        // Region left at the full frame asks the engine to convert all of it.
        EXPECT_EQ(info.Region, (TBitmapRect{0, 0, 16, 8})) << c.what;
        EXPECT_NE(bitmap.ScanLine(4)[0], 100) << c.what << ": the bitmap was adjusted";
        for (int p = 0; p < 3; ++p) EXPECT_EQ(picture.plane[p], untouched.plane[p]) << c.what;
    }
}

// Runs 17 bands 50 times with 0, 1 and 3 helpers; the counters are atomic because bands may run on
// several threads at once.
TEST(RowBands, EveryBandRunsOnceAndAnErrorReachesTheCaller) {
    for (int helpers : {0, 1, 3}) {
        TRowBands bands(helpers);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> runs(17);
            bands.Run(17, [&](int b) { ++runs[b]; });
            for (int b = 0; b < 17; ++b) ASSERT_EQ(runs[b], 1) << helpers << " helpers, band " << b;
        }
        std::atomic<int> ran{0};
        // Band 4 throws, and Run must hand the runtime_error to the caller after all 9 bands have
        // run. The same TRowBands must still work afterwards.
        EXPECT_THROW(bands.Run(9,
                               [&](int b) {
                                   ++ran;
                                   if (b == 4) throw std::runtime_error("band");
                               }),
                     std::runtime_error);
        EXPECT_EQ(ran, 9) << "the other bands still ran";
        std::atomic<int> after{0};
        bands.Run(3, [&](int) { ++after; });
        EXPECT_EQ(after, 3) << "still usable after an error";
    }
}
