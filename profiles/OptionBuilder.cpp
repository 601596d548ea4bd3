#include "profiles/OptionBuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "edit/JobRecord.h"
#include "media/TimeFormat.h"
#include "platform/Text.h"
#include "profiles/DeliveryTargets.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/ParameterBoxes.h"
#include "profiles/ParameterMaps.h"

namespace vexlo {
namespace {

// Frame sizes beyond this are not pictures any encoder here accepts.
constexpr int kMaxFrameSide = 8192;

int EvenFloor(int v) { return v - (v % 2); }

// text x 1000, truncated toward zero, from an integer or decimal text; false when the text
// is not a number or the result does not fit a bit rate.
bool ThousandsOf(const std::string& text, int& out) {
    double check;
    if (!ParseDecimal(text, check)) return false;
    bool negative = text[0] == '-';
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    long long whole = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > INT_MAX) return false;
    }
    long long fraction = 0;
    int digits = 0;
    if (i < text.size())
        for (++i; i < text.size() && digits < 3; ++i, ++digits) fraction = fraction * 10 + (text[i] - '0');
    for (; digits < 3; ++digits) fraction *= 10;
    long long v = whole * 1000 + fraction;
    if (v > INT_MAX) return false;
    out = static_cast<int>(negative ? -v : v);
    return true;
}

int ClampBitRate(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX)); }

void ApplyDiscTarget(const std::string& format, const std::string& videoSize, TOutputOptions& out) {
    static const struct {
        const char* format;
        int type, norm;
        const char* wideSize;  // the size that makes a DVD 16:9
    } targets[] = {{"ntsc-dvd", kTargetDVD, kNormNTSC, "720x480"}, {"pal-dvd", kTargetDVD, kNormPAL, "720x576"},
                   {"ntsc-vcd", kTargetVCD, kNormNTSC, nullptr},   {"pal-vcd", kTargetVCD, kNormPAL, nullptr},
                   {"ntsc-svcd", kTargetSVCD, kNormNTSC, nullptr}, {"pal-svcd", kTargetSVCD, kNormPAL, nullptr}};
    for (const auto& t : targets)
        if (format == t.format) {
            out.TargetType = t.type;
            out.TargetNorm = t.norm;
            out.AspectRatio = (t.wideSize && videoSize == t.wideSize) ? "16:9" : "4:3";
        }
}

// The stored bit rate in kbit/s as bit/s; the audio rule.
void ApplyAudioBitRate(const TProfile& profile, TOutputOptions& out) {
    std::string rate = ChoiceOr(profile.AudioBitRate, "128");
    int bps;
    if (rate != kAsSource && ThousandsOf(rate, bps) && bps > 0) out.AudioBitrate = bps;
}

void ApplyVolume(const TProfile& profile, TOutputOptions& out) {
    std::string volume = ChoiceOr(profile.Volume, "");
    int v;
    // A hand-edited value that is no volume (not a whole number, negative) is ignored.
    if (!volume.empty() && volume != "256" && ParseInteger(volume, v) && v >= 0) out.Volume = v;
}

bool PositiveInteger(const std::string& text, int& v) { return text != kAsSource && ParseInteger(text, v) && v > 0; }

void AudioOnly(const TProfile& profile, TOutputOptions& out, TInputOptions& in) {
    out.AudioCodec = ChoiceOr(profile.AudioEncoder, "libfaac");
    int v;
    if (PositiveInteger(ChoiceOr(profile.Channel, "2"), v)) out.AudioChannels = v;
    if (PositiveInteger(ChoiceOr(profile.SampleRate, "44100"), v)) out.AudioSampleRate = v;
    ApplyAudioBitRate(profile, out);
    ApplyVolume(profile, out);
    in.ExtOptions = "vn=1";
    out.DisableVideo = true;
    out.DisableSubtitle = true;
}

void ApplyVideoCodec(const std::string& encoder, const std::string& format, TOutputOptions& out) {
    static const char* const direct[] = {"mpeg4",   "libxvid", "mpeg1video", "msmpeg4",  "msmpeg4v1", "msmpeg4v2",
                                         "huffyuv", "dvvideo", "rawvideo",   "h263p",    "h263",      "rv10",
                                         "rv20",    "ljpeg",   "mjpeg",      "svq1",     "zlib",      "wmv1",
                                         "wmv2",    "libx265", "libvpx-vp9", "libsvtav1"};
    for (const char* name : direct)
        if (encoder == name) out.VideoCodec = encoder;
    if (encoder == "mpeg2video") {
        out.VideoCodec = encoder;
        out.TargetType = kTargetDVD;
    } else if (encoder == "libx264") {
        out.VideoCodec = encoder;
        if (format == "psp")
            out.VideoPreset = "libx264-psp";
        else if (format == "ipod")
            out.VideoPreset = "libx264-ipod";
        else if (format == "ps3")
            out.VideoPreset = "libx264-ps3";
        else
            out.VideoPreset = "libx264-mp4";
    }
}

