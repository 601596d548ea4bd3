/*
 * Opens a media file or takes over an already opened format context, caches container facts, and
 * answers per-stream queries from them. Open and AttachContext both call Close first, and Close
 * resets everything and reruns ReadInfo, so the cached counts always describe the current context.
 * ReadInfo is virtual, so TAVProbe can derive its default stream from the counts. Query methods
 * begin with NeedFile. Errors go through Fail, which stores the text in lastError_ and logs it.
 */
#include "probe/AVProbe.h"

#include "media/DisplayRotation.h"
#include "media/FFmpegException.h"
#include "media/FFmpegLoader.h"
#include "media/MediaUrl.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "probe/InfoText.h"
#include "probe/StreamFacts.h"

namespace vexlo {
namespace {

// Target time base for the microsecond copies of start time and duration.
constexpr AVRational kMicroseconds{1, 1000000};

// The time base some streams arrive with is unusable (x/0); it is mended on the stream
// itself so that every later reader rescales with the same value.
void RepairTimeBase(AVStream* st) {
    // For example, a 1/0 time base becomes 1/1. When the numerator is also 0, the denominator
    // falls back to 1.
    if (st->time_base.den != 0) return;
    st->time_base.den = st->time_base.num;
    if (st->time_base.den == 0) st->time_base.den = 1;
}

// Raw start and duration stay in stream units. The microsecond fields are set only when the value
// is known and otherwise keep their defaults.
void FillCommon(TCommonStreamInfo& info, AVStream* st) {
    RepairTimeBase(st);
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecNameOf(st->codecpar);
    info.StartTime = st->start_time;
    if (st->start_time != AV_NOPTS_VALUE)
        info.StartTimeUs = ff::avutil.av_rescale_q(st->start_time, st->time_base, kMicroseconds);
    info.Duration = st->duration;
    if (st->duration != AV_NOPTS_VALUE)
        info.DurationUs = ff::avutil.av_rescale_q(st->duration, st->time_base, kMicroseconds);
    int64_t bitRate = st->codecpar->bit_rate;
    // Bit rates above INT32_MAX are clamped to INT32_MAX.
    info.BitRate = bitRate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bitRate);
}

}  // namespace

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() { TCustomAVProbe::Close(); }

// Failure is reported by throwing, never by returning false. The table order decides which missing
// library is named.
bool TCustomAVProbe::CheckLibraries() {
    struct Required {
        int index;
        const char* text;
    };
    static const Required kRequired[] = {
        {LIB_AVCODEC, "LibAVCodec not loaded."},
        {LIB_AVFORMAT, "LibAVFormat not loaded."},
        {LIB_AVUTIL, "LibAVUtil not loaded."},
        {LIB_SWSCALE, "LibSwScale not loaded."},
    };
    auto& loader = TFFmpegLoader::Instance();
    for (const auto& r : kRequired)
        if (!loader.IsLoaded(r.index)) throw FFmpegException(r.text);
    return true;
}

void TCustomAVProbe::Fail(TLogLevel level, const std::string& text) {
    lastError_ = text;
    FFLogger().Log(this, level, text);
}

bool TCustomAVProbe::NeedFile() {
    if (context_) return true;
    Fail(llWarning, "file not loaded.");
    return false;
}

bool TCustomAVProbe::Open(const std::string& FileName, const std::string& FormatName) {
    // May throw before any state changes. Close then releases whatever the probe held before.
    CheckLibraries();
    Close();
    const AVInputFormat* format = nullptr;
    if (!FormatName.empty()) {
        format = ff::avformat.av_find_input_format(FormatName.c_str());
        if (!format) {
            Fail(llError, Format("Unknown input format: %s", FormatName.c_str()));
            return false;
        }
    }
    // File names are UTF-8 and reach the library unchanged, local ones through the file protocol.
    const std::string url = MediaUrl(FileName).Url;
    int openResult = 0;
    int infoResult = 0;
    {
        CodecLock lock;
        AVFormatContext* raw = nullptr;
        openResult = ff::avformat.avformat_open_input(&raw, url.c_str(), format, nullptr);
        if (openResult >= 0) {
            // Ownership is taken as soon as the open succeeds, so a failed stream analysis is
            // still released by the Close below.
            owned_.reset(raw);
            context_ = raw;
            infoResult = ff::avformat.avformat_find_stream_info(raw, nullptr);
        }
    }
    // Set before the checks so the error text has a name, but Close clears it again on failure.
    fileName_ = FileName;
    if (openResult < 0) {
        Fail(llError, PrintError(FileName, openResult));
        Close();
        return false;
    }
    if (infoResult < 0) {
        Fail(llError, Format("%s: could not find codec parameters", FileName.c_str()));
        Close();
        return false;
    }
    ReadInfo();
    // Recorded only on success, after ReadInfo.
    forcedFormat_ = FormatName;
    return true;
}

// After Close, owned_ is empty, so the context is never released here. A null context is accepted
// and leaves every fact at -1.
void TCustomAVProbe::AttachContext(AVFormatContext* AContext) {
    CheckLibraries();
    Close();
    context_ = AContext;
    fileName_ = AContext && AContext->url ? MediaFileName(AContext->url) : "";
    ReadInfo();
}

void TCustomAVProbe::Close() {
    forcedFormat_.clear();
    if (owned_) {
        // Closing frees the decoders the stream analysis opened.
        CodecLock lock;
        owned_.reset();
    }
    context_ = nullptr;
    fileName_.clear();
    // context_ is null here, so this resets every fact to -1.
    ReadInfo();
}

