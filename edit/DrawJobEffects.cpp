/*
 * Draws a job's picture adjustment, text watermark and image watermark onto a 24-bit bitmap, and
 * reports which rectangle of a frame that drawing can change. DrawJobEffects gets the image
 * through JobWatermarkImage and hands it to DrawJobEffectsWithImage, which runs the three steps
 * Adjust, Text and Blend in an order set by ProcessText and ProcessImage. Each step checks for
 * itself whether the job asks for it, so every order calls all three. JobEffectsRegion makes the
 * same checks to bound the change: the whole frame for any adjustment, else the union of the text
 * and image rectangles as Placed cuts them.
 */
#include "edit/DrawJobEffects.h"

#include <algorithm>
#include <cstdint>

#include "edit/BlendImage.h"
#include "edit/ColorAdjust.h"
#include "edit/TextWatermark.h"

namespace vexlo {
namespace {

void Adjust(TBitmap& bitmap, const TJobEffects& e) {
    // Exposure is tested apart from ColorAdjustNeutral, giving four cases: both go through the one
    // combined call, one alone goes through its own call, and neither leaves the bitmap untouched.
    const bool colour = !ColorAdjustNeutral(e), exposure = e.Exposure != 0;
    if (colour && exposure)
        ApplyColorAdjustAndExposure(bitmap, e.Brightness, e.Contrast, e.Saturation, static_cast<float>(e.Exposure));
    else if (colour)
        ApplyColorAdjust(bitmap, e.Brightness, e.Contrast, e.Saturation);
    else if (exposure)
        ApplyExposure(bitmap, static_cast<float>(e.Exposure));
}

void Text(TBitmap& bitmap, const TJobEffects& e) {
    if (!e.WatermarkText.empty()) DrawWatermarkText(bitmap, e.WatermarkText, e.WatermarkFont, e.TextLeft, e.TextTop);
}

void Blend(TBitmap& bitmap, const TJobEffects& e, const TWatermarkImage* image) {
    // An empty Alpha vector is passed as null.
    if (image)
        BlendImage(bitmap, image->Picture, e.ImageLeft, e.ImageTop, e.ImageAlpha, e.ImageBlend,
                   image->Alpha.empty() ? nullptr : image->Alpha.data());
}

// A rectangle at (left, top) of the frame, cut to the frame; positions far outside stay outside.
TBitmapRect Placed(const TBitmapRect& r, int left, int top, int width, int height) {
    if (r.Empty()) return {};
    // The sums are taken in 64 bits so a huge offset plus a rectangle edge cannot overflow int.
    // For example, left 2147483000 with Right 1000 keeps x0 far beyond the width, so x1 <= x0 and
    // the result is empty.
    const int64_t x0 = std::max<int64_t>(int64_t{left} + r.Left, 0), y0 = std::max<int64_t>(int64_t{top} + r.Top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{left} + r.Right, width);
    const int64_t y1 = std::min<int64_t>(int64_t{top} + r.Bottom, height);
    // With no overlap the result is empty. For example, left -500 with r spanning 0..100 gives x0
    // = 0 and x1 = -400.
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

TBitmapRect Union(const TBitmapRect& a, const TBitmapRect& b) {
    // An empty side is skipped; otherwise its zero corners would stretch the union to the origin.
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

void DrawJobEffectsWithImage(TBitmap& Bitmap, const TJobEffects& Effects, const TWatermarkImage* Image) {
    const TJobEffects& e = Effects;
    // A loaded image is ignored when the job names no watermark image.
    const TWatermarkImage* image = e.WatermarkImage.empty() ? nullptr : Image;
    // With both flags, the adjustment also changes the text and the image. With text only, the
    // text is adjusted and the image is drawn afterwards. With image only, the image is adjusted
    // and the text comes after. With neither flag, both watermarks are drawn over the adjusted
    // picture.
    if (e.ProcessText && e.ProcessImage) {
        Text(Bitmap, e), Blend(Bitmap, e, image), Adjust(Bitmap, e);
    } else if (e.ProcessText) {
        Text(Bitmap, e), Adjust(Bitmap, e), Blend(Bitmap, e, image);
    } else if (e.ProcessImage) {
        Blend(Bitmap, e, image), Adjust(Bitmap, e), Text(Bitmap, e);
    } else {
        Adjust(Bitmap, e), Text(Bitmap, e), Blend(Bitmap, e, image);
    }
}

std::shared_ptr<const TWatermarkImage> JobWatermarkImage(const TJobEffects& Effects, TWatermarkImageCache* ImageCache) {
    // A job without an image returns null and never touches the cache.
    if (Effects.WatermarkImage.empty()) return nullptr;
    if (ImageCache) return ImageCache->Get(Effects.WatermarkImage);
    // Without a cache, every call reads the file again.
    return std::make_shared<const TWatermarkImage>(LoadWatermarkImage(Effects.WatermarkImage));
}

void DrawJobEffects(TBitmap& Bitmap, const TJobEffects& Effects, TWatermarkImageCache* ImageCache) {
    const auto image = JobWatermarkImage(Effects, ImageCache);
    DrawJobEffectsWithImage(Bitmap, Effects, image.get());
}

TBitmapRect JobEffectsRegion(const TJobEffects& Effects, const TWatermarkImage* Image, int Width, int Height) {
    const TJobEffects& e = Effects;
    if (Width <= 0 || Height <= 0) return {};
    // Any adjustment can change every pixel, so the region is the whole frame.
    if (!ColorAdjustNeutral(e) || e.Exposure != 0) return {0, 0, Width, Height};
    TBitmapRect r;
    if (!e.WatermarkText.empty())
        r = Placed(WatermarkTextBounds(e.WatermarkText, e.WatermarkFont), e.TextLeft, e.TextTop, Width, Height);
    // Same test as DrawJobEffectsWithImage. The union keeps the text rectangle, which is empty
    // when there is no text.
    if (Image && !e.WatermarkImage.empty())
        r = Union(
            r, Placed({0, 0, Image->Picture.Width(), Image->Picture.Height()}, e.ImageLeft, e.ImageTop, Width, Height));
    return r;
}

}  // namespace vexlo