// tW x tH from paraVideoSize; false when the frame size cannot be known at all.
bool TargetSize(const std::string& size, const TOutputOptions& out, int sW, int sH, int& tW, int& tH) {
    tW = sW;
    tH = sH;
    if (size != kAsSource) {
        if (UsableFrameSize(size)) {
            const size_t p = size.find('x');
            if (!ParseInteger(size.substr(0, p), tW)) tW = sW;
            if (!ParseInteger(size.substr(p + 1), tH)) tH = sH;
            if (ToLowerAscii(out.VideoCodec) == "h263" &&
                std::string("704x576,352x288,176x144,160x120,128x96").find(size) == std::string::npos) {
                if (tW > 352)
                    tW = 704, tH = 576;
                else if (tW > 176)
                    tW = 352, tH = 288;
            }
        }
        // An unreadable size was answered before the job was made (AnswerFrameSize); one
        // that still reaches here converts at the source's size.
    }
    // A hand-edited size may be negative, odd or huge: the source's side stands in for a
    // side that is no size, and every side becomes an even number the encoders take.
    if (tW <= 0) tW = sW;
    if (tH <= 0) tH = sH;
    if (tW <= 0 || tH <= 0) return false;
    tW = std::max(2, EvenFloor(std::min(tW, kMaxFrameSide)));
    tH = std::max(2, EvenFloor(std::min(tH, kMaxFrameSide)));
    return true;
}

std::string Size(int w, int h, char sep) { return std::to_string(w) + sep + std::to_string(h); }

struct TRecordCrop {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool any() const { return top > 0 || left > 0 || bottom > 0 || right > 0; }
};

// The record's margins, without negatives, and none on an axis they would use up.
TRecordCrop UsableCrop(const TlvFilesRecord& r, int sW, int sH) {
    TRecordCrop c{std::max(0, r.CropTop), std::max(0, r.CropLeft), std::max(0, r.CropBottom), std::max(0, r.CropRight)};
    if (static_cast<int64_t>(c.left) + c.right > sW - 2) c.left = c.right = 0;
    if (static_cast<int64_t>(c.top) + c.bottom > sH - 2) c.top = c.bottom = 0;
    return c;
}

// A w:h ratio in lowest terms.
std::string Ratio(int64_t w, int64_t h) {
    int64_t a = w, b = h;
    while (b) a = std::exchange(b, a % b);
    if (a > 1) w /= a, h /= a;
    return std::to_string(w) + ":" + std::to_string(h);
}

// The shape the target is shown at where its pixels are not square: DV frames are shown at
// 4:3 (16:9 when wide or high definition), disc targets at the aspect their format states.
// {0, 0} for square pixels.
struct TShownAspect {
    int w = 0, h = 0;
    bool square() const { return w <= 0 || h <= 0; }
};
TShownAspect TargetShownAspect(const std::string& format, const TOutputOptions& out, int tH) {
    const bool wide = out.AspectRatio == "16:9";
    if (ToLowerAscii(out.VideoCodec) == "dvvideo") return (wide || tH > 576) ? TShownAspect{16, 9} : TShownAspect{4, 3};
    for (const char* disc : {"ntsc-dvd", "pal-dvd", "ntsc-vcd", "pal-vcd", "ntsc-svcd", "pal-svcd"})
        if (format == disc) return wide ? TShownAspect{16, 9} : TShownAspect{4, 3};
    return {};
}

struct TGeometry {
    int sW = 0, sH = 0, tW = 0, tH = 0;
    double sourcePixel = 1.0;  // width / height of a source pixel as shown
    TShownAspect shown;        // of the target, when its pixels are not square

