// Opening inputs, creating outputs and their streams.
#include <cmath>
#include <cstring>

#include "media/DisplayRotation.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "engine/LegacyNames.h"
#include "media/MediaUrl.h"
#include "engine/TranscoderState.h"
#include "platform/Text.h"

namespace vexlo {

namespace {

// A crafted header must not make the decoders allocate gigabytes.
constexpr int64_t kMaxPixels = 16384LL * 8640;

std::string ToString(int64_t v) { return std::to_string(v); }

}  // namespace

// Every pair except "x264-params" is set on the context by name; AV_OPT_SEARCH_CHILDREN also
// reaches the options the opened codec keeps privately. A name the context does not know is not
// stored, because the call's result is not checked. The "x264-params" pieces are collected and set
// once, at the end.
void ApplyCodecParams(AVCodecContext* ctx, const TParamList& params) {
    std::string x264;
    for (const auto& [n, v] : params) {
        if (n == "x264-params") {
            // Pieces are joined with ':' in the order given, so "ref=3" then "bframes=2" become
            // "ref=3:bframes=2".
            x264 += (x264.empty() ? "" : ":") + v;
            continue;
        }
        ff::avutil.av_opt_set(ctx, n.c_str(), v.c_str(), AV_OPT_SEARCH_CHILDREN);
    }
    if (!x264.empty()) ff::avutil.av_opt_set(ctx, "x264-params", x264.c_str(), AV_OPT_SEARCH_CHILDREN);
}

namespace {

// What a forced input format (a capture device, raw video or audio) cannot find out itself.
void SetDeviceOptions(ff::Dictionary& opts, const TTranscoderOptions& o) {
    // Each option is written only when its setting has a value. A zero, negative or empty setting
    // leaves the format to decide that property itself.
    if (o.sampleRate > 0) opts.Set("sample_rate", ToString(o.sampleRate).c_str());
    if (o.channels > 0) opts.Set("channels", ToString(o.channels).c_str());
    // The rate goes as a fraction, so 30000/1001 reaches the format exactly and is not rounded to
    // a decimal.
    if (o.rateDen) opts.Set("framerate", Format("%d/%d", o.rateNum, o.rateDen).c_str());
    if (o.frameWidth && o.frameHeight) opts.Set("video_size", Format("%dx%d", o.frameWidth, o.frameHeight).c_str());
    if (o.pixFmt >= 0) opts.Set("pixel_format", ff::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.pixFmt)));
    if (!o.videoChannel.empty()) opts.Set("channel", o.videoChannel.c_str());
    if (!o.tvStandard.empty()) opts.Set("standard", o.tvStandard.c_str());
}

// Only the streams of one program of a transport stream are read; false when it is absent.
bool KeepProgramOnly(AVFormatContext* raw, int programId) {
    // Every stream is discarded first. Then only the streams listed by a program with the wanted
    // id are enabled again. A stream that another program also lists stays enabled, because
    // discarding those other programs does not touch their streams' own flags.
    bool found = false;
    for (unsigned i = 0; i < raw->nb_streams; ++i) raw->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < raw->nb_programs; ++p) {
        AVProgram* prog = raw->programs[p];
        if (prog->id == programId) {
            found = true;
            for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
                raw->streams[prog->stream_index[j]]->discard = AVDISCARD_DEFAULT;
        } else {
            prog->discard = AVDISCARD_ALL;
        }
    }
    return found;
}

// Returns what avformat_find_stream_info returns: negative on failure.
int FindStreamInfo(AVFormatContext* raw) {
    std::vector<AVDictionary*> streamOpts(raw->nb_streams, nullptr);
    // Each stream gets its own dictionary with max_pixels, so each probing decoder refuses
    // pictures larger than kMaxPixels. That limit is 16384 × 8640 = 141,557,760 pixels.
    for (auto& d : streamOpts) ff::avutil.av_dict_set_int(&d, "max_pixels", kMaxPixels, 0);
    int r;
    {
        CodecLock lock;
        // An input with no streams passes null, since an empty vector has no entries to hand over.
        // The call is made while CodecLock is held.
        r = ff::avformat.avformat_find_stream_info(raw, streamOpts.empty() ? nullptr : streamOpts.data());
    }
    // The dictionaries are freed whether or not the call consumed their entries.
    for (auto& d : streamOpts) ff::avutil.av_dict_free(&d);
    return r;
}

