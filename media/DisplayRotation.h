#pragma once
// The turn a video stream asks for when shown: phones store their pictures as the camera
// saw them and mark the stream with a display matrix (older files with a "rotate" tag).
#include "media/FFmpegApi.h"

namespace vexlo {

// Degrees clockwise that make the stored picture upright: 0, 90, 180 or 270. Other angles
// and mirrored matrices count as 0.
int StreamRotation(const AVStream* st);

// The stored size as shown: the sides swapped for a quarter turn.
inline bool SwapsSides(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace vexlo