    double targetPixel() const { return shown.square() ? 1.0 : double(shown.w) * tH / (double(shown.h) * tW); }
    // The source's width counted in target pixels: the box then keeps the shape the source is shown at.
    int sourceWidthInTarget() const {
        const double scale = sourcePixel / targetPixel();
        if (std::abs(scale - 1.0) < 1e-9) return sW;
        return static_cast<int>(std::clamp<double>(std::lround(sW * scale), 1, kMaxFrameSide * 4));
    }
    // AspectRatio for a frame of fW x fH target pixels.
    std::string aspect(int fW, int fH) const {
        if (shown.square()) return Size(fW, fH, ':');
        return Ratio(int64_t(shown.w) * tH * fW, int64_t(shown.h) * tW * fH);
    }
    // The shape pan and scan cuts toward, in source pixels: 4:3, or the target's own where its
    // pixels are not square, as shown.
    std::pair<int64_t, int64_t> panShape() const {
        const int64_t w = shown.square() ? 4 : shown.w, h = shown.square() ? 3 : shown.h;
        if (std::abs(sourcePixel - 1.0) < 1e-9) return {w, h};
        return {std::llround(w * 10000 / sourcePixel), h * 10000};
    }
};

// Step of the zoom mode; returns the filter text F.
std::string ApplyZoom(const std::string& zoom, const TRecordCrop& crop, const TGeometry& g, TOutputOptions& out) {
    const int sW = g.sW, sH = g.sH, tW = g.tW, tH = g.tH;
    std::string f;
    if (zoom == "full") {
        if (crop.any()) {
            out.CropTop = crop.top;
            out.CropBottom = crop.bottom;
            out.CropLeft = crop.left;
            out.CropRight = crop.right;
        }
        out.FrameSize = Size(tW, tH, 'x');
        out.AspectRatio = g.aspect(tW, tH);
    } else if (zoom == "lbox") {
        TBoxMargins m = PadForBox(g.sourceWidthInTarget(), sH, tW, tH);
        int iW = tW - 2 * m.Left, iH = tH - 2 * m.Top;
        std::string pad = "pad=" + Size(tW, tH, ':') + ":" + Size(m.Left, m.Top, ':');
        if (crop.any()) {
            // Without a frame size the engine's frame is the source's.
            out.AspectRatio = g.shown.square() ? Size(iW, iH, ':') : g.aspect(sW, sH);
            f = "crop=" + Size(crop.left, crop.top, ':') + ":" +
                Size(sW - crop.left - crop.right, sH - crop.top - crop.bottom, ':') + ",scale=" + Size(iW, iH, ':') +
                "," + pad;
        } else {
            out.AspectRatio = g.aspect(iW, iH);
            out.FrameSize = Size(iW, iH, 'x');
            f = pad;
        }
    } else if (zoom == "pan") {
        const auto [shapeW, shapeH] = g.panShape();
        TPanScanCrop c = PanScanCrop(sW, sH, crop.top, crop.left, crop.bottom, crop.right, shapeW, shapeH);
        if (c.Left > 0) out.CropLeft = out.CropRight = c.Left;
        if (c.Top > 0) out.CropTop = out.CropBottom = c.Top;
        out.FrameSize = Size(tW, tH, 'x');
        out.AspectRatio = g.aspect(tW, tH);
    } else if (zoom == "center") {
        // The source keeps its own scale when it fits the box and is centred in black;
        // a larger source is fitted first, as in letterbox.
        if (sW <= tW && sH <= tH) {
            f = Format("pad=%d:%d:%d:%d:black", tW, tH, EvenFloor((tW - sW) / 2), EvenFloor((tH - sH) / 2));
        } else {
            TBoxMargins m = PadForBox(g.sourceWidthInTarget(), sH, tW, tH);
            f = Format("scale=%d:%d,pad=%d:%d:%d:%d:black", tW - 2 * m.Left, tH - 2 * m.Top, tW, tH, m.Left, m.Top);
        }
        out.FrameSize = Size(tW, tH, 'x');
        out.AspectRatio = g.aspect(tW, tH);
    }
    return f;
}

void AddOptionLine(std::string& lines, const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; }

// The bound tW x tH turned to the source's orientation, the source fitted inside it keeping
// its shape (as shown) and never enlarged; even sides.
void FitInside(int sW, int sH, double sourcePixel, int& tW, int& tH) {
    const double shownW = sW * (sourcePixel > 0 ? sourcePixel : 1.0);
    if (shownW <= 0 || sH <= 0) return;
    if ((shownW < sH) != (tW < tH) && shownW != sH) std::swap(tW, tH);
    const double scale = std::min({1.0, tW / shownW, tH / double(sH)});
    tW = std::max(2, EvenFloor(std::min<int>(static_cast<int>(std::lround(shownW * scale)), kMaxFrameSide)));
    tH = std::max(2, EvenFloor(std::min<int>(static_cast<int>(std::lround(sH * scale)), kMaxFrameSide)));
}

// The kept part of the source: the trimmed length, else the rest after the trim start.
int64_t KeptDuration(const TlvFilesRecord& record, const ISourceVideoInfo& probe) {
    if (record.TrimLength > 0) return record.TrimLength;
    return std::max<int64_t>(0, probe.Duration() - std::max<int64_t>(0, record.TrimStart));
}