// The next output's video settings default to the source's size, pixel format, rate and
// shape (a cover picture has no rate).
void TakeVideoParameters(TTranscoderOptions& o, const AVStream* s, bool cover) {
    // Every field is overwritten, so the last video stream passed in sets the defaults.
    const AVCodecParameters* par = s->codecpar;
    o.frameWidth = par->width;
    o.frameHeight = par->height;
    // An unknown (negative) format becomes 0, which is AV_PIX_FMT_YUV420P in the library's
    // enumeration.
    o.pixFmt = par->format < 0 ? 0 : par->format;
    // A cover picture gets 0/0. Otherwise the average rate is used, and the stream's r_frame_rate
    // only when the average has a zero numerator.
    AVRational r = cover ? AVRational{0, 0} : s->avg_frame_rate.num ? s->avg_frame_rate : s->r_frame_rate;
    o.rateNum = r.num;
    o.rateDen = r.den;
    // The stream's own sample aspect ratio wins over the codec parameters'. A 0/x or x/0 ratio
    // counts as square pixels.
    AVRational sar = s->sample_aspect_ratio.num ? s->sample_aspect_ratio : par->sample_aspect_ratio;
    // The display ratio is SAR × width / height; for example, 720×576 with SAR 16/15 gives 1.0667
    // × 1.25 = 4/3. A zero or negative height falls back to 4/3.
    if (par->height > 0)
        o.aspectRatio = (sar.num && sar.den ? double(sar.num) / sar.den : 1.0) * par->width / par->height;
    else
        o.aspectRatio = 4.0 / 3.0;
    // The run turns the pictures upright: the source's size is the one shown.
    if (SwapsSides(StreamRotation(s))) {
        // For example, 1920×1080 at 16/9 rotated a quarter turn becomes 1080×1920 at 9/16.
        std::swap(o.frameWidth, o.frameHeight);
        o.aspectRatio = 1.0 / o.aspectRatio;
    }
}

// Each stream of a new input: unusable ones left out, the chosen kinds disabled, and the
// source's video and audio settings taken as the next output's defaults. False for a
// stream of a kind the converter does not know.
bool TakeStreamParameters(TTranscoderOptions& o, AVFormatContext* raw, int fileIndex, const void* sender) {
    // This is computed over all streams before the main loop, so a cover picture placed ahead of
    // the real video in stream order is still recognised as sitting beside it.
    bool hasMotionVideo = false;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        hasMotionVideo |= raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                          !(raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                          raw->streams[i]->codecpar->width > 0;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* s = raw->streams[i];
        AVCodecParameters* par = s->codecpar;
        // A stream announced without packets to analyse (a table-only transport stream, an
        // empty track) can be neither decoded nor copied: it is left out of the mapping, so
        // that the other streams convert, or the job fails for want of any stream.
        const bool unknownAudio =
            par->codec_type == AVMEDIA_TYPE_AUDIO && (par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0);
        const bool unknownVideo = par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0);
        if (unknownAudio || unknownVideo) {
            // The message names the stream as file index dot stream index, for example #0.2.
            FFLogger().LogF(sender, llWarning,
                            "Could not find codec parameters for input stream #%d.%d (%s), the stream is not used",
                            fileIndex, static_cast<int>(i), unknownAudio ? "audio" : "video");
            // A discarded stream also counts as missing when OpenOutputFile decides which kinds of
            // streams an output gets.
            s->discard = AVDISCARD_ALL;
            continue;
        }
        switch (par->codec_type) {
            case AVMEDIA_TYPE_VIDEO: {
                const bool cover = s->disposition & AV_DISPOSITION_ATTACHED_PIC;
                // A cover picture is one packet without a rate; beside a real video it is no model.
                if (cover && hasMotionVideo) {
                    // The cover picture's settings are not taken, and it is dropped only when
                    // video is disabled.
                    if (o.videoDisable) s->discard = AVDISCARD_ALL;
                    break;
                }
                TakeVideoParameters(o, s, cover);
                // The discard level is taken from the numeric videoDiscard setting, as given; zero
                // leaves the stream's own level.
                if (o.videoDisable)
                    s->discard = AVDISCARD_ALL;
                else if (o.videoDiscard)
                    s->discard = static_cast<AVDiscard>(o.videoDiscard);
                break;
            }
            case AVMEDIA_TYPE_AUDIO:
                // Both counts are positive here, since streams with unknown audio parameters were
                // skipped above; the last audio stream's values win. The sample format is copied
                // even when it is unknown (negative).
                if (par->ch_layout.nb_channels > 0) o.channels = par->ch_layout.nb_channels;
                if (par->sample_rate > 0) o.sampleRate = par->sample_rate;
                o.sampleFmt = par->format;
                if (o.audioDisable) s->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                if (o.subtitleDisable) s->discard = AVDISCARD_ALL;
                break;
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
            case AVMEDIA_TYPE_UNKNOWN:
                break;
            default:
                // Any other media type ends the scan. Streams already handled keep the discard
                // flags and defaults set for them.
                return false;
        }
    }
    return true;
}

}  // namespace

