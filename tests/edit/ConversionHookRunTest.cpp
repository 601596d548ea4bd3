// The renderer's conversion hook inside a real transcoding run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "edit/EffectHooks.h"
#include "engine/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

std::string DecodedMd5(const std::string& file) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "md5", "-"});
}

// Converts the standard clip to raw 4:2:0 video (so any change of the pixels shows),
// with the given hook handler when there is one. Returns the number of hook calls.
int Convert(const std::string& out, const std::function<void(THookInfo&)>& hook) {
    TCustomFFmpeg task;
    task.SetVerbosity(0);
    EXPECT_TRUE(task.OpenInputFile(StandardClip("mp4"))) << task.LastError();
    task.SetOptions("vcodec=rawvideo\npix_fmt=yuv420p\nan");
    EXPECT_GT(task.OpenOutputFile(out), 0) << task.LastError();
    int calls = 0;
    if (hook) task.SetOnHook([&](TCustomFFmpeg&, THookInfo& h) { ++calls, hook(h); });
    task.Start(false);
    EXPECT_TRUE(task.Finished()) << task.ErrorMessage();
    return calls;
}

}  // namespace

TEST(ConversionHookRun, NeutralJobConvertsExactlyAsWithoutTheHook) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    const std::string plain = dir.file("plain.avi"), neutral = dir.file("neutral.avi"), roundTrip = dir.file("rgb.avi");
    Convert(plain, nullptr);
    EXPECT_EQ(Convert(neutral, [](THookInfo& h) { ConversionCustomHook(h, TJobEffects{}); }), 1)
        << "the first frame stops the hook";
    EXPECT_EQ(DecodedMd5(neutral), DecodedMd5(plain));
    // What the neutral job used to cost: every frame through RGB and back changes the picture.
    EXPECT_EQ(Convert(roundTrip, [](THookInfo&) {}), 50);
    EXPECT_NE(DecodedMd5(roundTrip), DecodedMd5(plain));
}

TEST(ConversionHookRun, JobEffectsReachEveryFrame) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    const std::string out = dir.file("dark.avi");
    TJobEffects job;
    job.Brightness = 0;  // every channel becomes C[1] = 1: black
    EXPECT_EQ(Convert(out, [&](THookInfo& h) { ConversionCustomHook(h, job); }), 50);
    const std::string yMax =
        RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + out + ",signalstats", "-show_entries",
                    "frame_tags=lavfi.signalstats.YMAX", "-of", "default=nw=1:nk=1"});
    int frames = 0;
    for (size_t at = 0, next; at < yMax.size(); at = next + 1) {
        next = yMax.find('\n', at);
        if (next == std::string::npos) next = yMax.size();
        if (next == at) continue;
        ++frames;
        EXPECT_LE(std::atoi(yMax.substr(at, next - at).c_str()), 20) << "frame " << frames;
    }
    EXPECT_EQ(frames, 50);
}

// Portrait phone widths (16n + 8, where the scaler's SIMD blocks run past a row) and odd
// widths, through the hook of a real run with and without effects: the memory after the
// bitmap's pixels stays untouched by the library's conversions and by the renderer.
TEST(ConversionHookRun, EveryWidthStaysInsideTheHookBitmap) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    constexpr uint8_t kCanary = 0x5A;
    constexpr size_t kSpill = 48;  // one block of 16 BGR pixels may spill past the last row
    TJobEffects effects;
    effects.Brightness = 300;
    effects.WatermarkText = "Vexlo";
    effects.WatermarkFont.Size = 14;
    effects.TextLeft = 0, effects.TextTop = 0;  // moved to the bottom right corner per frame
    for (int width : {360, 568, 600, 1080, 359, 567, 601, 1079}) {
        const int height = width % 2 ? 33 : 40;
        const std::string input = MediaFixture(
            "width" + std::to_string(width) + ".mkv",
            {"-f", "lavfi", "-i",
             "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25:duration=0.2", "-c:v",
             "ffv1", "-pix_fmt", width % 2 ? "yuv444p" : "yuv420p"});
        for (bool withEffects : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (withEffects ? " with effects" : " without effects"));
            TCustomFFmpeg task;
            task.SetVerbosity(0);
            ASSERT_TRUE(task.OpenInputFile(input)) << task.LastError();
            task.SetOptions("vcodec=rawvideo\npix_fmt=yuv420p");
            ASSERT_GT(task.OpenOutputFile(dir.file("out.avi")), 0) << task.LastError();
            int calls = 0, touched = 0;
            task.SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
                TBitmap& b = *h.Bitmap;
                uint8_t* pad = b.Bits() + b.ByteSize();
                if (calls++ > 0)  // the library's conversion of this frame ran over last frame's canary
                    for (size_t i = kSpill; i < kBitmapPadding; ++i) touched += pad[i] != kCanary;
                std::fill(pad, pad + kBitmapPadding, kCanary);
                if (withEffects) {
                    TJobEffects e = effects;
                    e.TextLeft = b.Width() - 20, e.TextTop = b.Height() - 10;
                    ConversionCustomHook(h, e);
                }
                for (size_t i = 0; i < kBitmapPadding; ++i) touched += pad[i] != kCanary;
            });
            task.Start(false);
            EXPECT_TRUE(task.Finished()) << task.ErrorMessage();
            EXPECT_EQ(calls, 5);
            EXPECT_EQ(touched, 0);
            EXPECT_EQ(FfprobeValue(dir.file("out.avi"), "stream=width", "v:0"), std::to_string(width));
        }
    }
}

// A job that only adjusts the picture works on the frame's planes: from the second frame on
// the engine converts nothing to RGB, and the pictures come out as those of the 24-bit way
// (the same job with the planes withheld) up to the rounding of the two conversions.
TEST(ConversionHookRun, AdjustmentsOnThePlanesMatchTheBitmapWay) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    TJobEffects job;
    job.Brightness = 200, job.Contrast = 20, job.Saturation = 320, job.Exposure = -40;
    const std::string planes = dir.file("planes.avi"), bitmap = dir.file("bitmap.avi");
    std::vector<TBitmapRect> given;
    int apart = 0;  // frames the decoder kept, written into a new picture
    EXPECT_EQ(Convert(planes,
                      [&](THookInfo& h) {
                          given.push_back(h.Region);
                          EXPECT_NE(h.Planes.Data[0], nullptr) << "a 4:2:0 frame's planes reach the hook";
                          if (h.Planes.Source[0]) {
                              ++apart;
                              EXPECT_NE(h.Planes.Source[0], h.Planes.Data[0]);
                          }
                          ConversionCustomHook(h, job);
                      }),
              50);
    ASSERT_EQ(given.size(), 50u);
    EXPECT_GT(apart, 0);
    EXPECT_FALSE(given[0].Empty()) << "the first frame is converted as always";
    for (size_t i = 1; i < given.size(); ++i) EXPECT_TRUE(given[i].Empty()) << "frame " << i + 1;
    EXPECT_EQ(Convert(bitmap,
                      [&](THookInfo& h) {
                          h.Planes = {};
                          ConversionCustomHook(h, job);
                      }),
              50);
    auto raw = [](const std::string& file) {
        return RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    };
    const std::string a = raw(planes), b = raw(bitmap), plain = raw(StandardClip("mp4"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    double difference = 0, change = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
        if (i < plain.size()) change += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(plain[i]));
    }
    EXPECT_LT(difference / a.size(), 1.5) << "mean difference per sample between the two ways";
    EXPECT_GT(change / a.size(), 8) << "the adjustment shows";
}