// The size-limited formats' bit-rate box holds megabytes: false for any other, else the
// megabytes and the video rate that fills them (0 when none can).
bool SizeLimitRate(const TlvFilesRecord& record, const TProfile& profile, const TOutputOptions& out,
                   const ISourceVideoInfo& probe, int& megabytes, int& rate) {
    const TDeliveryTarget* target = DeliveryTargetOf(ToLowerAscii(profile.FormatKeyword));
    if (!target || !target->SizeLimit || out.DisableVideo) return false;
    if (!PositiveInteger(ChoiceOr(profile.VideoBitRate, "8"), megabytes)) return false;
    const int audio = out.DisableAudio ? 0 : std::max(0, out.AudioBitrate);
    rate = SizeLimitVideoBitRate(megabytes, KeptDuration(record, probe), audio);
    return true;
}

}  // namespace

bool UsableFrameSize(const std::string& size) {
    if (size == kAsSource) return true;
    const size_t p = size.find('x');
    return p != std::string::npos && p >= 1 && p + 1 < size.size();
}

TBoxMargins PadForBox(int sW, int sH, int tW, int tH) {
    TBoxMargins m;
    if (sW <= 0 || sH <= 0 || tW <= 0 || tH <= 0) return m;
    double rW = static_cast<double>(sW) / tW, rH = static_cast<double>(sH) / tH;
    if (rW > rH) {
        int h = static_cast<int>(sH / rW);
        m.Top = ((tH - 2 * (h / 2)) / 4) * 2;
        if (tH - 2 * m.Top < 2) m.Top = std::max(0, ((tH - 2) / 4) * 2);
    } else if (rW < rH) {
        int w = static_cast<int>(sW / rH);
        m.Left = ((tW - 2 * (w / 2)) / 4) * 2;
        if (tW - 2 * m.Left < 2) m.Left = std::max(0, ((tW - 2) / 4) * 2);
    }
    return m;
}

TPanScanCrop PanScanCrop(int sW, int sH, int cropTop, int cropLeft, int cropBottom, int cropRight, int64_t shapeW,
                         int64_t shapeH) {
    TPanScanCrop c;
    int64_t cw = static_cast<int64_t>(sW) - cropLeft - cropRight;
    int64_t ch = static_cast<int64_t>(sH) - cropTop - cropBottom;
    if (sW <= 0 || sH <= 0 || cw <= 0 || ch <= 0 || shapeW <= 0 || shapeH <= 0) return c;
    // Evenly cut from both sides of an extent so that `keep` remains, but at least `atLeast`
    // from each side, and never all of it.
    auto share = [](int extent, int64_t keep, int atLeast) {
        int64_t a = (extent - keep) / 2;
        a = std::max<int64_t>(a, atLeast + atLeast % 2);
        a = std::min<int64_t>(a, (extent - 2) / 2);
        return EvenFloor(static_cast<int>(std::max<int64_t>(a, 0)));
    };
    if (cw * shapeH > ch * shapeW) {
        c.Left = c.Right = share(sW, (sH * shapeW + shapeH / 2) / shapeH, std::max(cropLeft, cropRight));
    } else if (cw * shapeH < ch * shapeW) {
        c.Top = c.Bottom = share(sH, (sW * shapeH + shapeW / 2) / shapeW, std::max(cropTop, cropBottom));
    }
    return c;
}