// Returns false with lastError_ set. The consumed settings (format, program id, start time, time
// scale, codec names) are cleared, whether the open succeeds or fails, so they apply to this input
// only.
bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
    TTranscoderOptions& o = opt_;
    lastError_.clear();
    if (static_cast<int>(st_->inputs.size()) >= kMaxFiles) {
        lastError_ = Format("max input files %d reached", kMaxFiles);
        return false;
    }
    const AVInputFormat* forced = nullptr;
    // The forced format is consumed even when it is unknown, so a bad name does not also break the
    // next input.
    if (!o.fileFormat.empty()) {
        forced = ff::avformat.av_find_input_format(o.fileFormat.c_str());
        if (!forced) {
            lastError_ = Format("Unknown input format: \"%s\"", o.fileFormat.c_str());
            o.fileFormat.clear();
            return false;
        }
        o.fileFormat.clear();
    }
    // Failure clears the named decoders too, so they do not carry over to the next input.
    auto failWith = [&](const std::string& msg) {
        lastError_ = msg;
        o.videoCodec.clear();
        o.audioCodec.clear();
        o.subtitleCodec.clear();
        return false;
    };
    // ctx owns the context from here, so every early return frees it.
    AVFormatContext* raw = ff::avformat.avformat_alloc_context();
    if (!raw) return failWith("avformat_alloc_context failed");
    ff::InputFormatPtr ctx(raw);  // freed by close_input even before opening

    ff::Dictionary opts;
    if (forced) SetDeviceOptions(opts, o);
    if (o.loopInput) opts.Set("loop", "1");
    // Parameters stored by SetCoreParam for the format are never cleared here, so they apply to
    // every input opened after them.
    for (const auto& [n, v] : st_->formatParams) opts.Set(n.c_str(), v.c_str());
    // A local file may only use local protocols, so a playlist posing as a video cannot reach
    // the network or other schemes.
    const TMediaUrl url = MediaUrl(fileName);
    if (url.Local) opts.Set("protocol_whitelist", kLocalProtocols);

    TInputFile in;
    try {
        // LookupCodec returns null for an empty name and throws for an unknown, mismatched or
        // experimental one.
        in.forcedDecoder[0] = LookupCodec(o.videoCodec, AVMEDIA_TYPE_VIDEO, false, 0, lastError_);
        in.forcedDecoder[1] = LookupCodec(o.audioCodec, AVMEDIA_TYPE_AUDIO, false, 0, lastError_);
        in.forcedDecoder[2] = LookupCodec(o.subtitleCodec, AVMEDIA_TYPE_SUBTITLE, false, 0, lastError_);
    } catch (const FFmpegException& e) {
        return failWith(e.what());
    }
    // The pgmyuv flag set by "-f pgmyuv" replaces any named video decoder, and it is consumed by
    // this input.
    if (o.pgmyuv) {
        in.forcedDecoder[0] = ff::avcodec.avcodec_find_decoder(AV_CODEC_ID_PGMYUV);
        o.pgmyuv = false;
    }
    // The chosen decoders' ids are put into the context before opening, so the demuxer and the
    // probe use them.
    if (in.forcedDecoder[0]) raw->video_codec_id = in.forcedDecoder[0]->id;
    if (in.forcedDecoder[1]) raw->audio_codec_id = in.forcedDecoder[1]->id;
    if (in.forcedDecoder[2]) raw->subtitle_codec_id = in.forcedDecoder[2]->id;

    // avformat_open_input frees a context handed to it if it fails. Ownership is therefore dropped
    // before the call and taken back only on success, so the context is never freed twice.
    ctx.release();
    int err = ff::avformat.avformat_open_input(&raw, url.Url.c_str(), forced, &opts);
    if (err < 0) return failWith(PrintError(fileName, err));  // raw was freed by the call
    ctx.reset(raw);

    // The program id is consumed even when no program matches.
    if (o.programId) {
        bool found = KeepProgramOnly(raw, o.programId);
        o.programId = 0;
        if (!found) return failWith("Specified program id not found");
    }

    // A failed probe stops the open only while verbose is zero or more; at a negative level the
    // open continues.
    if (FindStreamInfo(raw) < 0 && o.verbose >= 0) {
        std::string msg = Format("%s: could not find codec parameters", fileName.c_str());
        FFLogger().Log(this, llVerbose, msg);
        return failWith(msg);
    }

    // Times are in microseconds. For example, "-ss 10" (10,000,000) with a container start of
    // 1,400,000 seeks to 11,400,000.
    int64_t timestamp = o.startTime;
    if (raw->start_time != AV_NOPTS_VALUE) timestamp += raw->start_time;
    if (o.startTime != 0) {
        // Stream -1 makes the library read the time in microseconds. AVSEEK_FLAG_BACKWARD lands at
        // or before the target. A failed seek is only logged, and only above verbose 0.
        if (ff::avformat.av_seek_frame(raw, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && o.verbose > 0)
            FFLogger().LogF(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                            timestamp / 1000000.0);
    }
    // The start time is consumed here; usedStart keeps it so that seeked can be set below.
    int64_t usedStart = o.startTime;
    o.startTime = 0;

    // The current input count is this file's index in warnings, since the file is appended only at
    // the end.
    if (!TakeStreamParameters(o, raw, static_cast<int>(st_->inputs.size()), this))
        return failWith("invalid codec_type");
    // totalDuration_ keeps the longest duration of all inputs opened.
    if (raw->duration != AV_NOPTS_VALUE && raw->duration > totalDuration_) totalDuration_ = raw->duration;
    // Without copyTs, subtracting the seek point makes the input's times start near zero. For
    // example, itsoffset 0 and timestamp 11,400,000 give an offset of -11,400,000.
    in.tsOffset = o.copyTs ? o.inputTsOffset : o.inputTsOffset - timestamp;
    in.seekTarget = timestamp;
    in.seeked = usedStart != 0;
    // The per-stream time scales belong to this input; clearing them keeps them from the next one.
    in.tsScale = o.tsScale;
    o.tsScale = {};
    if (o.verbose >= 0) ff::avformat.av_dump_format(raw, static_cast<int>(st_->inputs.size()), fileName.c_str(), 0);
    // The context moves into the input record, which the input list then owns.
    in.ctx = std::move(ctx);
    in.nbStreams = static_cast<int>(raw->nb_streams);
    st_->inputs.push_back(std::move(in));
    o.videoChannel.clear();
    o.videoCodec.clear();
    o.audioCodec.clear();
    o.subtitleCodec.clear();
    return true;
}

