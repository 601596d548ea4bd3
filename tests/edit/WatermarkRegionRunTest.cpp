// Watermarks without adjustments take only their rectangle through RGB and back: inside it
// the converted pictures equal those of the whole-frame round trip, outside it they are the
// decoded pictures, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "PictureHelpers.h"
#include "edit/BmpFile.h"
#include "edit/DrawJobEffects.h"
#include "edit/EffectHooks.h"
#include "engine/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FrameBitmap.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Selects the hook `Convert` installs. None installs no hook, so the output holds the decoded
// pictures. WholeFrame draws the job onto the whole bitmap and never touches the region. Regions
// runs `ConversionCustomHook`, which may rewrite `h.Region`.
enum class THookKind { None, WholeFrame, Regions };

// Binary mode keeps every byte as written. The raw picture files are compared byte for byte, so
// any newline translation would break the comparisons.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One conversion's result. `regions` gets an entry only when the Regions hook reported a rectangle
// inside the one it was given. A count of 3 therefore means every frame reported one.
struct TRun {
    std::string pictures;              // the raw output, frame after frame
    std::vector<TBitmapRect> regions;  // per frame, what the hook said it changed
};

// Converts `input` to raw pictures of its own format (nothing but the hook changes them).
// WholeFrame draws as a hook that knows nothing of regions; Regions is the renderer's hook.
TRun Convert(const std::string& input, const std::string& pixFmt, const std::string& out, THookKind kind,
             const std::function<TJobEffects(int)>& jobOfFrame) {
    // `Start(false)` is followed at once by checks on `Finished` and by reading the output file.
    // The conversion must therefore have ended by the time `Start` returns.
    TRun run;
    TCustomFFmpeg task;
    task.SetVerbosity(0);
    EXPECT_TRUE(task.OpenInputFile(input)) << task.LastError();
    // The output keeps the input's own pixel format, and "an" leaves audio out. This makes the
    // output file nothing but consecutive raw frames of `FrameSize` bytes each.
    task.SetOptions("vcodec=rawvideo\npix_fmt=" + pixFmt + "\nan");
    EXPECT_GT(task.OpenOutputFile(out), 0) << task.LastError();
    if (kind == THookKind::WholeFrame)
        task.SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
            // The canvas lock is held for the whole drawing, so nothing else uses the bitmap while
            // the job draws on it.
            std::lock_guard lock(h.Bitmap->CanvasLock());
            DrawJobEffects(*h.Bitmap, jobOfFrame(h.FrameNumber));
        });
    else if (kind == THookKind::Regions)
        task.SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
            // Keeps the rectangle the engine offered before the hook can overwrite `h.Region`. The
            // containment test below compares against this copy.
            const TBitmapRect given = h.Region;
            ConversionCustomHook(h, jobOfFrame(h.FrameNumber));
            if (given.Contains(h.Region)) run.regions.push_back(h.Region);  // not a request for more
        });
    task.Start(false);
    EXPECT_TRUE(task.Finished()) << task.ErrorMessage();
    run.pictures = ReadAll(out);
    return run;
}

// Describes a three-plane layout. `hs` and `vs` are the log2 chroma subsampling, and `bytes` is
// the storage per sample. Chroma dimensions round up: `-((-w) >> hs)` is a ceiling divide, because
// the right shift of a negative value rounds toward minus infinity. For example, yuv420p at
// 360x240 gives 86400 luma + 2 × 180×120 chroma = 129600 bytes per frame.
struct TPlanes {
    int count = 0, hs = 0, vs = 0, bytes = 1;
    size_t FrameSize(int w, int h) const {
        const size_t luma = static_cast<size_t>(w) * h;
        const size_t chroma = static_cast<size_t>(-((-w) >> hs)) * -((-h) >> vs);
        return (luma + 2 * chroma) * bytes;
    }
};

// Reads the subsampling and sample depth from libavutil's descriptor for the named format. The
// byte count rounds depth up to whole bytes: 8 bits gives 1, and 10 bits (yuv420p10le) gives
// (10+7)/8 = 2.
TPlanes PlanesOf(const std::string& pixFmt) {
    const AVPixFmtDescriptor* d = ff::avutil.av_pix_fmt_desc_get(ff::avutil.av_get_pix_fmt(pixFmt.c_str()));
    return {3, d->log2_chroma_w, d->log2_chroma_h, (d->comp[0].depth + 7) / 8};
}

