// The frame-to-bitmap converter at the widths where the scaler's SIMD blocks overrun a row
// (16n + 8: portrait phone video) and at odd widths, in both directions.
#include <gtest/gtest.h>

#include <cstring>

#include "media/FFmpegLoader.h"
#include "media/FFmpegPtr.h"
#include "media/FrameBitmap.h"

using namespace vexlo;

namespace {

constexpr uint8_t kCanary = 0xA5;
// The scaler may spill up to one block of 16 BGR pixels past the last row; the padding
// after that is the guard, which nothing may touch.
constexpr size_t kGuardStart = 48;

void SeedPadding(TBitmap& b) { std::memset(b.Bits() + b.ByteSize(), kCanary, kBitmapPadding); }

// Bytes of the guard after the pixels that are no longer the canary.
int GuardBytesTouched(const TBitmap& b) {
    int n = 0;
    for (size_t i = kGuardStart; i < kBitmapPadding; ++i) n += b.Bits()[b.ByteSize() + i] != kCanary;
    return n;
}

// A frame of one colour: Y, U, V for the YUV formats, B, G, R for the packed RGB ones.
ff::FramePtr SolidFrame(AVPixelFormat fmt, int w, int h, const uint8_t value[3]) {
    ff::FramePtr f(ff::avutil.av_frame_alloc());
    f->format = fmt;
    f->width = w;
    f->height = h;
    EXPECT_GE(ff::avutil.av_frame_get_buffer(f.get(), 0), 0);
    const AVPixFmtDescriptor* d = ff::avutil.av_pix_fmt_desc_get(fmt);
    if (d->flags & AV_PIX_FMT_FLAG_RGB) {
        const bool bgr = fmt == AV_PIX_FMT_BGR24;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = f->data[0] + y * f->linesize[0] + x * 3;
                p[0] = value[bgr ? 0 : 2], p[1] = value[1], p[2] = value[bgr ? 2 : 0];
            }
        return f;
    }
    const int cw = -((-w) >> d->log2_chroma_w), ch = -((-h) >> d->log2_chroma_h);
    for (int y = 0; y < h; ++y) std::memset(f->data[0] + y * f->linesize[0], value[0], w);
    if (d->flags & AV_PIX_FMT_FLAG_PLANAR && d->nb_components == 3 && !f->data[2]) {  // NV12: UV interleaved
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                f->data[1][y * f->linesize[1] + 2 * x] = value[1],
                                                    f->data[1][y * f->linesize[1] + 2 * x + 1] = value[2];
    } else {
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < ch; ++y) std::memset(f->data[p] + y * f->linesize[p], value[p], cw);
    }
    return f;
}

}  // namespace

TEST(FrameBitmap, EveryWidthConvertsInsideItsBitmapBothWays) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    // Mid grey in every format: (128, 128, 128) as YUV is about RGB (130, 130, 130) limited range.
    const uint8_t grey[3] = {128, 128, 128};
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_NV12,    AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24};
    const int widths[] = {360, 568, 600, 1080, 24, 8, 359, 567, 601, 1079, 1};
    for (AVPixelFormat fmt : formats) {
        for (int w : widths) {
            for (int h : {2, 7, 32}) {
                SCOPED_TRACE(std::string(ff::avutil.av_get_pix_fmt_name(fmt)) + " " + std::to_string(w) + "x" +
                             std::to_string(h));
                TFrameBitmap conv;
                ff::FramePtr frame = SolidFrame(fmt, w, h, grey);
                // The first conversion sizes the bitmap; the second one writes into the seeded one.
                ASSERT_TRUE(conv.Convert(frame->data, frame->linesize, fmt, w, h));
                TBitmap& b = conv.Bitmap();
                ASSERT_EQ(b.Width(), w);
                ASSERT_EQ(b.Height(), h);
                SeedPadding(b);
                ASSERT_TRUE(conv.Convert(frame->data, frame->linesize, fmt, w, h));
                EXPECT_EQ(GuardBytesTouched(b), 0);
                for (int y = 0; y < h; ++y)
                    for (int x : {0, w / 2, w - 1}) {
                        const uint8_t* p = b.ScanLine(y) + x * 3;
                        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], 129, 3) << "pixel " << x << "," << y;
                    }
                // Back into the frame: the bitmap is read, the frame written (library buffers).
                ff::FramePtr target = SolidFrame(fmt, w, h, grey);
                SeedPadding(b);
                ASSERT_TRUE(conv.WriteBack(target->data, target->linesize, fmt, w, h));
                EXPECT_EQ(GuardBytesTouched(b), 0);
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = target->data[0] + y * target->linesize[0];
                    ASSERT_NEAR(row[0], 128, 3);
                    ASSERT_NEAR(row[(fmt == AV_PIX_FMT_RGB24 || fmt == AV_PIX_FMT_BGR24 ? 3 : 1) * (w - 1)], 128, 3);
                }
            }
        }
    }
}

TEST(FrameBitmap, BitmapsKeepAlignedPaddedMemory) {
    for (int w : {1, 360, 568, 1079}) {
        TBitmap b(w, 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Bits()) % kBitmapAlignment, 0u);
        EXPECT_EQ(b.ByteSize(), static_cast<size_t>(b.Stride()) * 3);
        EXPECT_EQ(b.Stride() % 4, 0);
        // the padding is part of the bitmap and travels with its copies
        std::memset(b.Bits() + b.ByteSize(), kCanary, kBitmapPadding);
        TBitmap copy = b;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.Bits()) % kBitmapAlignment, 0u);
        EXPECT_EQ(copy.Bits()[copy.ByteSize() + kBitmapPadding - 1], kCanary);
    }
}