// Returns the number of outputs after this one (its index plus one), or -1 with lastError_ set.
int TCustomFFmpeg::OpenOutputFile(const std::string& fileName) {
    TTranscoderOptions& o = opt_;
    lastError_.clear();
    if (static_cast<int>(st_->outputs.size()) >= kMaxFiles) {
        lastError_ = Format("max output files %d reached", kMaxFiles);
        return -1;
    }
    const AVOutputFormat* fmt = nullptr;
    // An explicit format is consumed whether or not it is known.
    if (!o.fileFormat.empty()) {
        fmt = ff::avformat.av_guess_format(o.fileFormat.c_str(), nullptr, nullptr);
        if (!fmt) {
            lastError_ = Format("Requested output format '%s' is not a suitable output format", o.fileFormat.c_str());
            o.fileFormat.clear();
            return -1;
        }
        o.fileFormat.clear();
    } else {
        // Without an explicit format, one is guessed from the file name, for example from its
        // extension.
        fmt = ff::avformat.av_guess_format(nullptr, fileName.c_str(), nullptr);
        if (!fmt) {
            lastError_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
            return -1;
        }
    }
    // The first of two passes only gathers the video encoder's statistics: it writes no file,
    // so a job stopped in it leaves nothing to be taken for its result, and it spends nothing
    // on encoding sound. Its sound is still decoded: its times move the source's clock.
    const bool statisticsOnly = o.twoPass && runPass_ == 1 && !o.videoCopy && !o.videoCodec.empty();
    // statisticsOnly holds when two passes run, this is pass 1, and the video is encoded with a
    // named codec. written keeps the requested format in out.format even when the null muxer
    // replaces fmt. AddOutputStream reads out.format for the video global-header choice.
    const AVOutputFormat* written = fmt;
    if (statisticsOnly) fmt = ff::avformat.av_guess_format("null", nullptr, nullptr);
    AVFormatContext* raw = nullptr;
    // The muxer may reopen its file by the context's name (moving the index to the front).
    const std::string url = MediaUrl(fileName).Url;
    // Both a negative result and a null context count as failure.
    if (ff::avformat.avformat_alloc_output_context2(&raw, fmt, nullptr, url.c_str()) < 0 || !raw) {
        lastError_ = "avformat_alloc_context failed";
        return -1;
    }
    // The output is appended before its streams are created, so AddOutputStream can find it by
    // fileIndex.
    st_->outputs.emplace_back();
    TOutputFile& out = st_->outputs.back();
    out.ctx.reset(raw);
    out.fileName = fileName;
    out.format = written;
    int fileIndex = static_cast<int>(st_->outputs.size()) - 1;
    // Rollback removes this output's streams from the shared stream list before the output itself
    // is removed, so st_->ost keeps no pointer into a removed output.
    auto fail = [&](const std::string& msg) {
        lastError_ = msg;
        for (auto& os : st_->outputs.back().streams) std::erase(st_->ost, os.get());
        st_->outputs.pop_back();
        return -1;
    };

    // A kind is wanted when it is copied, when the format has a default codec for it, or when a
    // codec was named for it.
    bool useVideo = o.videoCopy || fmt->video_codec != AV_CODEC_ID_NONE || !o.videoCodec.empty();
    bool useAudio = o.audioCopy || fmt->audio_codec != AV_CODEC_ID_NONE || !o.audioCodec.empty();
    bool useSubtitle = o.subtitleCopy || fmt->subtitle_codec != AV_CODEC_ID_NONE || !o.subtitleCodec.empty();
    // Once inputs are open, a kind is kept only if some stream not discarded offers it. With no
    // inputs, nothing is narrowed.
    if (!st_->inputs.empty()) {
        bool has[3] = {false, false, false};
        for (auto& in : st_->inputs)
            for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
                if (in.ctx->streams[i]->discard == AVDISCARD_ALL) continue;  // cannot be mapped
                int t = in.ctx->streams[i]->codecpar->codec_type;
                if (t == AVMEDIA_TYPE_VIDEO)
                    has[0] = true;
                else if (t == AVMEDIA_TYPE_AUDIO)
                    has[1] = true;
                else if (t == AVMEDIA_TYPE_SUBTITLE)
                    has[2] = true;
            }
        useVideo &= has[0];
        useAudio &= has[1];
        useSubtitle &= has[2];
    }
    if (o.videoDisable) useVideo = false;
    if (o.audioDisable) useAudio = false;
    if (o.subtitleDisable) useSubtitle = false;
    // The kinds not used still consume their settings, as a created stream would.
    try {
        // Each kind has its own try, so the message names the kind that failed. Creation order
        // (video, audio, subtitle) fixes the streams' indices.
        if (useVideo) AddOutputStream(fileIndex, AVMEDIA_TYPE_VIDEO);
    } catch (const std::exception& e) {
        return fail(Format("new_video_stream fail: %s", e.what()));
    }
    try {
        if (useAudio) AddOutputStream(fileIndex, AVMEDIA_TYPE_AUDIO);
    } catch (const std::exception& e) {
        return fail(Format("new_audio_stream fail: %s", e.what()));
    }
    try {
        if (useSubtitle) AddOutputStream(fileIndex, AVMEDIA_TYPE_SUBTITLE);
    } catch (const std::exception& e) {
        return fail(Format("new_subtitle_stream fail: %s", e.what()));
    }
    // The disable switches apply to one output only.
    o.videoDisable = o.audioDisable = o.subtitleDisable = false;

    // The value is in seconds. It is formatted in UTC, with the fraction of the second always
    // written as zeros.
    if (o.recTimestamp) {
        time_t t = static_cast<time_t>(o.recTimestamp);
        tm utc{};
        gmtime_r(&t, &utc);
        char buf[32];
        strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
        ff::avutil.av_dict_set(&raw->metadata, "creation_time", buf, 0);
    }
    // av_dict_set replaces an existing key. Walking backwards therefore lets the first value given
    // for a key win: "title=a" then "title=b" leaves "a".
    for (auto it = o.metadata.rbegin(); it != o.metadata.rend(); ++it)
        ff::avutil.av_dict_set(&raw->metadata, it->first.c_str(), it->second.c_str(), 0);
    o.metadata.clear();

    // image sequences no longer declare it, but still cannot write a second picture without one
    bool needNumber = (fmt->flags & AVFMT_NEEDNUMBER) || std::strcmp(fmt->name, "image2") == 0;
    // The file name must carry a frame-number pattern such as "img%03d.png".
    if (needNumber && !ff::avformat.av_filename_number_test(fileName.c_str()))
        return fail(fileName + ": Number syntax expected in filename");
    // Formats flagged AVFMT_NOFILE write through no file and open none here.
    if (!(fmt->flags & AVFMT_NOFILE)) {
        int err = ff::avformat.avio_open2(&raw->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (err < 0) return fail(PrintError(fileName, err));
    }
    // muxdelay is in seconds and max_delay in microseconds: 0.7 becomes 700000.
    raw->max_delay = static_cast<int>(o.muxMaxDelay * 1000000);
    // A negative value leaves the format's own loop setting.
    if (o.loopOutput >= 0) ff::avutil.av_opt_set_int(raw, "loop", o.loopOutput, AV_OPT_SEARCH_CHILDREN);
    // Stream ids apply to one output only.
    o.streamIds = {};
    return static_cast<int>(st_->outputs.size());
}