// Counts the samples of frame `f` that break the rule: inside `inside` equal to `whole`,
// outside it equal to `plain`.
int Mismatches(const std::string& plain, const std::string& whole, const std::string& regions, const TPlanes& p, int w,
               int h, int f, const TBitmapRect& inside) {
    int bad = 0;
    // Frames follow each other with no padding, so frame `f` starts at f times the frame size.
    size_t at = p.FrameSize(w, h) * f;
    for (int plane = 0; plane < 3; ++plane) {
        // The first plane is luma and is never subsampled. Only the two following chroma planes
        // use the format's shifts.
        const int hs = plane ? p.hs : 0, vs = plane ? p.vs : 0;
        // These are the same rounded-up plane dimensions `FrameSize` uses, so `at` walks exactly
        // the bytes of one frame.
        const int pw = -((-w) >> hs), ph = -((-h) >> vs);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x, at += p.bytes) {
                // A chroma sample is judged by the luma position of its top-left corner. For
                // example, in yuv420p chroma x=10 maps to luma x=20, so a rectangle starting at
                // x=21 leaves that sample outside. This is why the rectangle passed in must
                // already be widened to the subsampling grid.
                const bool in = (x << hs) >= inside.Left && (x << hs) < inside.Right && (y << vs) >= inside.Top &&
                                (y << vs) < inside.Bottom;
                // Compares `p.bytes` bytes at the same offset in both files. One sample counts as
                // one mismatch, whatever its width.
                bad += regions.compare(at, p.bytes, in ? whole : plain, at, p.bytes) != 0;
            }
    }
    return bad;
}

struct TInputCase {
    const char* pixFmt;
    int width, height;
    // When false, the engine converts the whole picture of this format.
    bool regions;  // the engine converts parts of pictures of this kind
};

// Builds a text-only watermark with a fixed font, size and colour at (left, top). The cases below
// vary only the position, and sometimes add an image.
TJobEffects TextJob(int left, int top) {
    TJobEffects e;
    e.WatermarkText = "Vexlo Qy";
    e.WatermarkFont.Size = 14;
    e.WatermarkFont.Italic = true;
    e.WatermarkFont.Underline = true;
    e.WatermarkFont.Color = RGBColor(250, 30, 90);
    e.TextLeft = left, e.TextTop = top;
    return e;
}

}  // namespace

