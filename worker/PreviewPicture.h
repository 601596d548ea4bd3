#pragma once
// The pictures a worker sends for the progress window: no larger than the window shows them,
// so that ten a second cost little to make, send and draw.
#include "media/Bitmap.h"

namespace vexlo {

// The picture shrunk (never enlarged) to fit width x height with its shape kept, each pixel
// the average of the source pixels it covers; a copy when it fits already.
TBitmap ShrinkToFit(const TBitmap& source, int width, int height);

}  // namespace vexlo