namespace {

// The settings of one media kind that the next output stream of that kind takes.
struct TKindSettings {
    // copy and tag are copied. The other members are references into the options, so clearing them
    // clears the options themselves.
    bool copy;
    std::string& codecName;
    std::vector<std::string>& bitstreamFilters;
    uint32_t tag;
    std::string& language;
};

// Any kind other than video or audio gets the subtitle settings.
TKindSettings KindSettings(TTranscoderOptions& o, AVMediaType kind) {
    if (kind == AVMEDIA_TYPE_VIDEO)
        return {o.videoCopy, o.videoCodec, o.videoBitstreamFilters, o.videoTag, o.videoLanguage};
    if (kind == AVMEDIA_TYPE_AUDIO)
        return {o.audioCopy, o.audioCodec, o.audioBitstreamFilters, o.audioTag, o.audioLanguage};
    return {o.subtitleCopy, o.subtitleCodec, o.subtitleBitstreamFilters, o.subtitleTag, o.subtitleLanguage};
}

// The classic converter left these x264 features off unless a preset asked for them.
void ClassicX264Defaults(AVCodecContext* c) {
    // These are applied before the user's codec parameters, so parameters given later can switch
    // the features back on.
    c->max_b_frames = 0;
    for (const char* off : {"8x8dct", "weightb", "mixed-refs"}) ff::avutil.av_opt_set(c->priv_data, off, "0", 0);
    ff::avutil.av_opt_set(c->priv_data, "b-pyramid", "none", 0);
    ff::avutil.av_opt_set(c->priv_data, "weightp", "0", 0);
}

// The pixel shape from the display aspect ratio ("aspect") and the frame size.
AVRational AspectToSar(const TTranscoderOptions& o) {
    // SAR = DAR × height / width. For example, 16:9 at 720×576 gives 1.4222, which av_d2q with at
    // most 255 turns into 64/45. Without a frame size, a 4:3 frame is assumed, as ar × 3 / 4. With
    // no aspect set, 0/1 is returned.
    double ar = o.aspectRatio;
    AVRational q{0, 1};
    if (ar > 0) {
        double v = (o.frameWidth && o.frameHeight) ? ar * o.frameHeight / o.frameWidth : ar * 3 / 4;
        q = ff::avutil.av_d2q(v, 255);
    }
    return q;
}

// Rate, size, pixel format, quality, matrices, rate-control overrides, passes, and the
// crop and filters the run applies, for an encoded video stream.
void SetupVideoEncoder(const TTranscoderOptions& o, TOutputStream* os, AVCodecContext* c, const AVCodec* encoder,
                       const TParamList& params) {
    // Without a complete rate, 25 fps is used.
    AVRational rate = o.rateDen && o.rateNum ? AVRational{o.rateNum, o.rateDen} : AVRational{25, 1};
    // Parameters go on first, so a "strict" given there is already in place when the MJPEG check
    // below reads strict_std_compliance.
    ApplyCodecParams(c, params);
    // The encoder's nearest listed rate replaces the requested one unless force_fps is set.
    if (encoder && encoder->supported_framerates && !o.forceFps) {
        int idx = ff::avutil.av_find_nearest_q_idx(rate, encoder->supported_framerates);
        rate = encoder->supported_framerates[idx];
    }
    // MPEG-4 part 2 limits the time base denominator to 16 bits.
    if (rate.den > 65535 || rate.num > 65535) ff::avutil.av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    c->framerate = rate;
    // The time base is the inverse of the rate: 30000/1001 gives 1001/30000.
    c->time_base = AVRational{rate.den, rate.num};
    c->width = o.frameWidth;
    c->height = o.frameHeight;
    int pf = o.pixFmt;
    // A format the encoder does not list becomes its first listed one. MJPEG keeps yuv420p or
    // yuv422p only when compliance is below normal.
    if (encoder && encoder->pix_fmts) {
        bool listed = false;
        for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == pf) listed = true;
        bool mjpegKeeps = encoder->id == AV_CODEC_ID_MJPEG && c->strict_std_compliance < 0 &&
                          (pf == AV_PIX_FMT_YUV420P || pf == AV_PIX_FMT_YUV422P);
        if (!listed && !mjpegKeeps) pf = encoder->pix_fmts[0];
        // 525-line (29.97 fps) DV has no 4:2:0 profile: its 4:1:1 is the one the encoder takes.
        if (encoder->id == AV_CODEC_ID_DVVIDEO && pf == AV_PIX_FMT_YUV420P &&
            static_cast<int64_t>(rate.num) * 1001 == static_cast<int64_t>(rate.den) * 30000)
            pf = AV_PIX_FMT_YUV411P;
    }
    // If a format is still unknown at this point, yuv420p is used.
    if (pf < 0) pf = AV_PIX_FMT_YUV420P;
    c->pix_fmt = static_cast<AVPixelFormat>(pf);
    if (o.intraOnly) c->gop_size = 0;
    // global_quality is in lambda units: qscale 4 gives FF_QP2LAMBDA (118) × 4 = 472. sameq with
    // no qscale uses 1.
    if (o.videoQscale > 0 || o.sameQuality) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = static_cast<int>(FF_QP2LAMBDA * (o.videoQscale > 0 ? o.videoQscale : 1));
    }
    // Only a matrix of exactly 64 entries is used. It is copied into library-allocated memory, and
    // a failed allocation leaves the matrix unset.
    auto matrix = [&](const std::vector<uint16_t>& m, uint16_t*& dst) {
        if (m.size() != 64) return;
        dst = static_cast<uint16_t*>(ff::avutil.av_mallocz(sizeof(uint16_t) * 64));
        if (dst) std::memcpy(dst, m.data(), sizeof(uint16_t) * 64);
    };
    matrix(o.intraMatrix, c->intra_matrix);
    matrix(o.interMatrix, c->inter_matrix);
    // Groups are "start,end,q", separated by '/'. A positive q fixes the quantiser; zero or
    // negative sets a quality factor of -q/100. For example, "0,100,-50" gives 0.5 over frames 0
    // to 100. A malformed group throws.
    if (!o.rcOverride.empty()) {
        std::vector<RcOverride> ro;
        for (const std::string& group : Split(o.rcOverride, '/')) {
            int start = 0, end = 0, q = 0;
            if (std::sscanf(group.c_str(), "%d,%d,%d", &start, &end, &q) != 3)
                throw FFmpegException("error parsing rc_override");
            RcOverride r{};
            r.start_frame = start;
            r.end_frame = end;
            if (q > 0)
                r.qscale = q, r.quality_factor = 1.0f;
            else
                r.qscale = 0, r.quality_factor = -q / 100.0f;
            ro.push_back(r);
        }
        c->rc_override = static_cast<RcOverride*>(ff::avutil.av_mallocz(sizeof(RcOverride) * ro.size()));
        if (c->rc_override) {
            std::memcpy(c->rc_override, ro.data(), sizeof(RcOverride) * ro.size());
            c->rc_override_count = static_cast<int>(ro.size());
        }
    }
    c->intra_dc_precision = o.intraDcPrecision - 8;
    if (o.psnr) c->flags |= AV_CODEC_FLAG_PSNR;
    // The pass number chooses the codec's statistics mode: pass 1 writes statistics and pass 2
    // reads them.
    if (o.passNumber == 1) c->flags |= AV_CODEC_FLAG_PASS1;
    if (o.passNumber == 2) c->flags |= AV_CODEC_FLAG_PASS2;
    // These stream fields are not codec settings; they are the forced rate, the filter graph and
    // the crops the run applies to each frame.
    os->forceFps = o.forceFps;
    os->filterText = ModernFilterGraph(o.videoFilters);
    os->cropTop = o.cropTop;
    os->cropBottom = o.cropBottom;
    os->cropLeft = o.cropLeft;
    os->cropRight = o.cropRight;
}