void BuildOutputOptions(const TlvFilesRecord& record, const TProfile& profile, TOutputOptions& out,
                        const ISourceVideoInfo& probe, TInputOptions& in) {
    const std::string format = ToLowerAscii(profile.FormatKeyword);
    const std::string videoSize = ChoiceOr(profile.VideoSize, "null");

    ApplyDiscTarget(format, videoSize, out);

    const TDeliveryTarget* target = DeliveryTargetOf(format);
    // Players start an MP4 or M4A file while it downloads only with the index in front.
    if (target && target->FastStart) AddOptionLine(out.ExtOptions, "movflags=+faststart");

    const std::string encoder = ChoiceOr(profile.VideoEncoder, "");
    if (Trim(encoder).empty()) {
        AudioOnly(profile, out, in);
        return;
    }
    ApplyVideoCodec(encoder, format, out);
    if (target) {
        // The classic H.264 presets cap the rate far below what today's sizes need.
        out.VideoPreset.clear();
        const std::string options = DeliveryEncoderOptions(out.VideoCodec);
        if (!options.empty()) AddOptionLine(out.ExtOptions, options);
        if (target->Yuv420) AddOptionLine(out.ExtOptions, "pix_fmt=yuv420p");
        if (*target->VideoTag) out.VideoTag = target->VideoTag;
    }

    std::string f;
    if (probe.VideoStreamCount() <= 0) {
        out.DisableVideo = true;
    } else {
        int v;
        std::string bitRate = ChoiceOr(profile.VideoBitRate, "512");
        if (bitRate != kAsSource && ParseInteger(bitRate, v) && static_cast<int64_t>(v) * 1000 <= INT_MAX) {
            if (v > 0) out.VideoBitrate = v * 1000;
        } else {
            out.VideoBitrate = ClampBitRate(probe.VideoBitRate());
        }

        std::string frameRate = ChoiceOr(profile.FrameRate, "29.97");
        double fps;
        if (frameRate != kAsSource && ParseDecimal(frameRate, fps) && fps > 0)
            out.FrameRate = frameRate;
        else
            fps = probe.VideoFrameRate();
        if (target && target->MaxFrameRate > 0 && fps > target->MaxFrameRate + 0.01)
            out.FrameRate = std::to_string(target->MaxFrameRate);

        static const char* const containers[] = {"ipod", "3gp", "3g2", "avi",    "psp",
                                                 "mov",  "vcd", "flv", "mpegts", "vob"};
        for (const char* c : containers)
            if (format == c) out.FileFormat = profile.FormatKeyword;

        const int sW = std::max(0, probe.VideoWidth()), sH = std::max(0, probe.VideoHeight());
        int tW, tH;
        bool sized = TargetSize(videoSize, out, sW, sH, tW, tH);
        if (sized && target && target->FitInside) {
            const int64_t boundPixels = int64_t(tW) * tH;
            FitInside(sW, sH, probe.VideoPixelAspect(), tW, tH);
            // The listed rates suit pictures of the listed size; a smaller picture needs less.
            const int64_t pixels = int64_t(tW) * tH;
            if (!target->SizeLimit && out.VideoBitrate > 0 && pixels < boundPixels)
                out.VideoBitrate = static_cast<int>(int64_t(out.VideoBitrate) * pixels / boundPixels);
        }

        for (int* field : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
            if (*field == -1) *field = 0;

        if (sized) {
            TGeometry g{sW,
                        sH,
                        tW,
                        tH,
                        probe.VideoPixelAspect() > 0 ? probe.VideoPixelAspect() : 1.0,
                        TargetShownAspect(format, out, tH)};
            f = ApplyZoom(record.ZoomMode, UsableCrop(record, sW, sH), g, out);
        }
    }

    // An empty F adds nothing: a trailing "," would break the caller's filter graph.
    if (!f.empty()) out.VideoFilters = out.VideoFilters.empty() ? f : out.VideoFilters + "," + f;

    std::string audio = ChoiceOr(profile.AudioEncoder, "");
    out.AudioCodec = audio == "libamr_nb" ? "libopencore_amrnb" : audio;
    if (Trim(audio).empty()) out.DisableAudio = true;
    int v;
    std::string channels = ChoiceOr(profile.Channel, "2");
    if (channels != kAsSource && ParseInteger(channels, v)) out.AudioChannels = v;
    ApplyVolume(profile, out);
    if (PositiveInteger(ChoiceOr(profile.SampleRate, "44100"), v)) out.AudioSampleRate = v;
    ApplyAudioBitRate(profile, out);

    int megabytes = 0, rate = 0;
    if (SizeLimitRate(record, profile, out, probe, megabytes, rate)) {
        // The file is encoded twice so that it lands on its size. No room for a picture at
        // all: the lowest rate (a batch refuses such a job; see SizeLimitRefusal).
        out.VideoBitrate = rate > 0 ? rate : 32000;
        out.MaxRate = -1;
        AddOptionLine(out.ExtOptions, "passes=2");
    }
}

std::string SizeLimitRefusal(const TlvFilesRecord& record, const TProfile& profile, const TOutputOptions& built,
                             const ISourceVideoInfo& probe) {
    int megabytes = 0, rate = 0;
    if (!SizeLimitRate(record, profile, built, probe, megabytes, rate) || rate > 0) return {};
    const int64_t kept = KeptDuration(record, probe);
    if (kept <= 0)
        return "The size limit of " + std::to_string(megabytes) +
               " MB needs the length of the source, which is not known.";
    return DurationLabel(kept) + " of video and sound does not fit in " + std::to_string(megabytes) +
           " MB. Choose a larger size or a shorter part.";
}

}  // namespace vexlo
