#pragma once
// Converts library pictures to the engine's 24-bit BGR bitmap and back, with cached
// scalers; used by the frame hook and the preview pictures.
#include <vector>

#include "media/Bitmap.h"
#include "media/FFmpegPtr.h"

namespace vexlo {

class TFrameBitmap {
public:
    // Fills Bitmap() from the picture; false when no scaler could be made.
    bool Convert(const uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height);
    // Copies the bitmap back into the picture (same size and format as converted last).
    bool WriteBack(uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height);

    // Pictures of these formats and sizes can take a part of the frame through RGB and back
    // alone (planar 8-bit YUV at even sizes); others go whole.
    static bool RegionsSupported(int pixFmt, int width, int height);
    // The part of the frame a region conversion of `wanted` carries: `wanted` clipped to the
    // frame and rounded out to the format's chroma grid (empty when nothing is left).
    static TBitmapRect RoundOut(int pixFmt, int width, int height, const TBitmapRect& wanted);
    // Like Convert and WriteBack for RoundOut(region) only, with pixels identical to those of
    // the whole picture's conversion. ConvertRegion leaves the bitmap's other pixels as they
    // were (they are stale); WriteBackRegion never writes a frame pixel outside the region.
    // Only for RegionsSupported pictures.
    bool ConvertRegion(const uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height,
                       const TBitmapRect& region);
    bool WriteBackRegion(uint8_t* const data[4], const int linesize[4], int pixFmt, int width, int height,
                         const TBitmapRect& region);

    TBitmap& Bitmap() { return bitmap_; }
    void Reset();

private:
    // The part e of the frame (source pointers at its top-left) into the same part of the bitmap.
    void ScaleToBitmap(SwsContext* sws, const uint8_t* const src[4], const int linesize[4], const TBitmapRect& e);

    TBitmap bitmap_;
    ff::SwsPtr toRgb_, fromRgb_;
    int toKey_[3] = {-1, -1, -1}, fromKey_[3] = {-1, -1, -1};
    // The region's planes on their way back, before the region's own pixels go into the frame.
    std::vector<uint8_t, TBitmapAllocator<uint8_t>> planes_;
    std::vector<uint8_t, TBitmapAllocator<uint8_t>> rows_;  // whole blocks of a row, see ScaleToBitmap
};

}  // namespace vexlo