// Parameters, quality, sample format, the nearest rate and a channel layout the encoder takes.
void SetupAudioEncoder(const TTranscoderOptions& o, AVCodecContext* c, const AVCodec* encoder, const TParamList& params,
                       const void* sender) {
    // The sample rate is chosen below from the rate already in c, and the channel layout from the
    // layout already in c.
    ApplyCodecParams(c, params);
    // A value above -99999 counts as set.
    if (o.audioQscale > -99999) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = static_cast<int>(FF_QP2LAMBDA * o.audioQscale);
    }
    // A format the encoder does not list becomes its first listed format; an unknown format with
    // no list becomes s16.
    int sf = o.sampleFmt;
    if (encoder && encoder->sample_fmts) {
        bool listed = false;
        for (const AVSampleFormat* p = encoder->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            if (*p == sf) listed = true;
        if (!listed) sf = encoder->sample_fmts[0];
    }
    if (sf < 0) sf = AV_SAMPLE_FMT_S16;
    c->sample_fmt = static_cast<AVSampleFormat>(sf);
    if (encoder && encoder->supported_samplerates) {
        // The list ends with 0, and on a tie the earlier rate stays. A request of 44000 against
        // 48000, 44100, 32000 picks 44100 and warns.
        int best = encoder->supported_samplerates[0];
        for (const int* p = encoder->supported_samplerates; *p; ++p)
            if (std::abs(*p - o.sampleRate) < std::abs(best - o.sampleRate)) best = *p;
        if (best != o.sampleRate)
            FFLogger().LogF(sender, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                            best);
        c->sample_rate = best;
    }
    // Layouts are compared only by channel count. If no layout matches, the encoder's first layout
    // replaces the one in c.
    if (encoder && encoder->ch_layouts) {
        bool listed = false;
        for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels; ++l)
            if (l->nb_channels == c->ch_layout.nb_channels) listed = true;
        if (!listed) ff::avutil.av_channel_layout_copy(&c->ch_layout, &encoder->ch_layouts[0]);
    }
    // Audio is timed in samples, so the time base is one sample.
    c->time_base = AVRational{1, c->sample_rate};
}

}  // namespace

