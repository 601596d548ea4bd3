#pragma once
// Turns the current output profile and one job's picture edits into the options of an
// engine task: disc target, container, codecs, rates, frame size, crop and filters.
#include <cstdint>
#include <string>

#include "engine/ConvertOptions.h"
#include "profiles/Profile.h"

namespace vexlo {

struct TlvFilesRecord;

// What the builder needs to know about the source; the media probe provides it.
class ISourceVideoInfo {
public:
    virtual ~ISourceVideoInfo() = default;
    virtual int VideoStreamCount() const = 0;
    // Of the first video stream as it is shown (a rotated picture's sides swapped); 0 when unknown.
    virtual int VideoWidth() const = 0;
    virtual int VideoHeight() const = 0;
    virtual int64_t VideoBitRate() const = 0;  // bit/s
    // Width / height of one pixel as shown; 1 for square or unknown pixels.
    virtual double VideoPixelAspect() const { return 1.0; }
    // Frames a second of the first video stream; 0 when unknown.
    virtual double VideoFrameRate() const { return 0; }
    // Of the whole source, microseconds; 0 when unknown.
    virtual int64_t Duration() const { return 0; }
};

// Fixed facts, for sources described by hand.
struct TSourceVideoFacts final : ISourceVideoInfo {
    int Streams = 1, Width = 0, Height = 0;
    int64_t BitRate = 0;
    double PixelAspect = 1.0;
    double FrameRate = 0;
    int64_t Length = 0;
    TSourceVideoFacts(int streams, int width, int height, int64_t bitRate, double pixelAspect = 1.0,
                      double frameRate = 0, int64_t length = 0)
        : Streams(streams),
          Width(width),
          Height(height),
          BitRate(bitRate),
          PixelAspect(pixelAspect),
          FrameRate(frameRate),
          Length(length) {}
    int VideoStreamCount() const override { return Streams; }
    int VideoWidth() const override { return Width; }
    int VideoHeight() const override { return Height; }
    int64_t VideoBitRate() const override { return BitRate; }
    double VideoPixelAspect() const override { return PixelAspect; }
    double VideoFrameRate() const override { return FrameRate; }
    int64_t Duration() const override { return Length; }
};

// Letterbox margins: L on the left and right, T at the top and bottom, each even.
struct TBoxMargins {
    int Left = 0;
    int Top = 0;
};
// Margins that fit an sW x sH picture into a tW x tH box keeping its shape. At least
// 2 px of picture always remain on each axis.
TBoxMargins PadForBox(int sW, int sH, int tW, int tH);

// Pan and scan: the even amount cut from both sides of one axis. The axis is the one on
// which the record's cropped picture is wider than the shape; the amount brings the full
// picture to the shape on it, but is never less than the record's own margins on that axis, so that
// what the user cropped away stays away.
struct TPanScanCrop {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};
// The shape, shapeW:shapeH in source pixels, is 4:3 unless the target's pixels or the
// source's are not square.
TPanScanCrop PanScanCrop(int sW, int sH, int cropTop, int cropLeft, int cropBottom, int cropRight, int64_t shapeW = 4,
                         int64_t shapeH = 3);

// True for "as source" and for a size the builder can read (text, "x", text); anything else
// needs the user's answer before the job is made (AnswerFrameSize).
bool UsableFrameSize(const std::string& size);

// Fills the profile's part of the task's options for one job from the values given; reads
// no settings and asks nothing.
void BuildOutputOptions(const TlvFilesRecord& record, const TProfile& profile, TOutputOptions& outputOptions,
                        const ISourceVideoInfo& probe, TInputOptions& inputOptions);

// Why a job of a size-limited format cannot keep its limit ("" when it can, or the format has
// none): the source's length is not known, or the kept part leaves no room for any picture.
// `built`: BuildOutputOptions' result for the job.
std::string SizeLimitRefusal(const TlvFilesRecord& record, const TProfile& profile, const TOutputOptions& built,
                             const ISourceVideoInfo& probe);

}  // namespace vexlo
