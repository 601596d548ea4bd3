#pragma once
#include <memory>

#include "edit/JobEffects.h"
#include "edit/WatermarkImageCache.h"
#include "media/Bitmap.h"

namespace vexlo {

// Draws one job's adjustments, text and image on a 24-bit frame, in the order its
// ProcessText / ProcessImage flags ask for. The image comes from ImageCache when given,
// else straight from its file. Errors (unreadable image, unusable font) are thrown.
void DrawJobEffects(TBitmap& Bitmap, const TJobEffects& Effects, TWatermarkImageCache* ImageCache = nullptr);

// The same with the job's watermark image at hand (JobWatermarkImage).
void DrawJobEffectsWithImage(TBitmap& Bitmap, const TJobEffects& Effects, const TWatermarkImage* Image);

// The job's watermark image from ImageCache or its file; null when the job has none.
// Throws EBitmapError when it cannot be read.
std::shared_ptr<const TWatermarkImage> JobWatermarkImage(const TJobEffects& Effects, TWatermarkImageCache* ImageCache);

// The part of a Width x Height frame that drawing the job can change, inside the frame: all of
// it when the job adjusts the picture, else the rectangle around its text and image (empty when
// neither reaches the frame). Image as JobWatermarkImage gives it.
TBitmapRect JobEffectsRegion(const TJobEffects& Effects, const TWatermarkImage* Image, int Width, int Height);

}  // namespace vexlo
