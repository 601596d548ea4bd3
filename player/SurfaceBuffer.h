#pragma once
// A 32-bit picture buffer for the display surface, with the stride and tail padding
// swscale's SIMD writers need.
#include <cstdint>

#include "media/FFmpegPtr.h"

namespace vexlo {

class TSurfaceBuffer {
public:
    void Resize(int width, int height) {
        if (width == width_ && height == height_ && data_) return;
        width_ = width;
        height_ = height;
        stride_ = ((width * 4) + 63) & ~63;
        size_t bytes = static_cast<size_t>(stride_) * static_cast<size_t>(height > 0 ? height : 0) + 64;
        data_.reset(static_cast<uint8_t*>(ff::avutil.av_mallocz(bytes)));
    }
    uint8_t* Data() const { return data_.get(); }
    int Stride() const { return stride_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    ff::AvMemPtr<uint8_t> data_;
    int width_ = 0, height_ = 0, stride_ = 0;
};

// Where a picture lands on the surface.
struct TDisplayRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TDisplayRect&) const = default;
};

// The picture's rectangle on a display of displayW x displayH: aspectRatio > 0 as given,
// 0 the picture's own (sample aspect x width / height), < 0 stretched over the display.
TDisplayRect PictureRect(float aspectRatio, AVRational sampleAspect, int width, int height, int displayW, int displayH);

}  // namespace vexlo
