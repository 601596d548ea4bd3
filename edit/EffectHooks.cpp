/*
 * Frame hooks for the converter and the preview windows. The record form of ConversionCustomHook
 * takes the cheapest path that works. A neutral job stops the hook. A job that only adjusts goes
 * through AdjustPlanes on the YUV planes with a per-thread table. Any other job negotiates Region:
 * when the engine's Region does not yet hold what the job draws, the hook sets it and returns.
 * Only a later call draws, under the bitmap's canvas lock. DrawPreviewHook draws the effects and
 * then a crop outline with DrawCropFrame. CopyPreviewBitmap copies under both pictures' locks.
 */
#include "edit/EffectHooks.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "edit/ColorAdjustBands.h"
#include "edit/ColorAdjustYuv.h"
#include "edit/DrawJobEffects.h"

namespace vexlo {
namespace {

// Adjusts the frame's own planes when the job only adjusts the picture, in one pass split
// across the converting thread's helpers; false when the frame or the job needs the bitmap.
bool AdjustPlanes(THookPlanes& planes, const TJobEffects& job) {
    // Watermarks need the RGB bitmap; the plane pass only applies the table.
    if (!job.WatermarkText.empty() || !job.WatermarkImage.empty()) return false;
    TYuvPlanes p;
    for (int c = 0; c < 3; ++c) {
        p.Data[c] = planes.Data[c], p.Linesize[c] = planes.Linesize[c];
        p.Source[c] = planes.Source[c], p.SourceLinesize[c] = planes.SourceLinesize[c];
    }
    p.Width = planes.Width, p.Height = planes.Height;
    p.ChromaShiftX = planes.ChromaShiftX, p.ChromaShiftY = planes.ChromaShiftY;
    p.FullRange = planes.FullRange;
    // When AdjustablePlanes refuses the planes, the caller falls back to drawing on the bitmap.
    if (!AdjustablePlanes(p)) return false;
    // A job keeps its settings from frame to frame: the table is made once.
    struct TCached {
        int brightness = 0, contrast = 0, saturation = 0, exposure = 0;
        std::unique_ptr<TColorAdjustTable> table;
    };
    // thread_local gives each converting thread its own table without locking. The table is
    // allocated once per thread and rebuilt only when one of the four settings differs from the
    // last frame's.
    thread_local TCached cached;
    if (!cached.table || cached.brightness != job.Brightness || cached.contrast != job.Contrast ||
        cached.saturation != job.Saturation || cached.exposure != job.Exposure) {
        if (!cached.table) cached.table = std::make_unique<TColorAdjustTable>();
        MakeColorAdjustTable(*cached.table, !ColorAdjustNeutral(job), job.Brightness, job.Contrast, job.Saturation,
                             static_cast<float>(job.Exposure));
        cached.brightness = job.Brightness, cached.contrast = job.Contrast;
        cached.saturation = job.Saturation, cached.exposure = job.Exposure;
    }
    // TRowBands splits the rows across this thread's helpers, with the same result as a single
    // thread.
    ApplyColorAdjustTable(p, *cached.table, &TRowBands::ForThisThread());
    planes.Written = true;
    return true;
}

}  // namespace

void ConversionCustomHook(TBitmap& Bitmap, const TJobEffects& Job, bool& StopHook, bool& Update,
                          TWatermarkImageCache* ImageCache) {
    // A neutral job stops the hook and asks for no update, so the frame passes unchanged.
    if (EffectsNeutral(Job)) {
        StopHook = true;
        Update = false;
        return;
    }
    // The canvas lock keeps CopyPreviewBitmap, which takes the same lock, from copying a
    // half-drawn picture.
    std::lock_guard lock(Bitmap.CanvasLock());
    DrawJobEffects(Bitmap, Job, ImageCache);
}

void ConversionCustomHook(THookInfo& AHookInfo, const TJobEffects& Job, TWatermarkImageCache* ImageCache) {
    // A record without a bitmap is left as it is: StopHook is not set.
    if (!AHookInfo.Bitmap) return;
    TBitmap& bitmap = *AHookInfo.Bitmap;
    if (EffectsNeutral(Job)) {
        AHookInfo.StopHook = true;
        AHookInfo.Update = false;
        return;
    }
    // The plane path is tried before the watermark image is read.
    if (AdjustPlanes(AHookInfo.Planes, Job)) {
        AHookInfo.Region = {};  // nothing of the bitmap changed: nothing to convert from now on
        return;
    }
    const auto image = JobWatermarkImage(Job, ImageCache);
    const TBitmapRect region = JobEffectsRegion(Job, image.get(), bitmap.Width(), bitmap.Height());
    // For example, text covering {10,10,110,30} on a first call with an empty Region sets Region
    // and returns without drawing. The next call finds it contained and draws.
    if (!AHookInfo.Region.Contains(region)) {
        AHookInfo.Region = region;  // the engine converts that part and calls again
        return;
    }
    std::lock_guard lock(bitmap.CanvasLock());
    DrawJobEffectsWithImage(bitmap, Job, image.get());
    // Region is set to exactly the drawn area, even when the engine's was larger.
    AHookInfo.Region = region;
}

void CopyPreviewBitmap(const TPreviewInfo& APreviewInfo, TBitmap* PreviewBitmap) {
    if (APreviewInfo.Bitmap) CopyPreviewBitmap(*APreviewInfo.Bitmap, PreviewBitmap);
}

void CopyPreviewBitmap(const TBitmap& Source, TBitmap* PreviewBitmap) {
    // Copying onto itself is skipped, so the same bitmap's lock is never taken twice. The source
    // is always locked before the target.
    if (!PreviewBitmap || Source.Width() <= 0 || Source.Height() <= 0 || PreviewBitmap == &Source) return;
    std::lock_guard source(Source.CanvasLock());
    std::lock_guard target(PreviewBitmap->CanvasLock());
    *PreviewBitmap = Source;
}

void DrawCropFrame(TBitmap& Bitmap, int X1, int Y1, int X2, int Y2) {
    const int64_t w = Bitmap.Width(), h = Bitmap.Height();
    // Each edge is a half-open box clipped to the frame in 64 bits. Every pixel in it gets the
    // three bytes 0, 128, 0.
    auto fill = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // half-open box
        x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
        x1 = std::min(x1, w), y1 = std::min(y1, h);
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* p = Bitmap.ScanLine(static_cast<int>(y));
            for (int64_t x = x0; x < x1; ++x) p[x * 3] = 0, p[x * 3 + 1] = 128, p[x * 3 + 2] = 0;
        }
    };
    // right and bottom are the last pixels inside. For example, X1 = 10 and X2 = 20 give right =
    // 19, so the top edge fills x 9..19 and the right edge fills x 18..19.
    const int64_t left = X1, top = Y1, right = static_cast<int64_t>(X2) - 1, bottom = static_cast<int64_t>(Y2) - 1;
    fill(left - 1, top - 1, right + 1, top + 1);        // top edge
    fill(left - 1, bottom - 1, right + 1, bottom + 1);  // bottom edge
    fill(left - 1, top - 1, left + 1, bottom + 1);      // left edge
    fill(right - 1, top - 1, right + 1, bottom + 1);    // right edge
}

