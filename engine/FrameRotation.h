#pragma once
// Turns a stream's decoded pictures upright before anything draws on them or scales them.
#include <string>

#include "media/FFmpegPtr.h"

namespace vexlo {

class TFrameRotation {
public:
    // Degrees clockwise (0, 90, 180 or 270); 0 turns nothing.
    void Reset(int degrees);
    int Degrees() const { return degrees_; }

    // The upright picture: `frame` itself when nothing turns, otherwise a picture owned by this
    // object and valid until the next call. Raises FFmpegException when the filters fail.
    AVFrame* Apply(AVFrame* frame);

private:
    void Build(const AVFrame* frame);

    int degrees_ = 0;
    ff::FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
    ff::FramePtr upright_;
};

}  // namespace vexlo