// Throws FFmpegException on failure; a stream already added to the container then stays there.
void TCustomFFmpeg::AddOutputStream(int fileIndex, int mediaKind) {
    TTranscoderOptions& o = opt_;
    TOutputFile& out = st_->outputs[fileIndex];
    AVFormatContext* oc = out.ctx.get();
    AVMediaType kind = static_cast<AVMediaType>(mediaKind);
    // The new stream's index is the container's current count of streams.
    int index = static_cast<int>(oc->nb_streams);
    if (index >= kMaxStreams) throw FFmpegException("Could not alloc stream");

    auto os = std::make_unique<TOutputStream>();
    os->fileIndex = fileIndex;
    os->index = index;
    os->kind = kind;
    // The tag is a copy, so clearing it for first-pass sound affects this stream only. Setting the
    // codec name writes the option itself.
    TKindSettings kindSettings = KindSettings(o, kind);
    bool copy = kindSettings.copy;
    std::string& codecName = kindSettings.codecName;
    // Sound only keeps the first pass's clock: the cheapest encoder takes it.
    if (out.StatisticsOnly() && kind == AVMEDIA_TYPE_AUDIO && !copy) codecName = "pcm_s16le", kindSettings.tag = 0;

    // Resolve the encoder before touching the container, so a failure leaves it unchanged.
    const AVCodec* encoder = nullptr;
    // A named encoder that is unknown, of another kind or experimental throws, since strictness 0
    // is above FF_COMPLIANCE_EXPERIMENTAL. With no name, the codec the output format suggests for
    // the file name is used; a copied stream gets no encoder at all.
    if (!copy) {
        std::string err;
        encoder = LookupCodec(codecName, kind, true, 0, err);
        if (!encoder) {
            AVCodecID id = ff::avformat.av_guess_codec(oc->oformat, nullptr, out.fileName.c_str(), nullptr, kind);
            encoder = ff::avcodec.avcodec_find_encoder(id);
        }
    }

    AVStream* st = ff::avformat.avformat_new_stream(oc, nullptr);
    if (!st) throw FFmpegException("Could not alloc stream");
    // A nonzero id from "streamid" for this index replaces the container's own id.
    if (o.streamIds[index]) st->id = o.streamIds[index];
    os->st = st;
    os->copy = copy;
    os->encoder = encoder;
    // The bitstream filter names and the language are handed to this stream and cleared, so the
    // next stream of the kind starts without them.
    os->bsfNames = kindSettings.bitstreamFilters;
    kindSettings.bitstreamFilters.clear();
    if (!kindSettings.language.empty())
        ff::avutil.av_dict_set(&st->metadata, "language", kindSettings.language.c_str(), 0);
    kindSettings.language.clear();

    // For a copied stream the context is allocated without an encoder.
    os->enc.reset(ff::avcodec.avcodec_alloc_context3(encoder));
    if (!os->enc) throw FFmpegException("av_mallocz fail");
    AVCodecContext* c = os->enc.get();
    c->codec_type = kind;
    // A zero tag leaves the codec's default tag in place.
    if (kindSettings.tag) c->codec_tag = kindSettings.tag;
    if (encoder) c->codec_id = encoder->id;
    st->codecpar->codec_type = kind;
    if (encoder) st->codecpar->codec_id = encoder->id;
    // The x264 defaults apply only when the encoder is named "libx264".
    if (encoder && std::strcmp(encoder->name, "libx264") == 0) ClassicX264Defaults(c);

    if (kind == AVMEDIA_TYPE_VIDEO) {
        // Bit 1 of vglobal forces global headers. At 0, the written format decides, and not the
        // null muxer of a first pass. Bit 2 adds local headers, so vglobal 3 gives both.
        if (o.videoGlobalHeader & 1 || (o.videoGlobalHeader == 0 && (out.format->flags & AVFMT_GLOBALHEADER)))
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (o.videoGlobalHeader & 2) c->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        c->sample_aspect_ratio = st->sample_aspect_ratio = AspectToSar(o);
        // In a two-pass run, runPass_ sets the pass number. The statistics file defaults to the
        // output's own name, and the shared state is marked as two-pass.
        if (!copy && o.twoPass) {
            o.passNumber = runPass_;
            // Beside the output, so that tasks running side by side keep their statistics apart.
            if (o.passLogFile.empty()) o.passLogFile = out.fileName;
            st_->twoPass = true;
        }
        if (!copy) SetupVideoEncoder(o, os.get(), c, encoder, st_->codecParams[0]);
        // The pixel format is reset to unset, -1, so a later video stream falls back to the
        // encoder's formats unless the next input or option sets it again.
        o.pixFmt = -1;
    } else if (kind == AVMEDIA_TYPE_AUDIO) {
        // This reads the context's own format, which in a statistics-only first pass is the null
        // muxer.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        c->sample_rate = o.sampleRate;
        // A default layout for the channel count is set; SetupAudioEncoder may still replace it.
        ff::avutil.av_channel_layout_default(&c->ch_layout, o.channels);
        if (!copy) SetupAudioEncoder(o, c, encoder, st_->codecParams[1], this);
    } else {
        // Unlike video and audio, an encoded subtitle stream with no encoder throws, and its times
        // are counted in milliseconds.
        if (!copy) {
            ApplyCodecParams(c, st_->codecParams[3]);
            if (!encoder) throw FFmpegException(Format("Unknown encoder '%s'", codecName.c_str()));
            c->time_base = AVRational{1, 1000};
        }
    }
    // the kind's settings are used up by this stream
    if (kind == AVMEDIA_TYPE_VIDEO)
        o.videoDisable = o.videoCopy = false;
    else if (kind == AVMEDIA_TYPE_AUDIO)
        o.audioDisable = o.audioCopy = false;
    else
        o.subtitleDisable = o.subtitleCopy = false;
    // This clears the option's codec name through the reference, including a pcm_s16le set for
    // first-pass sound.
    codecName.clear();
    // st_->ost only points at the stream; out.streams owns it.
    st_->ost.push_back(os.get());
    out.streams.push_back(std::move(os));
}

}  // namespace vexlo