void DrawPreviewHook(TBitmap& Bitmap, const TJobEffects& Job, const TCropMargins& Crop, bool Inset,
                     TWatermarkImageCache* ImageCache) {
    std::lock_guard lock(Bitmap.CanvasLock());
    DrawJobEffects(Bitmap, Job, ImageCache);
    // The inset moves the left and top in by 1 and the right and bottom by 2, so the pen stays
    // inside. With zero margins and width 640, the left edge fills x 0..1 and the right edge fills
    // x 636..637. Without the inset, the left edge is clipped to x 0 alone.
    const int64_t in = Inset ? 1 : 0, out = Inset ? 2 : 0;
    // Clamping to half the int range keeps the 64-bit sums valid as int when cast.
    auto fit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    DrawCropFrame(Bitmap, fit(Crop.CropLeft + in), fit(Crop.CropTop + in),
                  fit(Bitmap.Width() - int64_t{Crop.CropRight} - out),
                  fit(Bitmap.Height() - int64_t{Crop.CropBottom} - out));
}

// The product is taken in 64 bits and the division truncates toward zero. For example, 1919 at 50
// percent is 95950 / 100 = 959, and 150 at -1 percent is -1.
int PercentPosition(int Extent, int Percent) { return static_cast<int>(static_cast<int64_t>(Extent) * Percent / 100); }

}  // namespace vexlo
