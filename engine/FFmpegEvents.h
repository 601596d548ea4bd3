#pragma once
// The converter's event records. Times are microseconds.
#include <cstdint>
#include <string>

#include "media/Bitmap.h"

namespace vexlo {

// A decoded frame's own planes, when it has three planes of 8-bit YUV samples.
struct THookPlanes {
    uint8_t* Data[3] = {};  // null when the frame is of another kind
    int Linesize[3] = {};
    int Width = 0, Height = 0;
    int ChromaShiftX = 0, ChromaShiftY = 0;
    bool FullRange = false;
    // When set, the decoded picture, which the decoder still holds: Data is then a new picture
    // of the same kind that holds nothing yet. A hook that changes the planes reads these and
    // writes every pixel of Data (saving the copy of the picture), and says so in Written;
    // otherwise the engine copies them into Data after the hook.
    const uint8_t* Source[3] = {};
    int SourceLinesize[3] = {};
    bool Written = false;  // out
};

struct THookInfo {
    int TaskIndex = -1;
    TBitmap* Bitmap = nullptr;  // the decoded frame, 24-bit BGR, owned by the task
    int FrameNumber = 0;        // first frame = 1
    int64_t PTS = 0;
    bool Update = true;     // in/out: True writes the bitmap back into the frame
    bool StopHook = false;  // in/out: True ends hooking for the rest of the task
    // In/out. In: the part of Bitmap that holds this frame (the whole frame unless the hook
    // asked for less); the bitmap's other pixels are stale. Out: the part the hook changed;
    // the engine writes back only that part and, from the next frame on, converts only it.
    // A hook that needs more than it was given sets Region to what it needs without drawing
    // and is called once more for the same frame with that part converted.
    TBitmapRect Region{0, 0, INT32_MAX, INT32_MAX};  // a record made by hand: all of Bitmap
    // The frame itself. A hook may change these planes instead of Bitmap and hand back an
    // empty Region: the engine then writes nothing back and stops converting to RGB.
    THookPlanes Planes;
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
    int TaskIndex = -1;
    const TBitmap* Bitmap = nullptr;  // copy of the picture given to the encoder
    int FrameNumber = 0;
    int64_t PTS = 0;
};

struct TProgressInfo {
    int TaskIndex = -1;
    int FileIndex = 0;     // -1 in the final report
    int FrameNumber = -1;  // -1 without video
    int FPS = -1;
    float Quality = -1.0f;
    float BitRate = 0.0f;  // kbit/s
    int64_t CurrentSize = 0;
    int64_t CurrentDuration = 0;
    int64_t TotalDuration = -1;
    // Where the file written so far ends; -1 while none is written (the first of two passes,
    // whose progress fills the first half of CurrentDuration).
    int64_t WrittenDuration = -1;
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
    int TaskIndex = -1;
    bool Finished = false;
    bool Failed = false;
    std::string ErrorMessage;
    // A finished task's reservation, e.g. a source that ended before its stated length.
    std::string Warning;
};

}  // namespace vexlo