TEST(WatermarkRegionRun, OnlyTheWatermarksRectangleChangesAsTheWholeFrameWould) {
    // The conversions need the transcoder libraries loaded. Every case after this depends on it.
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    // A picture of noise: every sample differs from its neighbours, so any mix-up shows.
    const std::string image = dir.file("mark.bmp");
    SaveBmpFile(NoisePicture(37, 21, 3), image);

    // Covers several subsampling layouts (4:2:0, 4:2:2, 4:4:4, 4:1:1), a full-range variant and
    // two frame sizes for 4:2:0. Only the 10-bit layout is marked as converted whole.
    const TInputCase inputs[] = {
        {"yuv420p", 360, 240, true},      {"yuv420p", 568, 320, true},  {"yuv422p", 360, 240, true},
        {"yuv444p", 568, 320, true},      {"yuvj420p", 360, 240, true}, {"yuv411p", 360, 240, true},
        {"yuv420p10le", 360, 240, false},  // other layouts go whole
        {"yuv420p", 854, 60, true},        // rows that end in a part of the scaler's SIMD block
    };
    // The job gets the frame size and frame number, so positions can follow the edges and change
    // from frame to frame.
    struct TJobCase {
        const char* name;
        std::function<TJobEffects(int w, int h, int frame)> job;
    };
    // The cases place watermarks at the origin, at odd offsets, across each edge and fully
    // outside. They also cover a blended image, image plus text in separate places, and text that
    // moves after the first frame.
    const TJobCase jobs[] = {
        {"text at the corner", [](int, int, int) { return TextJob(0, 0); }},
        {"text at odd pixels", [](int, int, int) { return TextJob(37, 23); }},
        {"text past the right and bottom edges", [](int w, int h, int) { return TextJob(w - 15, h - 7); }},
        {"text past the left and top edges", [](int, int, int) { return TextJob(-9, -5); }},
        {"text outside the frame", [](int w, int, int) { return TextJob(w + 3, 0); }},
        {"image at odd pixels, multiplied",
         [&](int, int, int) {
             TJobEffects e;
             e.WatermarkImage = image, e.ImageLeft = 101, e.ImageTop = 55, e.ImageBlend = 2;
             return e;
         }},
        {"image past the right and bottom edges",
         [&](int w, int h, int) {
             TJobEffects e;
             e.WatermarkImage = image, e.ImageLeft = w - 20, e.ImageTop = h - 9;
             return e;
         }},
        {"image first, then text far from it",
         [&](int w, int h, int) {
             TJobEffects e = TextJob(3, h - 25);
             e.WatermarkImage = image, e.ImageLeft = w - 40, e.ImageTop = 1, e.ProcessImage = true;
             return e;
         }},
        {"text moving to a place it was not given",
         [](int w, int h, int frame) { return TextJob(frame == 1 ? 5 : w / 2 + frame, frame == 1 ? 5 : h / 2 - 1); }},
    };
    for (const TInputCase& in : inputs) {
        const std::string size = std::to_string(in.width) + "x" + std::to_string(in.height);
        // The fixture is 0.12 s at 25 fps, which gives three frames. It is encoded with the
        // lossless ffv1 codec in the case's pixel format, and the noise filter ensures no two
        // neighbouring samples are alike.
        const std::string input = MediaFixture(std::string("region-") + in.pixFmt + "-" + size + ".mkv",
                                               {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.12",
                                                "-vf", "noise=alls=30:allf=t", "-c:v", "ffv1", "-pix_fmt", in.pixFmt});
        const TPlanes planes = PlanesOf(in.pixFmt);
        // The hook-free conversion gives the decoded pictures. Everything outside the drawn
        // rectangle must match these exactly.
        const TRun plain = Convert(input, in.pixFmt, dir.file("plain.yuv"), THookKind::None, {});
        const size_t frameSize = planes.FrameSize(in.width, in.height);
        // 0.12 s × 25 fps gives 3 frames, which the region and comparison loops below rely on.
        ASSERT_EQ(plain.pictures.size(), frameSize * 3) << in.pixFmt;
        for (const TJobCase& c : jobs) {
            SCOPED_TRACE(std::string(in.pixFmt) + " " + size + ", " + c.name);
            // Binds the input's size, so the job matches the one-argument form `Convert` calls per
            // frame.
            auto job = [&](int frame) { return c.job(in.width, in.height, frame); };
            const TRun whole = Convert(input, in.pixFmt, dir.file("whole.yuv"), THookKind::WholeFrame, job);
            const TRun parts = Convert(input, in.pixFmt, dir.file("parts.yuv"), THookKind::Regions, job);
            ASSERT_EQ(parts.pictures.size(), plain.pictures.size());
            // The hook must report a rectangle within the one it was given on every frame. Without
            // that, the comparison has no `inside` for some frame.
            ASSERT_EQ(parts.regions.size(), 3u);
            for (int f = 0; f < 3; ++f) {
                // Other layouts go whole, unless nothing is drawn: then nothing goes through RGB.
                const TBitmapRect inside = in.regions ? TFrameBitmap::RoundOut(ff::avutil.av_get_pix_fmt(in.pixFmt),
                                                                               in.width, in.height, parts.regions[f])
                                           : parts.regions[f].Empty() ? TBitmapRect{}
                                                                      : TBitmapRect{0, 0, in.width, in.height};
                // The region output must take the whole-frame round trip's samples inside `inside`
                // and the decoded samples everywhere else. Any sample that matches the wrong
                // reference counts as a mismatch.
                EXPECT_EQ(
                    Mismatches(plain.pictures, whole.pictures, parts.pictures, planes, in.width, in.height, f, inside),
                    0)
                    << "frame " << f + 1 << ", region " << inside.Left << "," << inside.Top << " - " << inside.Right
                    << "," << inside.Bottom;
            }
        }
    }
}