void TCustomAVProbe::ReadInfo() {
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (!context_) return;

    // Prefers the I/O context's size. It falls back to the filesystem size when that is not
    // positive and the URL maps to an existing file that is not a directory.
    int64_t size = context_->pb ? ff::avformat.avio_size(context_->pb) : -1;
    const std::string file = context_->url ? MediaFileName(context_->url) : "";
    if (size <= 0 && !file.empty() && FileExists(file) && !DirectoryExists(file)) size = ::vexlo::FileSize(file);
    fileSize_ = size;

    streamCount_ = static_cast<int32_t>(context_->nb_streams);
    programCount_ = static_cast<int32_t>(context_->nb_programs);
    // Counts become 0 once a context exists. After this, -1 means no file and 0 means no stream of
    // that kind.
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                ++videoStreamCount_;
                if (firstVideoStream_ < 0) firstVideoStream_ = i;
                break;
            case AVMEDIA_TYPE_AUDIO:
                ++audioStreamCount_;
                if (firstAudioStream_ < 0) firstAudioStream_ = i;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                ++subtitleStreamCount_;
                if (firstSubtitleStream_ < 0) firstSubtitleStream_ = i;
                break;
            default:
                break;
        }
    }
}

int64_t TCustomAVProbe::Duration() const {
    // A negative container duration is also reported as -1.
    if (!context_ || context_->duration == AV_NOPTS_VALUE || context_->duration < 0) return -1;
    return context_->duration;
}

TFileStreamInfo TCustomAVProbe::GetFileStreamInfo() {
    if (!NeedFile()) return {};
    return ReadFileStreamInfo(context_);
}

// For example, index -1 with first = 2 checks stream 2. Index 5 in a file of 3 streams fails as
// invalid, and a stream of another type fails with kindText in the message.
int TCustomAVProbe::CheckStream(int index, AVMediaType kind, int first, const char* noneText, const char* kindText) {
    if (index < 0) {
        if (first < 0) {
            Fail(llError, noneText);
            return -1;
        }
        index = first;
    }
    if (index >= streamCount_) {
        Fail(llError, Format("stream index #%d is invalid.", index));
        return -1;
    }
    if (context_->streams[index]->codecpar->codec_type != kind) {
        Fail(llError, Format("stream #%d is not %s stream.", index, kindText));
        return -1;
    }
    return index;
}

TAudioStreamInfo TCustomAVProbe::GetAudioStreamInfo(int StreamIndex) {
    TAudioStreamInfo info;
    if (!NeedFile()) return info;
    int index = CheckStream(StreamIndex, AVMEDIA_TYPE_AUDIO, firstAudioStream_, "no audio stream.", "audio");
    if (index < 0) return info;
    AVStream* st = context_->streams[index];
    FillCommon(info, st);
    info.Channels = st->codecpar->ch_layout.nb_channels;
    info.SampleRate = st->codecpar->sample_rate;
    info.SampleFormat = st->codecpar->format;
    return info;
}

TVideoStreamInfo TCustomAVProbe::GetVideoStreamInfo(int StreamIndex) {
    TVideoStreamInfo info;
    if (!NeedFile()) return info;
    int index = CheckStream(StreamIndex, AVMEDIA_TYPE_VIDEO, firstVideoStream_, "no video stream.", "video");
    if (index < 0) return info;
    AVStream* st = context_->streams[index];
    const AVCodecParameters* par = st->codecpar;
    FillCommon(info, st);
    info.Height = par->height;
    info.Width = par->width;
    // For example, 720x576 with a sample aspect of 16:15 gives 16/15 * 720/576 = 1.333. The
    // stream's own ratio wins when its numerator is non-zero.
    if (par->width > 0 && par->height > 0) {
        // An unknown sample aspect (0:1) means square pixels.
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        double sampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        info.AspectRatio = static_cast<float>(sampleAspect * par->width / par->height);
    }
    info.PixelFormat = par->format;
    info.FrameRateNum = st->r_frame_rate.num;
    info.FrameRateDen = st->r_frame_rate.den;
    info.Rotation = StreamRotation(st);
    return info;
}

bool TCustomAVProbe::IsStreamOfKind(int StreamIndex, AVMediaType kind) {
    if (!NeedFile()) return false;
    // Unlike CheckStream, a negative index is rejected here rather than resolved.
    if (StreamIndex < 0 || StreamIndex >= streamCount_) {
        Fail(llError, Format("stream index #%d is invalid.", StreamIndex));
        return false;
    }
    return context_->streams[StreamIndex]->codecpar->codec_type == kind;
}

bool TCustomAVProbe::IsAudioStream(int StreamIndex) { return IsStreamOfKind(StreamIndex, AVMEDIA_TYPE_AUDIO); }

bool TCustomAVProbe::IsVideoStream(int StreamIndex) { return IsStreamOfKind(StreamIndex, AVMEDIA_TYPE_VIDEO); }

std::string TCustomAVProbe::GetFileName() {
    if (!NeedFile()) return {};
    return fileName_;
}

std::string TCustomAVProbe::GetFormatName() {
    if (!NeedFile()) return {};
    return context_->iformat && context_->iformat->name ? context_->iformat->name : "";
}

std::string TCustomAVProbe::GetInfoText() {
    if (!NeedFile()) return {};
    // Stream facts are read again from the context on every call rather than cached.
    return InfoText(context_, fileName_, fileSize_, ReadFileStreamInfo(context_));
}

void TAVProbe::ReadInfo() {
    TCustomAVProbe::ReadInfo();
    // Runs after the base counts are filled. The result is -1 when the file has neither video nor
    // audio.
    defaultStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
}

}  // namespace vexlo