// The rectangle a job reports holds every pixel its drawing changes.
TEST(WatermarkRegionRun, TheReportedRectangleHoldsEveryChangedPixel) {
    TempDir dir;
    const std::string imagePath = dir.file("mark.bmp");
    // The same noise picture is saved as a BMP watermark image, so image jobs draw non-uniform
    // content.
    const TBitmap mark = NoisePicture(37, 21, 5);
    SaveBmpFile(mark, imagePath);
    const TBitmap frame = NoisePicture(200, 120, 9);
    std::vector<TJobEffects> jobs;
    // The positions are the origin, odd pixels, past the right and bottom edges of the 200x120
    // frame, past the left and top edges, and fully outside to the right.
    for (auto [left, top] : std::vector<std::pair<int, int>>{{0, 0}, {37, 23}, {185, 110}, {-9, -5}, {300, 0}})
        for (int style = 0; style < 4; ++style) {
            TJobEffects e = TextJob(left, top);
            e.WatermarkFont.Italic = style & 1, e.WatermarkFont.Underline = style == 1;
            e.WatermarkFont.StrikeOut = style == 2, e.WatermarkFont.Bold = style == 3;
            jobs.push_back(e);
            TJobEffects i;
            i.WatermarkImage = imagePath, i.ImageLeft = left, i.ImageTop = top, i.ImageBlend = 1 + style % 2;
            jobs.push_back(i);
        }
    for (const TJobEffects& e : jobs) {
        SCOPED_TRACE(e.WatermarkText + e.WatermarkImage + " at " + std::to_string(e.TextLeft + e.ImageLeft) + "," +
                     std::to_string(e.TextTop + e.ImageTop));
        TBitmap drawn = frame;
        // Loads the job's image once. The same image is used both for drawing and for computing
        // the rectangle, so both see identical input.
        const auto image = JobWatermarkImage(e, nullptr);
        DrawJobEffectsWithImage(drawn, e, image.get());
        const TBitmapRect r = JobEffectsRegion(e, image.get(), frame.Width(), frame.Height());
        int outside = 0, changed = 0;
        for (int y = 0; y < frame.Height(); ++y)
            for (int x = 0; x < frame.Width(); ++x) {
                // Compares the three bytes at the pixel's position in the untouched and the drawn
                // bitmap.
                const bool differs = !std::equal(Pixel(frame, x, y), Pixel(frame, x, y) + 3, Pixel(drawn, x, y));
                changed += differs;
                outside += differs && !(x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom);
            }
        EXPECT_EQ(outside, 0);
        // Requires an empty rectangle exactly when no pixel changed. A watermark entirely outside
        // the frame, such as text at x=300, must report nothing.
        EXPECT_EQ(changed > 0, !r.Empty()) << "a rectangle only where something is drawn";
    }
    // Adjustments change every pixel: the whole frame.
    TJobEffects adjusted = TextJob(3, 3);
    // Any non-zero adjustment makes the region the full frame, whatever the watermark's position.
    adjusted.Exposure = 20;
    EXPECT_EQ(JobEffectsRegion(adjusted, nullptr, 200, 120), (TBitmapRect{0, 0, 200, 120}));
}

// Rows of 8n + 2, 4 or 6 pixels end inside one of the scaler's SIMD blocks: their last pixels
// come back from the whole-frame round trip as close to the decoded ones as all the others.
TEST(WatermarkRegionRun, TheLastColumnsSurviveTheWholeFrameRoundTrip) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    for (const char* pixFmt : {"yuv420p", "yuv422p"})
        for (int width : {854, 850, 36}) {
            SCOPED_TRACE(std::string(pixFmt) + " " + std::to_string(width));
            const std::string size = std::to_string(width) + "x60";
            // 0.04 s at 25 fps is a single frame.
            const std::string input =
                MediaFixture(std::string("tail-") + pixFmt + "-" + size + ".mkv",
                             {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.04", "-vf",
                              "noise=alls=30:allf=t", "-c:v", "ffv1", "-pix_fmt", pixFmt});
            const TRun plain = Convert(input, pixFmt, dir.file("plain.yuv"), THookKind::None, {});
            // A hook that draws nothing inside the frame: every pixel only goes through RGB and back.
            const TRun whole = Convert(input, pixFmt, dir.file("whole.yuv"), THookKind::WholeFrame, [](int) {
                TJobEffects e;
                e.WatermarkText = "x", e.TextLeft = -100;
                return e;
            });
            ASSERT_EQ(whole.pictures.size(), plain.pictures.size());
            // The first width×60 bytes are the first frame's luma plane. Only those bytes are
            // compared.
            ASSERT_GE(plain.pictures.size(), static_cast<size_t>(width) * 60);
            int tail = 0, rest = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t at = static_cast<size_t>(y) * width + x;
                    const int d =
                        std::abs(static_cast<uint8_t>(plain.pictures[at]) - static_cast<uint8_t>(whole.pictures[at]));
                    (x >= width / 8 * 8 ? tail : rest) = std::max(x >= width / 8 * 8 ? tail : rest, d);
                }
            // The tail may differ from the decoded picture by at most 4 more than the worst of the
            // other columns.
            EXPECT_LE(tail, rest + 4) << "largest change of the last columns' luma against the others'";
        }
}
