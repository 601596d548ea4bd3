// The run of one task: stream mapping, codec set-up, the main loop, packet processing,
// encoding, writing, the end of the run and the progress report.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "media/DisplayRotation.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "engine/TranscoderState.h"
#include "platform/Text.h"

namespace vexlo {

// The two-pass statistics given to an encoder belong to us, not to the library.
void FreeEncoder(TOutputStream& os) {
    // This runs before the context is freed: stats_in holds the pass-2 statistics that
    // SetupPassLog allocated with av_malloc, and av_freep also clears the field so nothing holds
    // the stale pointer.
    if (os.enc) ff::avutil.av_freep(&os.enc->stats_in);
    os.enc.reset();
}

// An audio frame of n samples in the encoder's format; null when memory runs out.
ff::FramePtr EncoderAudioFrame(const AVCodecContext* c, int n) {
    // Any failure returns an empty FramePtr rather than throwing; each caller decides whether a
    // missing frame is fatal (AudioOut, EncodeFifo) or can be skipped (the silence block in
    // AudioOut, FlushAudio).
    ff::FramePtr f(ff::avutil.av_frame_alloc());
    if (!f) return f;
    // Sample count, format, rate and layout are all taken from the encoder, so frames made here
    // can be read from or written into the encoder's audio FIFO directly.
    f->nb_samples = n;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    ff::avutil.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    // A frame whose buffer could not be allocated is dropped here, so a non-null result always has
    // sample planes ready to write.
    if (ff::avutil.av_frame_get_buffer(f.get(), 0) < 0) f.reset();
    return f;
}

namespace {
// Every fatal error in the run goes through this throw, which unwinds to TCustomFFmpeg::Transcode;
// that function closes the codecs and rethrows.
[[noreturn]] void Fail(const std::string& m) { throw FFmpegException(m); }
// Microseconds from the library's relative clock; used for rate emulation, the progress interval
// and the preview throttle, where only differences matter.
int64_t Now() { return ff::avutil.av_gettime_relative(); }
// The library returns null for a kind it does not name; the fallback keeps the Format calls from
// receiving a null %s.
const char* KindText(AVMediaType t) {
    const char* s = ff::avutil.av_get_media_type_string(t);
    return s ? s : "unknown";
}
}  // namespace

// The transcoder's run, with access to the task's private state.
struct TranscoderAccess {
    // The task being run; its stop, pause, callback and frame-number members are read and written
    // directly during the run.
    TCustomFFmpeg& t;
    // The task's conversion options (opt_), read throughout the run.
    TTranscoderOptions& o;
    // The task's per-run state (*st_); the task must already hold a state object when this struct
    // is built.
    TCustomFFmpeg::State& s;
    // Encoding buffer for subtitles, grown to 1 MiB on the first subtitle and then reused for
    // every subtitle packet.
    std::vector<uint8_t> subtitleBuffer;
    // Copied from whether onHook_ is set when Setup starts, and cleared for the rest of the run
    // when the hook's RGB conversion fails or the hook asks to stop.
    bool hookActive = false;
    // Makes the "multiple frames in a packet" warning appear once per run at verbose 1; at verbose
    // above 1 it is logged every time.
    bool multiWarned = false;

    // Binds references into the task's private options and state; the struct keeps no state of its
    // own apart from the three members above.
    explicit TranscoderAccess(TCustomFFmpeg& task) : t(task), o(task.opt_), s(*task.st_) {}

    // Messages go through the shared logger tagged with this task, so they are attributed to the
    // right conversion.
    void Log(TLogLevel l, const std::string& m) { FFLogger().Log(&t, l, m); }

    // ---------------------------------------------------------------- set-up
    void BuildInputStreams() {
        // Rebuilt from scratch on every run. The flat index of a stream is its file's istIndex
        // plus its stream number; for example, if file 0 has 3 streams, file 1 starts at 3.
        s.ist.clear();
        for (size_t f = 0; f < s.inputs.size(); ++f) {
            TInputFile& in = s.inputs[f];
            // Recorded before this file's streams are appended, so istIndex is the position of the
            // file's first stream in the flat list.
            in.istIndex = static_cast<int>(s.ist.size());
            for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
                auto is = std::make_unique<TInputStream>();
                is->fileIndex = static_cast<int>(f);
                is->index = static_cast<int>(i);
                is->st = in.ctx->streams[i];
                AVMediaType k = is->st->codecpar->codec_type;
                // Only video, audio and subtitle streams can have a forced decoder (slots 0, 1 and
                // 2); any other kind gets none and later falls back to the codec id.
                int slot = k == AVMEDIA_TYPE_VIDEO ? 0 : k == AVMEDIA_TYPE_AUDIO ? 1 : k == AVMEDIA_TYPE_SUBTITLE ? 2 : -1;
                is->decoder = slot >= 0 ? in.forcedDecoder[slot] : nullptr;
                // The stream's display rotation is captured here; HandleDecodedVideo applies it so
                // decoded pictures arrive upright.
                is->rotation.Reset(StreamRotation(is->st));
                // With rate emulation, the stream's wall-clock start is kept so HandleDecodedAudio
                // can hold the audio to real time.
                if (o.rateEmu) is->start = Now();
                s.ist.push_back(std::move(is));
            }
        }
    }

    // Bounds are checked against the file's nbStreams, not the format context, so a stream that
    // appears after opening cannot be named in a map.
    TInputStream* FindInput(int file, int stream) {
        if (file < 0 || file >= static_cast<int>(s.inputs.size())) return nullptr;
        if (stream < 0 || stream >= s.inputs[file].nbStreams) return nullptr;
        // Both indexes are known to be in range here, so the flat lookup cannot go past the stream
        // list.
        return s.ist[s.inputs[file].istIndex + stream].get();
    }

    void MapStreams() {
        for (size_t f = 0; f < s.outputs.size(); ++f) {
            // An output file with no streams is dumped for diagnosis and then rejected before any
            // mapping is tried.
            if (s.outputs[f].ctx->nb_streams == 0) {
                ff::avformat.av_dump_format(s.outputs[f].ctx.get(), static_cast<int>(f), s.outputs[f].fileName.c_str(), 1);
                Fail(Format("Output file #%d does not contain any stream", static_cast<int>(f)));
            }
        }
        if (!o.streamMaps.empty()) {
            // Explicit maps are positional: map n feeds output stream n, so their counts must
            // match exactly.
            if (o.streamMaps.size() != s.ost.size()) Fail("Number of stream maps must match number of output streams");
            for (auto& m : o.streamMaps) {
                if (!FindInput(m.file, m.stream)) Fail(Format("Could not find input stream #%d.%d", m.file, m.stream));
                // The sync stream is checked separately; it only supplies the clock (SyncSeconds)
                // and may differ from the source stream.
                if (!FindInput(m.syncFile, m.syncStream))
                    Fail(Format("Could not find sync stream #%d.%d", m.syncFile, m.syncStream));
            }
        }
        // Marks inputs already given to an output, so automatic mapping spreads outputs of the
        // same kind over different inputs where it can.
        std::vector<bool> used(s.ist.size(), false);
        for (size_t n = 0; n < s.ost.size(); ++n) {
            TOutputStream* os = s.ost[n];
            int chosen = -1, sync = -1;
            if (!o.streamMaps.empty()) {
                auto& m = o.streamMaps[n];
                TInputStream* is = FindInput(m.file, m.stream);
                // An explicit map must join streams of the same media type; for example, mapping
                // an audio input to a video output fails here.
                if (is->st->codecpar->codec_type != os->kind)
                    Fail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.file, m.stream,
                                KindText(is->st->codecpar->codec_type), os->fileIndex, os->index, KindText(os->kind)));
                // Flat indexes are computed from the map's file and stream numbers, which
                // FindInput has already validated.
                chosen = s.inputs[m.file].istIndex + m.stream;
                sync = s.inputs[m.syncFile].istIndex + m.syncStream;
            } else {
                // a real video before a cover picture
                for (bool cover : {false, true})
                    for (size_t i = 0; i < s.ist.size() && chosen < 0; ++i)
                        if (!used[i] && s.ist[i]->st->discard != AVDISCARD_ALL && s.ist[i]->st->codecpar->codec_type == os->kind &&
                            IsCover(s.ist[i].get()) == cover)
                            chosen = static_cast<int>(i);
                // Fallback when every matching input is already used: inputs may be shared. The
                // loop does not stop at the first match, so the last non-discarded input of the
                // kind wins.
                if (chosen < 0)
                    for (size_t i = 0; i < s.ist.size(); ++i)
                        if (s.ist[i]->st->discard != AVDISCARD_ALL && s.ist[i]->st->codecpar->codec_type == os->kind)
                            chosen = static_cast<int>(i);
                // No input of the output's kind exists at all; the output file is dumped before
                // the error is thrown.
                if (chosen < 0) {
                    ff::avformat.av_dump_format(s.outputs[os->fileIndex].ctx.get(), os->fileIndex,
                                                s.outputs[os->fileIndex].fileName.c_str(), 1);
                    Fail(Format("Could not find input stream matching output stream #%d.%d (%s)", os->fileIndex, os->index,
                                KindText(os->kind)));
                }
                // Automatic mapping always syncs a stream to its own source.
                sync = chosen;
            }
            used[chosen] = true;
            os->sourceIndex = chosen;
            os->syncIndex = sync;
            // Only mapped inputs have their discard flag cleared; MainLoop drops the packets of
            // every stream whose flag is still set.
            s.ist[chosen]->discard = false;
        }
    }

    // A stream marked as an attached picture counts as a cover. Covers are chosen after real
    // video, keep their last picture (DrainFilter) and are flushed last (Run).
    static bool IsCover(const TInputStream* is) { return is->st->disposition & AV_DISPOSITION_ATTACHED_PIC; }

    void SetupCopy(TOutputStream* os, TInputStream* is) {
        AVCodecParameters* ipar = is->st->codecpar;
        // The 8 is added in 64-bit arithmetic, so the check itself cannot overflow for any int
        // extradata size.
        if (ipar->extradata_size + 8LL > INT32_MAX) Fail("icodec.extradata_size is invalid (too large)");
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            // Stream copy passes packets through undecoded, so every per-picture stage (custom
            // hook, vhook plugins, previews) cannot work and is refused up front.
            if (hookActive) Fail("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            if (s.plugins.size()) Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
            if (s.previewFlags) Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        } else if (os->kind == AVMEDIA_TYPE_AUDIO) {
            // 256 is the unity volume (ApplyVolume multiplies by volume/256); any other value
            // needs decoded samples, which copy never has.
            if (o.volume != 256) Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
        } else if (os->kind != AVMEDIA_TYPE_SUBTITLE) {
            Fail("invalid codec_type of output stream");
        }
        AVStream* st = os->st;
        // A codec tag set on the encoder context wins over the source's tag; it is read before the
        // parameters are overwritten by the copy.
        uint32_t wantedTag = os->enc ? os->enc->codec_tag : 0;
        if (ff::avcodec.avcodec_parameters_copy(st->codecpar, ipar) < 0) Fail("av_mallocz fail");
        const AVOutputFormat* of = s.outputs[os->fileIndex].ctx->oformat;
        if (wantedTag) {
            st->codecpar->codec_tag = wantedTag;
        } else {
            unsigned tag = ipar->codec_tag;
            // The source tag is kept when the container has no tag table, when the tag maps back
            // to the same codec in that table, or when the table has no tag for this codec.
            // Otherwise the tag is zeroed so the muxer picks its own.
            bool keep = !of->codec_tag ||
                        ff::avformat.av_codec_get_id(of->codec_tag, tag) == ipar->codec_id ||
                        !ff::avformat.av_codec_get_tag(of->codec_tag, ipar->codec_id);
            st->codecpar->codec_tag = keep ? tag : 0;
        }
        // block_align is cleared for AC3, and for MP3 when it is 1, so those values are not
        // carried into the output.
        if (os->kind == AVMEDIA_TYPE_AUDIO && (ipar->codec_id == AV_CODEC_ID_AC3 ||
                                               (ipar->codec_id == AV_CODEC_ID_MP3 && ipar->block_align == 1)))
            st->codecpar->block_align = 0;
        // A sample aspect ratio set on the encoder context overrides the source; otherwise the
        // stream keeps the input's ratio.
        if (os->kind == AVMEDIA_TYPE_VIDEO && os->enc && os->enc->sample_aspect_ratio.num)
            st->sample_aspect_ratio = st->codecpar->sample_aspect_ratio = os->enc->sample_aspect_ratio;
        else
            st->sample_aspect_ratio = is->st->sample_aspect_ratio;
        // Copied streams keep the input time base and rates; CopyPacket rescales timestamps
        // between the two stream time bases.
        st->time_base = is->st->time_base;
        st->avg_frame_rate = is->st->avg_frame_rate;
        st->r_frame_rate = is->st->r_frame_rate;
        os->copy = true;
    }

    // Builds the filter chain text. For example, a 1920x1080 input with 10 pixels cropped left and
    // right and a 1280x720 encoder gives "crop=1900:1080:10:0,scale=1280:720:flags=0x…,null".
    std::string BuildFilterText(TOutputStream* os, int inW, int inH) {
        std::string chain;
        AVCodecContext* c = os->enc.get();
        if (os->cropTop || os->cropBottom || os->cropLeft || os->cropRight)
            chain += Format("crop=%d:%d:%d:%d,", inW - os->cropLeft - os->cropRight, inH - os->cropTop - os->cropBottom,
                            os->cropLeft, os->cropTop);
        // The cropped size decides whether a scale step is needed; when it already equals the
        // encoder size, no scale filter is added.
        int cw = inW - os->cropLeft - os->cropRight, ch = inH - os->cropTop - os->cropBottom;
        if (cw != c->width || ch != c->height) chain += Format("scale=%d:%d:flags=0x%X,", c->width, c->height, o.swsFlags);
        // "null" is a pass-through filter, so the chain is never empty and always ends in a filter
        // the sink can link to.
        chain += os->filterText.empty() ? "null" : os->filterText;
        return chain;
    }

    void SetupFilters(TOutputStream* os, TInputStream* is) {
        AVCodecParameters* ip = is->st->codecpar;
        AVCodecContext* c = os->enc.get();
        // The graph is owned by the output stream, so it lives as long as that stream's encoder
        // state.
        os->graph.reset(ff::avfilter.avfilter_graph_alloc());
        if (!os->graph) Fail("Error opening filters!");
        AVFilterGraph* g = os->graph.get();
        std::string sws = Format("flags=0x%X", o.swsFlags);
        // Scale filters the graph inserts automatically use the same swscale flags as the explicit
        // scale step.
        g->scale_sws_opts = ff::avutil.av_strdup(sws.c_str());
        AVRational sar = is->st->sample_aspect_ratio.num ? is->st->sample_aspect_ratio : ip->sample_aspect_ratio;
        // An unknown ratio becomes 0/1 so the buffer source always gets a valid rational.
        if (!sar.num) sar = AVRational{0, 1};
        // The pictures arrive upright (HandleDecodedVideo).
        int inW = ip->width, inH = ip->height;
        // Width, height and aspect ratio are exchanged when SwapsSides holds for the stream's
        // rotation, matching the turned pictures fed in later.
        if (SwapsSides(is->rotation.Degrees())) std::swap(inW, inH), std::swap(sar.num, sar.den);
        // After the exchange the denominator can be zero (an input ratio of n/0); it is reset to
        // 0/1 again.
        if (!sar.den) sar = AVRational{0, 1};
        // The source time base is 1/AV_TIME_BASE, so frames are fed with microsecond timestamps
        // (PushVideo) and leave the sink in microseconds (DrainFilter).
        std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", inW, inH,
                                  ip->format, 1, AV_TIME_BASE, sar.num, sar.den);
        auto check = [&](int r) {
            if (r < 0) Fail("Error opening filters: " + ErrorText(r));
        };
        check(ff::avfilter.avfilter_graph_create_filter(&os->bufferSrc, ff::avfilter.avfilter_get_by_name("buffer"), "src",
                                                        args.c_str(), nullptr, g));
        check(ff::avfilter.avfilter_graph_create_filter(&os->bufferSink, ff::avfilter.avfilter_get_by_name("buffersink"),
                                                        "out", nullptr, nullptr, g));
        // The sink is limited to the encoder's pixel format; the terminator is outside the size
        // passed, so exactly one format is set.
        AVPixelFormat fmts[2] = {c->pix_fmt, AV_PIX_FMT_NONE};
        check(ff::avutil.av_opt_set_bin(os->bufferSink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts),
                                        sizeof(AVPixelFormat), AV_OPT_SEARCH_CHILDREN));
        AVFilterInOut* outputs = ff::avfilter.avfilter_inout_alloc();
        AVFilterInOut* inputs = ff::avfilter.avfilter_inout_alloc();
        // The open ends are named "in" and "out" on the graph's own source and sink, so the parsed
        // chain links between them.
        outputs->name = ff::avutil.av_strdup("in");
        outputs->filter_ctx = os->bufferSrc;
        inputs->name = ff::avutil.av_strdup("out");
        inputs->filter_ctx = os->bufferSink;
        std::string text = BuildFilterText(os, inW, inH);
        int r = ff::avfilter.avfilter_graph_parse_ptr(g, text.c_str(), &inputs, &outputs, nullptr);
        // Both lists are freed before the parse result is checked, so a parse failure does not
        // leak them.
        ff::avfilter.avfilter_inout_free(&inputs);
        ff::avfilter.avfilter_inout_free(&outputs);
        check(r);
        check(ff::avfilter.avfilter_graph_config(g, nullptr));
        // The encoder takes the size the configured graph actually produces, which may differ from
        // the one requested when the user's filters resize.
        c->width = ff::avfilter.av_buffersink_get_w(os->bufferSink);
        c->height = ff::avfilter.av_buffersink_get_h(os->bufferSink);
        AVRational fsar = ff::avfilter.av_buffersink_get_sample_aspect_ratio(os->bufferSink);
        // An aspect ratio set on the encoder is kept; the graph's ratio only fills it in when it
        // is unset.
        if (fsar.num && !c->sample_aspect_ratio.num) c->sample_aspect_ratio = fsar;
    }

    void SetupEncoded(TOutputStream* os, TInputStream* is) {
        AVCodecContext* c = os->enc.get();
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            if (c->pix_fmt == AV_PIX_FMT_NONE) Fail("Video pixel format is unknown, stream cannot be encoded");
            AVCodecParameters* ip = is->st->codecpar;
            // No size set on the encoder means the input size, turned for rotation and minus the
            // crop. For example, a 1080x1920 stream stored on its side with swap becomes 1920x1080
            // before cropping.
            if (c->width <= 0 || c->height <= 0) {
                const bool swap = SwapsSides(is->rotation.Degrees());
                c->width = (swap ? ip->height : ip->width) - os->cropLeft - os->cropRight;
                c->height = (swap ? ip->width : ip->height) - os->cropTop - os->cropBottom;
            }
            // The filter graph does the crop and scale; it adapts to size changes on its own.
            SetupFilters(os, is);
        } else if (os->kind == AVMEDIA_TYPE_AUDIO) {
            // The FIFO starts with room for 1024 samples in the encoder's format and channel
            // count; AudioOut and EncodeFifo stage all encoder input through it.
            os->fifo.reset(ff::avutil.av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 1024));
            if (!os->fifo) Fail("av_fifo_alloc fail");
        }
        // These two flags decide which encoders and decoders Setup opens, and which streams
        // Process decodes and sends to encoders.
        os->encodingNeeded = true;
        is->decodingNeeded = true;
    }

    void SetupPassLog(TOutputStream* os, int position) {
        AVCodecContext* c = os->enc.get();
        // Only two-pass encodes need a statistics file; other streams return at once.
        if (!(c->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
        std::string prefix = o.passLogFile.empty() ? "ffmpeg2pass" : o.passLogFile;
        // The file name carries the output stream's position, for example "ffmpeg2pass-0.log" for
        // the first stream, so each stream keeps its own log. It is cut to 1023 characters.
        os->passLogName = Format("%s-%d.log", prefix.c_str(), position).substr(0, 1023);
        // libx264 keeps its own statistics file
        if (os->encoder && std::strcmp(os->encoder->name, "libx264") == 0) {
            ff::avutil.av_opt_set(c, "stats", os->passLogName.c_str(), AV_OPT_SEARCH_CHILDREN);
            return;
        }
        // Pass 1 opens the file for writing; Encode appends each packet's stats_out to it.
        if (c->flags & AV_CODEC_FLAG_PASS1) {
            os->passLog = std::fopen(os->passLogName.c_str(), "wb");
            if (!os->passLog) Fail(Format("Cannot write log file %s for pass-1 encoding", os->passLogName.c_str()));
        } else {
            // Pass 2 reads the whole file into memory; the terminating NUL is copied as well, so
            // stats_in is a C string.
            FILE* f = std::fopen(os->passLogName.c_str(), "rb");
            if (!f) Fail(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", os->passLogName.c_str()));
            std::string data;
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
            std::fclose(f);
            // av_malloc is used so the buffer can be released with av_freep in FreeEncoder.
            c->stats_in = static_cast<char*>(ff::avutil.av_malloc(data.size() + 1));
            if (!c->stats_in)
                Fail(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                            os->passLogName.c_str()));
            std::memcpy(c->stats_in, data.c_str(), data.size() + 1);
        }
    }

    void OpenEncoder(TOutputStream* os) {
        AVCodecContext* c = os->enc.get();
        // Encoder failures are also written to the library log before the throw, so they show up
        // next to the library's own messages.
        auto fail = [&](const std::string& msg) {
            ff::avutil.av_log(nullptr, AV_LOG_ERROR, "%s\n", msg.c_str());
            Fail(msg);
        };
        if (!os->encoder) os->encoder = ff::avcodec.avcodec_find_encoder(c->codec_id);
        if (!os->encoder)
            fail(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", c->codec_id, os->fileIndex,
                        os->index, KindText(os->kind)));
        // A rate-control buffer without a start occupancy gets three quarters of its size; for
        // example, 2,000,000 gives 1,500,000.
        if (c->rc_buffer_size && !c->rc_initial_buffer_occupancy) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
        // Non-experimental video encoders get thread_count 0, the library's automatic thread
        // choice.
        if (os->kind == AVMEDIA_TYPE_VIDEO && !(os->encoder->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) c->thread_count = 0;
        int r;
        {
            // Every codec open and close in the run is serialised by CodecLock, as CloseCodecs and
            // ReleaseAll also do.
            CodecLock lock;
            r = ff::avcodec.avcodec_open2(c, os->encoder, nullptr);
        }
        if (r < 0)
            fail(Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
                        "bit_rate, rate, width or height. Please check error log message to find out more detail "
                        "information.",
                        os->fileIndex, os->index, KindText(os->kind)));
        // extraSize sums the encoders' global headers for the muxing-overhead line in the last
        // report.
        s.extraSize += c->extradata_size;
        // The opened encoder's parameters and time base go to the output stream before the header
        // is written in Setup; Encode rescales packets from the codec time base to this one.
        ff::avcodec.avcodec_parameters_from_context(os->st->codecpar, c);
        os->st->time_base = c->time_base;
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            os->st->avg_frame_rate = c->framerate;
            os->st->sample_aspect_ratio = c->sample_aspect_ratio;
        }
        for (const std::string& bsfText : os->bsfNames) {
            // Only the text before '=' is used as the filter name; anything after it is not read
            // here.
            std::string name = bsfText.substr(0, bsfText.find('='));
            const AVBitStreamFilter* f = ff::avcodec.av_bsf_get_by_name(name.c_str());
            AVBSFContext* b = nullptr;
            if (!f || ff::avcodec.av_bsf_alloc(f, &b) < 0) Fail(Format("Unknown bitstream filter %s", name.c_str()));
            // The holder owns the context from here on, so a failing init that throws does not
            // leak it.
            ff::BsfPtr holder(b);
            // Each filter in the chain is initialised from the stream's final parameters and time
            // base.
            ff::avcodec.avcodec_parameters_copy(b->par_in, os->st->codecpar);
            b->time_base_in = os->st->time_base;
            if (ff::avcodec.av_bsf_init(b) < 0) Fail(Format("Unknown bitstream filter %s", name.c_str()));
            os->bsfs.push_back(std::move(holder));
        }
    }

    void OpenDecoder(TInputStream* is) {
        AVCodecParameters* p = is->st->codecpar;
        // A forced decoder from BuildInputStreams wins; otherwise the decoder is looked up by
        // codec id.
        const AVCodec* dec = is->decoder ? is->decoder : ff::avcodec.avcodec_find_decoder(p->codec_id);
        if (!dec)
            Fail(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", p->codec_id, is->fileIndex, is->index,
                        KindText(p->codec_type)));
        is->dec.reset(ff::avcodec.avcodec_alloc_context3(dec));
        if (!is->dec || ff::avcodec.avcodec_parameters_to_context(is->dec.get(), p) < 0) Fail("av_mallocz fail");
        // The packet time base is set so best_effort_timestamp is in the stream's time base, which
        // HandleDecodedVideo and HandleDecodedAudio rescale to microseconds.
        is->dec->pkt_timebase = is->st->time_base;
        is->dec->thread_count = 0;
        ff::Dictionary opts;
        // Caps the decoded picture size at 16384 × 8640 = 141,557,760 pixels.
        opts.Set("max_pixels", std::to_string(16384LL * 8640).c_str());
        int r;
        {
            CodecLock lock;
            r = ff::avcodec.avcodec_open2(is->dec.get(), dec, &opts);
        }
        if (r < 0)
            Fail(Format("Error while opening decoder for input stream #%d.%d (%s)", is->fileIndex, is->index,
                        KindText(p->codec_type)));
        // One frame per input stream is reused for every decoded picture or block; Process
        // unreferences it after each use.
        is->frame.reset(ff::avutil.av_frame_alloc());
    }

    void CopyChaptersAndMetadata() {
        for (auto& m : o.metaDataMaps) {
            // Each metadata map is checked for both file indexes before anything is copied; the
            // first bad index ends the run.
            if (m.outFile < 0 || m.outFile >= static_cast<int>(s.outputs.size()))
                Fail(Format("Invalid output file index %d map_meta_data(%d,%d)", m.outFile, m.outFile, m.inFile));
            if (m.inFile < 0 || m.inFile >= static_cast<int>(s.inputs.size()))
                Fail(Format("Invalid input file index %d map_meta_data(%d,%d)", m.inFile, m.outFile, m.inFile));
            // Existing output keys are kept: input metadata only fills keys the output does not
            // already have.
            ff::avutil.av_dict_copy(&s.outputs[m.outFile].ctx->metadata, s.inputs[m.inFile].ctx->metadata, AV_DICT_DONT_OVERWRITE);
        }
    }

    void Setup() {
        // Setup depends on this order: inputs, then mapping, then per-stream set-up, then opening
        // encoders and decoders, metadata, and only last the headers, which need every stream's
        // final parameters.
        hookActive = static_cast<bool>(t.onHook_);
        BuildInputStreams();
        MapStreams();
        int position = 0;
        for (TOutputStream* os : s.ost) {
            TInputStream* is = s.ist[os->sourceIndex].get();
            // Stream metadata is copied without overwriting, so tags set on the output stream take
            // precedence over the source's.
            ff::avutil.av_dict_copy(&os->st->metadata, is->st->metadata, AV_DICT_DONT_OVERWRITE);
            // An encoded picture is upright already; a "rotate" tag would make the muxer turn it again.
            if (!os->copy) ff::avutil.av_dict_set(&os->st->metadata, "rotate", nullptr, 0);
            os->st->disposition = is->st->disposition;
            if (os->copy) SetupCopy(os, is);
            else SetupEncoded(os, is);
            // An encoded cover is a picture track like any other (containers refuse the mark on it).
            if (!os->copy) os->st->disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
            // Pass logs are only set up for encoded streams, but position counts every output
            // stream, copies included.
            if (!os->copy) SetupPassLog(os, position);
            ++position;
        }
        // Encoders are opened only after all streams are configured, so filter graphs have already
        // fixed the final video sizes.
        for (TOutputStream* os : s.ost)
            if (os->encodingNeeded) OpenEncoder(os);
        for (auto& is : s.ist)
            if (is->decodingNeeded) OpenDecoder(is.get());
        // Per-run timing state: pts starts at zero, nextPts is unknown until the first dated
        // packet (MainLoop), and isStart lets AudioOut anchor the audio clock on the first block.
        for (auto& is : s.ist) {
            is->pts = 0;
            is->nextPts = kNoPTS;
            is->isStart = true;
        }
        CopyChaptersAndMetadata();
        for (size_t f = 0; f < s.outputs.size(); ++f) {
            TOutputFile& out = s.outputs[f];
            ff::Dictionary opts;
            for (const auto& [n, v] : s.formatParams) opts.Set(n.c_str(), v.c_str());
            // The preload option is given in seconds and passed to the muxer in microseconds; for
            // example, 0.5 becomes "500000".
            if (o.muxPreload > 0) opts.Set("preload", std::to_string(static_cast<int64_t>(o.muxPreload * 1000000)).c_str());
            TLibraryErrorCapture reason;
            int r = ff::avformat.avformat_write_header(out.ctx.get(), &opts);
            if (r < 0) {
                // The message prefers the text that reason.TextOr returns, with ErrorText(r) as
                // its fallback.
                const std::string why = reason.TextOr(ErrorText(r));
                std::string msg = Format("Could not write header for output file #%d (incorrect codec parameters ?)", static_cast<int>(f));
                ff::avutil.av_log(nullptr, AV_LOG_ERROR, "%s\n", msg.c_str());
                Fail(msg + ": " + why);
            }
            // Marks the file as needing a trailer; Run writes trailers only for files with this
            // set.
            out.headerWritten = true;
            if (o.verbose >= 0) ff::avformat.av_dump_format(out.ctx.get(), static_cast<int>(f), out.fileName.c_str(), 1);
        }
        if (o.verbose >= 0) {
            Log(llVerbose, "Stream mapping:");
            for (TOutputStream* os : s.ost) {
                TInputStream* is = s.ist[os->sourceIndex].get();
                TInputStream* sy = s.ist[os->syncIndex].get();
                Log(llVerbose, Format("  Stream #%d.%d -> #%d.%d (%s)", is->fileIndex, is->index, os->fileIndex, os->index,
                                      os->copy ? "copy" : os->encoder ? os->encoder->name : "?"));
                // The sync stream is logged only when it differs from the source, which happens
                // only with an explicit stream map.
                if (sy != is) Log(llVerbose, Format(" [sync #%d.%d (%s)]", sy->fileIndex, sy->index, KindText(os->kind)));
            }
        }
    }

    // ---------------------------------------------------------------- writing
    void WritePacket(TOutputStream* os, AVPacket* pkt) {
        AVFormatContext* oc = s.outputs[os->fileIndex].ctx.get();
        // The packet is addressed to the output stream's own index in its file.
        pkt->stream_index = os->index;
        // Each filter in the chain takes the packet and hands one back in place. EAGAIN means a
        // filter kept the packet, so nothing is written this time.
        for (auto& b : os->bsfs) {
            int r = ff::avcodec.av_bsf_send_packet(b.get(), pkt);
            if (r >= 0) r = ff::avcodec.av_bsf_receive_packet(b.get(), pkt);
            if (r < 0) {
                if (r == AVERROR(EAGAIN)) return;
                std::string msg = Format("%s failed for stream %d, codec %s: %s", b->filter->name, os->index,
                                         os->copy ? "copy" : os->encoder->name, ErrorText(r).c_str());
                // A filter error other than EAGAIN is fatal only with exitOnError; otherwise it is
                // logged and the packet is still written.
                if (o.exitOnError) Fail(msg);
                Log(llError, msg);
            }
        }
        // lastMuxDts records the packet's end (dts, or pts when dts is missing, plus duration);
        // OutputTime reads it for copied streams.
        os->lastMuxDts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (pkt->duration > 0 && os->lastMuxDts != AV_NOPTS_VALUE) os->lastMuxDts += pkt->duration;
        int r = ff::avformat.av_interleaved_write_frame(oc, pkt);
        // Some muxers leave a failed write (a full disk) in the I/O context until the trailer.
        if (r >= 0 && oc->pb && oc->pb->error < 0) r = oc->pb->error;
        if (r < 0) Fail("av_interleaved_write_frame(): " + ErrorText(r));
        // wroteAny lets CopyPacket drop leading non-key packets and lets Run reject outputs that
        // got no packets.
        os->wroteAny = true;
    }

    // Sends a frame (or the flush) to the encoder and writes what comes out.
    void Encode(TOutputStream* os, AVFrame* frame) {
        AVCodecContext* c = os->enc.get();
        // A null frame starts the encoder's flush. EOF from the send is accepted, so flushing an
        // encoder that is already flushed is harmless.
        int r = ff::avcodec.avcodec_send_frame(c, frame);
        if (r < 0 && r != AVERROR_EOF) Fail(os->kind == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
        ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
        for (;;) {
            r = ff::avcodec.avcodec_receive_packet(c, pkt.get());
            // The loop takes every packet the encoder has ready; EAGAIN (needs more input) and EOF
            // (flush done) both end it normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) Fail(os->kind == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
            int size = pkt->size;
            if (os->kind == AVMEDIA_TYPE_VIDEO) {
                s.videoSize += size;
                size_t sdSize = 0;
                uint8_t* sd = ff::avcodec.av_packet_get_side_data(pkt.get(), AV_PKT_DATA_QUALITY_STATS, &sdSize);
                int pictType = 0;
                // Quality-stats side data holds a 32-bit little-endian quality in its first four
                // bytes and the picture type in the fifth; shorter data is ignored.
                if (sd && sdSize >= 5) {
                    os->lastQuality = static_cast<int>(sd[0] | sd[1] << 8 | sd[2] << 16 | static_cast<uint32_t>(sd[3]) << 24);
                    pictType = sd[4];
                }
                os->lastCodedPts = pkt->pts;
                os->lastKey = pkt->flags & AV_PKT_FLAG_KEY;
                // In pass 1, each packet's statistics line is appended to the log that pass 2 will
                // read back.
                if (os->passLog && c->stats_out) std::fputs(c->stats_out, os->passLog);
                if (s.vstats || !o.vstatsFile.empty()) WriteVstats(os, size, pictType);
            } else {
                s.audioSize += size;
            }
            // The packet is rescaled from the encoder's time base to the stream's, which the muxer
            // may have changed when the header was written.
            ff::avcodec.av_packet_rescale_ts(pkt.get(), c->time_base, os->st->time_base);
            WritePacket(os, pkt.get());
            ff::avcodec.av_packet_unref(pkt.get());
        }
    }

    void WriteVstats(TOutputStream* os, int frameSize, int pictType) {
        // The statistics file is opened on first use, so a run that never encodes video creates no
        // file.
        if (!s.vstats) {
            s.vstats = std::fopen(o.vstatsFile.c_str(), "w");
            if (!s.vstats) Fail("fopen fail: " + o.vstatsFile);
        }
        AVCodecContext* c = os->enc.get();
        // Quality is kept in lambda units; dividing by FF_QP2LAMBDA gives the quantiser shown.
        double q = os->lastQuality / double(FF_QP2LAMBDA);
        std::fprintf(s.vstats, "frame= %5d q= %2.1f ", ++os->statsFrames, q);
        std::fprintf(s.vstats, "f_size= %6d ", frameSize);
        double ti = os->nextPts * av_q2d(c->time_base);
        // Time is at least 0.01 s, so the average bitrate never divides by zero on the first
        // frames.
        if (ti < 0.01) ti = 0.01;
        double bitrate = ti > 0 ? frameSize * 8 / av_q2d(c->time_base) / 1000.0 : 0;
        double avg = s.videoSize * 8.0 / ti / 1000.0;
        std::fprintf(s.vstats, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", s.videoSize / 1024.0,
                     ti, bitrate, avg);
        char type = pictType ? ff::avutil.av_get_picture_type_char(static_cast<AVPictureType>(pictType)) : '?';
        std::fprintf(s.vstats, "type= %c\n", type);
    }

    // ---------------------------------------------------------------- video
    double SyncSeconds(TOutputStream* os) {
        // The clock of an output is its sync input's position, measured from the requested start
        // time and converted from microseconds to seconds.
        TInputStream* sy = s.ist[os->syncIndex].get();
        return (sy->pts - (o.startTime > 0 ? o.startTime : 0)) / 1000000.0;
    }

    void VideoOut(TOutputStream* os, AVFrame* picture, double frameSeconds) {
        AVCodecContext* c = os->enc.get();
        AVFormatContext* oc = s.outputs[os->fileIndex].ctx.get();
        // tt is the frame's position in encoder time-base units. For example, at 1/25 a frame at
        // 2.0 s after the start is at 50.
        double tsec = frameSeconds - (o.startTime > 0 ? o.startTime / 1000000.0 : 0);
        double tt = tsec / av_q2d(c->time_base);
        int frames = 1;
        int method = o.videoSyncMethod;
        // Automatic choice: containers with variable rate get 2, or 0 when they carry no
        // timestamps; all others get 1, constant rate.
        if (method == -1) method = (oc->oformat->flags & AVFMT_VARIABLE_FPS) ? ((oc->oformat->flags & AVFMT_NOTIMESTAMPS) ? 0 : 2) : 1;
        if (method != 0) {
            double delta = tt - os->nextPts;
            // A frame more than 1.1 units behind the next slot is always dropped when sync is on.
            if (delta < -1.1) frames = 0;
            else if (method == 2) {
                // In variable-rate mode a frame at least 0.6 units early is dropped, and one more
                // than 0.6 late moves the clock to it instead of duplicating.
                if (delta <= -0.6) frames = 0;
                else if (delta > 0.6) os->nextPts = std::llround(tt);
            } else if (delta > 1.1) {
                // In constant-rate mode a late frame is repeated to fill the gap. For example, tt
                // 50 with nextPts 48 is delta 2, so 2 frames are sent, one of them a duplicate.
                frames = static_cast<int>(std::llround(delta));
            }
            if (frames == 0) {
                ++s.dropFrames;
                s.reportChanged = true;
                if (o.verbose > 2) Log(llVerbose, "*** drop!");
            } else if (frames > 1) {
                s.dupFrames += frames - 1;
                s.reportChanged = true;
                if (o.verbose > 2) Log(llVerbose, Format("*** %d dup!", frames - 1));
            }
        } else {
            // Method 0 takes each frame's own time as its timestamp, without any dropping or
            // duplication.
            os->nextPts = std::llround(tt);
        }
        // The frame limit caps the copies of this picture; a negative result sends nothing.
        int left = o.maxVideoFrames - os->frameNumber;
        if (frames > left) frames = left;
        for (int i = 0; i < frames && !t.stopRequested_; ++i) {
            picture->pts = os->nextPts;
            // NONE leaves the picture type for the encoder to choose.
            picture->pict_type = AV_PICTURE_TYPE_NONE;
            if (o.topFieldFirst >= 0) picture->top_field_first = o.topFieldFirst;
            if (c->flags & AV_CODEC_FLAG_QSCALE) picture->quality = c->global_quality;
            Encode(os, picture);
            PreviewStep(os, picture);
            // Each encoded copy advances the clock by one time-base unit, so duplicates get
            // consecutive timestamps.
            ++os->nextPts;
            ++os->frameNumber;
        }
    }

    void PushVideo(TOutputStream* os, TInputStream* is, AVFrame* decoded) {
        AVFrame* in = decoded;
        // The frame keeps its reference (KEEP_REF), since Process still unreferences the decoder
        // frame afterwards.
        in->pts = is->pts;  // microseconds, the source's time base
        int r = ff::avfilter.av_buffersrc_add_frame_flags(os->bufferSrc, in, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (r < 0) Fail("Error while feeding the filtergraph");
        DrainFilter(os);
    }

    void DrainFilter(TOutputStream* os) {
        // Reads every frame the graph has ready; a negative return (no frame yet, or end of
        // stream) ends the loop.
        ff::FramePtr filtered(ff::avutil.av_frame_alloc());
        for (;;) {
            int r = ff::avfilter.av_buffersink_get_frame(os->bufferSink, filtered.get());
            if (r < 0) break;
            // A frame without a timestamp is placed at the sync stream's current time.
            double sec = filtered->pts == AV_NOPTS_VALUE ? SyncSeconds(os) : filtered->pts / 1000000.0;
            if (filtered->sample_aspect_ratio.num) os->enc->sample_aspect_ratio = filtered->sample_aspect_ratio;
            VideoOut(os, filtered.get(), sec);
            // For a cover, the last filtered picture is kept so ShowStillToTheEnd can show it
            // again at the end of the audio.
            if (IsCover(s.ist[os->sourceIndex].get())) {
                if (!os->still) os->still.reset(ff::avutil.av_frame_alloc());
                ff::avutil.av_frame_unref(os->still.get());
                if (os->still) ff::avutil.av_frame_ref(os->still.get(), filtered.get());
            }
            ff::avutil.av_frame_unref(filtered.get());
        }
    }

    // ---------------------------------------------------------------- audio
    void EnsureResampler(TOutputStream* os, const AVFrame* f) {
        AVCodecContext* c = os->enc.get();
        // The resampler is reused while the input rate, format and layout stay the same; any
        // change rebuilds it.
        if (os->swr && os->swrInRate == f->sample_rate && os->swrInFmt == f->format &&
            ff::avutil.av_channel_layout_compare(&os->swrInLayout, &f->ch_layout) == 0)
            return;
        SwrContext* swr = nullptr;
        int r = ff::swresample.swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, const_cast<AVChannelLayout*>(&f->ch_layout),
                                                   static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        // Ownership is taken before init is checked, so a failed context is freed with the stream.
        os->swr.reset(swr);
        if (r < 0 || ff::swresample.swr_init(swr) < 0)
            Fail(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", f->ch_layout.nb_channels, f->sample_rate,
                        c->ch_layout.nb_channels, c->sample_rate));
        os->swrInRate = f->sample_rate;
        os->swrInFmt = f->format;
        // The cached layout is cleared before the copy, so a previous layout is not leaked.
        ff::avutil.av_channel_layout_uninit(&os->swrInLayout);
        ff::avutil.av_channel_layout_copy(&os->swrInLayout, &f->ch_layout);
    }

    void ApplyVolume(AVFrame* f) {
        // 256 is unity gain, so most runs skip the loop entirely.
        if (o.volume == 256) return;
        AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
        // Planar formats have one plane per channel with nb_samples values each; interleaved ones
        // have a single plane of nb_samples × channels values.
        int planes = ff::avutil.av_sample_fmt_is_planar(fmt) ? f->ch_layout.nb_channels : 1;
        int per = ff::avutil.av_sample_fmt_is_planar(fmt) ? f->nb_samples : f->nb_samples * f->ch_layout.nb_channels;
        for (int p = 0; p < planes; ++p) {
            if (fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P) {
                int16_t* d = reinterpret_cast<int16_t*>(f->extended_data[p]);
                for (int i = 0; i < per; ++i) {
                    // Fixed point with rounding: volume 512 turns 20000 into (20000 × 512 + 128)
                    // >> 8 = 40000, which is then clamped to 32767.
                    int v = (d[i] * o.volume + 128) >> 8;
                    d[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
                }
            } else if (fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP) {
                float* d = reinterpret_cast<float*>(f->extended_data[p]);
                for (int i = 0; i < per; ++i) {
                    float v = d[i] * o.volume / 256.0f;
                    // Float samples are clamped to the nominal range −1 to 1. Formats other than
                    // 16-bit and float pass through unchanged.
                    d[i] = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
                }
            }
        }
    }

    void EncodeFifo(TOutputStream* os, bool flush) {
        AVCodecContext* c = os->enc.get();
        // The end of the sound is a short last frame for every encoder that takes one (as the
        // ffmpeg program sends it), so the stream ends at the last real sample; padding it
        // with silence made Vorbis end its last page before the last packet's start.
        bool variable = c->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
        // A frame size of 0 or 1 means the encoder takes any block size, so it is given everything
        // in the FIFO at once.
        int frameSize = c->frame_size > 1 ? c->frame_size : 0;
        for (;;) {
            int avail = ff::avutil.av_audio_fifo_size(os->fifo.get());
            int n = frameSize ? frameSize : avail;
            // Without flush, only whole frames are encoded. For example, 2500 samples with frame
            // size 1024 give two frames and leave 452 samples for later.
            if (avail <= 0 || (avail < n && !flush)) break;
            // When flushing, an encoder that accepts a short or variable last frame gets just the
            // remaining samples; any other encoder gets a full frame padded with silence.
            if (frameSize && avail < n && flush && variable) n = avail;
            ff::FramePtr fr = EncoderAudioFrame(c, n);
            if (!fr) Fail("Out of memory in do_audio_out");
            int got = std::min(avail, n);
            if (got < n)
                ff::avutil.av_samples_set_silence(fr->extended_data, got, n - got, c->ch_layout.nb_channels, c->sample_fmt);
            ff::avutil.av_audio_fifo_read(os->fifo.get(), reinterpret_cast<void**>(fr->extended_data), got);
            // The audio clock counts samples, so each frame's pts is the running sample count.
            fr->pts = os->nextPts;
            os->nextPts += n;
            Encode(os, fr.get());
            // The frame limit stops the loop even if the FIFO still holds samples.
            if (++os->frameNumber >= o.maxAudioFrames) break;
        }
    }

    void AudioOut(TOutputStream* os, TInputStream* is, AVFrame* f) {
        AVCodecContext* c = os->enc.get();
        EnsureResampler(os, f);
        int fifoSamples = ff::avutil.av_audio_fifo_size(os->fifo.get());
        double syncTime = SyncSeconds(os);
        const uint8_t** in = const_cast<const uint8_t**>(f->extended_data);
        int inSamples = f->nb_samples;
        // expected is where the next resampled sample should sit on the sync clock, minus what is
        // already queued in the FIFO and the resampler. For example, 2.0 s at 48 kHz is 96,000.
        int64_t delay = ff::swresample.swr_get_delay(os->swr.get(), c->sample_rate);
        int64_t expected = std::llround(syncTime * c->sample_rate) - fifoSamples - delay;
        if (is->isStart) {
            // The first block anchors the audio clock to the input's own time.
            if (o.audioSyncMethod == 0 || expected >= 0) os->nextPts = std::max<int64_t>(0, expected);
        }
        std::vector<uint8_t*> silencePlanes;
        ff::FramePtr silence;
        // A seeked input whose first block lies before the start must lose its leading samples
        // even when audio sync is off.
        bool seekedStart = is->isStart && s.inputs[is->fileIndex].seeked && expected < 0;
        if (o.audioSyncMethod || seekedStart) {
            int64_t delta = expected - os->nextPts;
            // On the first block the whole offset from zero counts, not just the gap from the
            // current clock.
            if (is->isStart) delta = expected;
            // Gaps of 50 samples or fewer are never corrected.
            if (std::llabs(delta) > 50 || seekedStart) {
                if (is->isStart || std::llabs(delta) > o.audioDriftThreshold * c->sample_rate) {
                    if (delta < 0) {
                        // The drop is converted from encoder samples to input samples. For
                        // example, 480 samples at 48 kHz from a 44.1 kHz input is 480 × 44100 /
                        // 48000 = 441.
                        int64_t drop = -delta * f->sample_rate / c->sample_rate;
                        // When the whole block is early it is skipped and isStart stays set, so
                        // the next block is judged as a start again.
                        if (drop >= inSamples) return;
                        if (seekedStart) os->nextPts = 0;
                        if (o.verbose > 2) Log(llVerbose, Format("discarding %d audio samples", static_cast<int>(-delta)));
                        int bps = ff::avutil.av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
                        bool planar = ff::avutil.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
                        int planes = planar ? f->ch_layout.nb_channels : 1;
                        silencePlanes.resize(planes);
                        for (int p = 0; p < planes; ++p)
                            silencePlanes[p] = f->extended_data[p] + drop * bps * (planar ? 1 : f->ch_layout.nb_channels);
                        in = const_cast<const uint8_t**>(silencePlanes.data());
                        inSamples -= static_cast<int>(drop);
                    } else {
                        if (o.verbose > 2) Log(llVerbose, Format("adding %d audio samples of silence", static_cast<int>(delta)));
                        int n = static_cast<int>(delta);
                        // A late start is filled with silence written straight into the FIFO ahead
                        // of this block. If the frame cannot be made, the gap is left unfilled.
                        silence = EncoderAudioFrame(c, n);
                        if (silence) {
                            ff::avutil.av_samples_set_silence(silence->extended_data, 0, n, c->ch_layout.nb_channels, c->sample_fmt);
                            ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(silence->extended_data), n);
                        }
                    }
                    is->isStart = false;
                } else if (o.audioSyncMethod > 1) {
                    // Small drift is corrected by resampler compensation, clamped to
                    // ±audioSyncMethod samples. For example, method 100 with delta 300 gives 100.
                    int comp = static_cast<int>(std::max<int64_t>(-o.audioSyncMethod, std::min<int64_t>(o.audioSyncMethod, delta)));
                    if (o.verbose > 2)
                        Log(llVerbose, Format("compensating audio timestamp drift:%f compensation:%d in:%d", double(delta), comp,
                                              c->sample_rate));
                    ff::swresample.swr_set_compensation(os->swr.get(), comp, c->sample_rate);
                }
            }
        }
        is->isStart = false;
        // The output buffer is sized from the resampler's estimate, with input plus 256 as the
        // fallback when the estimate is not positive.
        int outMax = ff::swresample.swr_get_out_samples(os->swr.get(), inSamples);
        if (outMax <= 0) outMax = inSamples + 256;
        ff::FramePtr conv = EncoderAudioFrame(c, outMax);
        if (!conv) Fail("Out of memory in do_audio_out");
        int got = ff::swresample.swr_convert(os->swr.get(), conv->extended_data, outMax, in, inSamples);
        if (got < 0) {
            if (o.exitOnError) Fail("av_audio_convert() failed");
            Log(llError, "av_audio_convert() failed");
            return;
        }
        // A partial FIFO write is fatal, since the dropped samples would shift every later
        // timestamp.
        if (got > 0 && ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(conv->extended_data), got) < got)
            Fail("av_fifo_realloc2() failed");
        EncodeFifo(os, false);
    }

    void FlushAudio(TOutputStream* os) {
        AVCodecContext* c = os->enc.get();
        if (os->swr) {
            // Up to 4096 samples still held inside the resampler are drained into the FIFO before
            // the final flush.
            int outMax = 4096;
            ff::FramePtr conv = EncoderAudioFrame(c, outMax);
            if (conv) {
                int got = ff::swresample.swr_convert(os->swr.get(), conv->extended_data, outMax, nullptr, 0);
                if (got > 0) ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(conv->extended_data), got);
            }
        }
        // The FIFO is emptied with flush set, then a null frame drains the encoder itself.
        EncodeFifo(os, true);
        Encode(os, nullptr);
    }

    // ---------------------------------------------------------------- subtitles
    void SubtitleOut(TOutputStream* os, AVSubtitle* sub, int64_t ptsUs) {
        if (ptsUs == kNoPTS) {
            if (o.exitOnError) Fail("Subtitle packets must have a pts");
            Log(llError, "Subtitle packets must have a pts");
            return;
        }
        AVCodecContext* c = os->enc.get();
        // The buffer is allocated once per run, on the first subtitle.
        if (subtitleBuffer.empty()) subtitleBuffer.resize(1 << 20);
        // DVB subtitles are sent twice: once with the regions and once with no regions, which
        // marks the end of the display.
        int times = c->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
        uint32_t start = sub->start_display_time, end = sub->end_display_time;
        for (int i = 0; i < times; ++i) {
            // The display start moves into the pts. For example, a start of 500 ms adds 500,000
            // µs, and the display then runs from 0 for end − start milliseconds.
            sub->pts = ptsUs + int64_t(start) * 1000;
            sub->end_display_time = end - start;
            sub->start_display_time = 0;
            if (i == 1) sub->num_rects = 0;
            int size = ff::avcodec.avcodec_encode_subtitle(c, subtitleBuffer.data(), static_cast<int>(subtitleBuffer.size()), sub);
            if (size < 0) Fail("Subtitle encoding failed");
            ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
            if (ff::avcodec.av_new_packet(pkt.get(), size) < 0) Fail("av_mallocz fail");
            std::memcpy(pkt->data, subtitleBuffer.data(), size);
            pkt->pts = ff::avutil.av_rescale_q(sub->pts, AVRational{1, AV_TIME_BASE}, os->st->time_base);
            pkt->duration = ff::avutil.av_rescale_q(sub->end_display_time, AVRational{1, 1000}, os->st->time_base);
            // For DVB the packet time is moved on by 90 units per millisecond of the start (first
            // packet) or of the end (second packet).
            if (times == 2) pkt->pts += 90 * (i == 0 ? start : end);
            pkt->dts = pkt->pts;
            WritePacket(os, pkt.get());
        }
    }

    // ---------------------------------------------------------------- hook and preview
    void HookStage(TInputStream* is, AVFrame* frame);
    void PreviewStep(TOutputStream* os, AVFrame* picture);

    // ---------------------------------------------------------------- packets
    void CopyPacket(TOutputStream* os, TInputStream* is, AVPacket* in) {
        // Until the stream has written something, packets that are not key frames are dropped,
        // unless copyInitialNonKeyframes is set.
        if (!os->wroteAny && !(in->flags & AV_PKT_FLAG_KEY) && !o.copyInitialNonKeyframes) return;
        ff::PacketPtr pkt(ff::avcodec.av_packet_clone(in));
        if (!pkt) Fail("av_mallocz fail");
        // The start time is subtracted in the output time base. For example, a 2 s start at 1/1000
        // removes 2000 from every pts and dts.
        int64_t ostStart = o.startTime > 0 ? ff::avutil.av_rescale_q(o.startTime, AVRational{1, AV_TIME_BASE}, os->st->time_base) : 0;
        if (in->pts != AV_NOPTS_VALUE)
            pkt->pts = ff::avutil.av_rescale_q(in->pts, is->st->time_base, os->st->time_base) - ostStart;
        else
            pkt->pts = AV_NOPTS_VALUE;
        // Without a dts, the input stream's current position in microseconds is used, rescaled to
        // its own time base.
        int64_t dts = in->dts != AV_NOPTS_VALUE ? in->dts
                                                : ff::avutil.av_rescale_q(is->pts, AVRational{1, AV_TIME_BASE}, is->st->time_base);
        pkt->dts = ff::avutil.av_rescale_q(dts, is->st->time_base, os->st->time_base) - ostStart;
        pkt->duration = ff::avutil.av_rescale_q(in->duration, is->st->time_base, os->st->time_base);
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            s.videoSize += in->size;
            // A copied video stream counts its packets in nextPts, so the frame limit and the
            // counter work as they do for encoded streams.
            ++os->nextPts;
        } else {
            s.audioSize += in->size;
        }
        os->lastCodedPts = pkt->pts;
        WritePacket(os, pkt.get());
        ++os->frameNumber;
    }

    // A start time of zero or less means no start cut; otherwise a stream is kept once its
    // position reaches the start.
    bool StartReached(TInputStream* is) { return o.startTime <= 0 || is->pts >= o.startTime; }

    // A cover picture stands for the whole sound: repeated (or, in containers of variable
    // rate, shown again) up to the end of the audio written beside it.
    void ShowStillToTheEnd(TOutputStream* os) {
        // Only a cover that kept a picture, in a run not being stopped, is shown again.
        if (!os->still || t.stopRequested_) return;
        double end = 0;
        for (TOutputStream* other : s.ost)
            if (other->fileIndex == os->fileIndex && other->kind == AVMEDIA_TYPE_AUDIO) end = std::max(end, OutputTime(other));
        // The start time is added back because VideoOut subtracts it. Without audio beside it (end
        // 0), the picture is not shown again.
        if (end > 0) VideoOut(os, os->still.get(), end + (o.startTime > 0 ? o.startTime / 1e6 : 0));
        // The kept picture is released, so a second flush cannot show it again.
        os->still.reset();
    }

    void HandleDecodedVideo(TInputStream* is, AVFrame* f) {
        int64_t ts = f->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) is->pts = ff::avutil.av_rescale_q(ts, is->st->time_base, AVRational{1, AV_TIME_BASE});
        // A cover has no time of its own: it belongs at the start of what is kept.
        if (IsCover(is)) is->pts = std::max<int64_t>(o.startTime, 0);
        AVRational rate = is->st->avg_frame_rate.num ? is->st->avg_frame_rate : is->st->r_frame_rate;
        // half is half a frame period in microseconds, from the average rate or else the base
        // rate; for example, 20,000 at 25 frames per second.
        int64_t half = rate.num ? ff::avutil.av_rescale_q(1, AVRational{rate.den, 2 * rate.num}, AVRational{1, AV_TIME_BASE}) : 0;
        // a seek lands on the key frame before the start; the pictures before it are not kept
        if (s.inputs[is->fileIndex].seeked && is->pts < -(half / 2)) return;
        // Rotation is applied before the hook, so hooks, plugins and the filter graph all see
        // upright pictures.
        f = is->rotation.Apply(f);
        HookStage(is, f);
        // The hook runs for every kept picture, even before the start time; only encoding waits
        // for the start.
        if (!StartReached(is)) return;
        int isIndex = IndexOf(is);
        for (TOutputStream* os : s.ost)
            if (os->sourceIndex == isIndex && os->encodingNeeded) PushVideo(os, is, f);
        // the next frame's expected time, for streams without timestamps
        AVRational fr = is->st->avg_frame_rate.num ? is->st->avg_frame_rate : is->st->r_frame_rate;
        // The position moves on by one frame period, so the next frame without a timestamp still
        // gets a time.
        if (fr.num) is->pts += ff::avutil.av_rescale_q(1, AVRational{fr.den, fr.num}, AVRational{1, AV_TIME_BASE});
    }

    void HandleDecodedAudio(TInputStream* is, AVFrame* f) {
        int64_t ts = f->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) is->pts = ff::avutil.av_rescale_q(ts, is->st->time_base, AVRational{1, AV_TIME_BASE});
        ApplyVolume(f);
        if (o.rateEmu) {
            // With rate emulation the thread sleeps while the audio is more than 1 ms ahead of
            // wall time since the stream started.
            int64_t ahead = is->pts - (Now() - is->start);
            if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
        }
        if (StartReached(is)) {
            int isIndex = IndexOf(is);
            for (TOutputStream* os : s.ost)
                if (os->sourceIndex == isIndex && os->encodingNeeded) AudioOut(os, is, f);
        }
        // The position moves on by the block's duration. For example, 1024 samples at 48 kHz add
        // 21,333 µs.
        if (f->sample_rate > 0)
            is->pts += int64_t(f->nb_samples) * AV_TIME_BASE / f->sample_rate;
    }

    int IndexOf(TInputStream* is) { return s.inputs[is->fileIndex].istIndex + is->index; }

    // Returns -1 when decoding failed.
    int Process(TInputStream* is, AVPacket* pkt) {
        // Streams that are not decoded take their position straight from the packet dts.
        if (pkt && pkt->dts != AV_NOPTS_VALUE && !is->decodingNeeded)
            is->pts = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
        int isIndex = IndexOf(is);
        AVMediaType kind = is->st->codecpar->codec_type;
        if (is->decodingNeeded && (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO)) {
            AVCodecContext* d = is->dec.get();
            // A null packet puts the decoder into draining. EOF and EAGAIN from the send are
            // accepted, and the receive loop below still runs.
            int r = ff::avcodec.avcodec_send_packet(d, pkt);
            if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) return -1;
            int frames = 0;
            for (;;) {
                r = ff::avcodec.avcodec_receive_frame(d, is->frame.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
                if (r < 0) return -1;
                if (++frames == 2 && kind == AVMEDIA_TYPE_VIDEO && ((o.verbose > 0 && !multiWarned) || o.verbose > 1)) {
                    multiWarned = true;
                    Log(llError, Format("Multiple frames in a packet from stream %d", is->index));
                }
                if (kind == AVMEDIA_TYPE_VIDEO) HandleDecodedVideo(is, is->frame.get());
                else HandleDecodedAudio(is, is->frame.get());
                ff::avutil.av_frame_unref(is->frame.get());
                // A stop ends the loop only while packets are being fed; a flush (null packet) is
                // always drained to the end.
                if (t.stopRequested_ && pkt) break;
            }
        } else if (is->decodingNeeded && kind == AVMEDIA_TYPE_SUBTITLE && pkt) {
            AVSubtitle sub{};
            int got = 0;
            if (ff::avcodec.avcodec_decode_subtitle2(is->dec.get(), &sub, &got, pkt) < 0) return -1;
            if (got) {
                int64_t ptsUs = pkt->pts != AV_NOPTS_VALUE
                                    ? ff::avutil.av_rescale_q(pkt->pts, is->st->time_base, AVRational{1, AV_TIME_BASE})
                                    : kNoPTS;
                // Subtitle times are moved by the start time here, since SubtitleOut uses them as
                // they are.
                if (ptsUs != kNoPTS && o.startTime > 0) ptsUs -= o.startTime;
                if (StartReached(is))
                    for (TOutputStream* os : s.ost)
                        if (os->sourceIndex == isIndex && os->encodingNeeded) SubtitleOut(os, &sub, ptsUs);
                ff::avcodec.avsubtitle_free(&sub);
            }
        }
        // Copied outputs get the raw packet once their source has reached the start; this runs
        // whether or not the stream is also decoded.
        if (pkt && StartReached(is))
            for (TOutputStream* os : s.ost)
                if (os->sourceIndex == isIndex && os->copy) CopyPacket(os, is, pkt);
        // A null packet means end of input: each encoder fed by this stream is flushed.
        if (!pkt) {
            // end of input: drain the filters and encoders fed by this stream
            for (TOutputStream* os : s.ost) {
                if (os->sourceIndex != isIndex || !os->encodingNeeded) continue;
                if (os->kind == AVMEDIA_TYPE_VIDEO) {
                    if (os->bufferSrc) {
                        // Sending a null frame closes the graph, so DrainFilter gets its last
                        // buffered frames before the encoder is flushed.
                        if (ff::avfilter.av_buffersrc_add_frame_flags(os->bufferSrc, nullptr, 0) >= 0) DrainFilter(os);
                    }
                    ShowStillToTheEnd(os);
                    Encode(os, nullptr);
                } else if (os->kind == AVMEDIA_TYPE_AUDIO) {
                    FlushAudio(os);
                }
            }
        }
        return 0;
    }

    // ---------------------------------------------------------------- main loop
    void MainLoop() {
        ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
        // recordEnd is an absolute time in microseconds. For example, a 10 s recording from a 5 s
        // start ends at 15,000,000.
        int64_t recordEnd = o.recordingTime == INT64_MAX ? INT64_MAX : o.recordingTime + (o.startTime > 0 ? o.startTime : 0);
        while (!t.stopRequested_) {
            {
                std::unique_lock<std::mutex> lock(s.pauseMutex);
                // While paused the thread waits on the condition variable; a stop request also
                // wakes it.
                s.pauseCv.wait(lock, [&] { return !t.paused_ || t.stopRequested_; });
            }
            if (t.stopRequested_) break;
            int fileIndex = -1;
            double best = 1e300;
            bool limitReached = false;
            // The next read goes to the input file of the output that is furthest behind, by input
            // position with inputSync or by output time otherwise.
            for (TOutputStream* os : s.ost) {
                TInputStream* is = s.ist[os->sourceIndex].get();
                TInputFile& in = s.inputs[is->fileIndex];
                if (is->pastRecordingTime || in.noPacket || in.eofReached) continue;
                int limit = os->kind == AVMEDIA_TYPE_VIDEO ? o.maxVideoFrames : os->kind == AVMEDIA_TYPE_AUDIO ? o.maxAudioFrames : o.maxDataFrames;
                // One output reaching its frame limit ends the whole loop, even if other outputs
                // are still short of theirs.
                if (os->frameNumber >= limit) {
                    limitReached = true;
                    break;
                }
                double v = o.inputSync ? is->pts / 1e6 : OutputTime(os);
                if (v < best) {
                    best = v;
                    fileIndex = is->fileIndex;
                }
            }
            if (limitReached) break;
            // With no candidate, inputs that only returned EAGAIN get another try after 10 ms;
            // when none did, every input is finished and the loop ends.
            if (fileIndex < 0) {
                bool any = false;
                for (auto& in : s.inputs)
                    if (in.noPacket) any = true, in.noPacket = false;
                if (any) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                break;
            }
            // The size limit is checked against the first output file only.
            if (o.limitFileSize && CurrentSize(0) > o.limitFileSize) break;
            TInputFile& in = s.inputs[fileIndex];
            int r = ff::avformat.av_read_frame(in.ctx.get(), pkt.get());
            if (r == AVERROR(EAGAIN)) {
                in.noPacket = true;
                continue;
            }
            // Any other read error counts as the end of that file. With shortest, the first file
            // to end stops the whole run.
            if (r < 0) {
                in.eofReached = true;
                if (o.shortest) break;
                continue;
            }
            // A packet from any input clears every EAGAIN mark, so those inputs become candidates
            // again.
            for (auto& f : s.inputs) f.noPacket = false;
            if (o.doPktDump) Log(llDebug, Format("packet stream=%d size=%d pts=%lld", pkt->stream_index, pkt->size,
                                                  static_cast<long long>(pkt->pts)));
            // Streams that appeared after opening have no entry in the stream list, so their
            // packets are dropped.
            if (pkt->stream_index >= in.nbStreams) {
                ff::avcodec.av_packet_unref(pkt.get());
                continue;
            }
            TInputStream* is = s.ist[in.istIndex + pkt->stream_index].get();
            if (is->discard) {
                ff::avcodec.av_packet_unref(pkt.get());
                continue;
            }
            int64_t off = ff::avutil.av_rescale_q(in.tsOffset, AVRational{1, AV_TIME_BASE}, is->st->time_base);
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
            // Scale factors exist for the first kMaxStreams streams only; streams past that keep
            // their timestamps unscaled.
            double scale = in.tsScale[pkt->stream_index < kMaxStreams ? pkt->stream_index : 0];
            if (scale > 0 && pkt->stream_index < kMaxStreams) {
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = static_cast<int64_t>(pkt->dts * scale);
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = static_cast<int64_t>(pkt->pts * scale);
            }
            if (pkt->dts != AV_NOPTS_VALUE && (in.ctx->iformat->flags & AVFMT_TS_DISCONT) && !o.copyTs && is->nextPts != kNoPTS) {
                int64_t dtsUs = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
                int64_t delta = dtsUs - is->nextPts;
                // For formats with timestamp discontinuities, a jump larger than the threshold (in
                // seconds), or a dts falling back behind the position, is taken into the file
                // offset. For example, a 30 s jump lowers tsOffset by 30,000,000.
                if (std::llabs(delta) > o.dtsDeltaThreshold * AV_TIME_BASE || dtsUs + 1 < is->pts) {
                    in.tsOffset -= delta;
                    int64_t d = ff::avutil.av_rescale_q(delta, AVRational{1, AV_TIME_BASE}, is->st->time_base);
                    pkt->dts -= d;
                    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
                    if (o.verbose > 2)
                        Log(llVerbose, Format("timestamp discontinuity %d, new offset= %d", static_cast<int>(delta),
                                              static_cast<int>(in.tsOffset)));
                }
            }
            if (pkt->dts != AV_NOPTS_VALUE) {
                int64_t dtsUs = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
                int64_t dur = pkt->duration > 0 ? ff::avutil.av_rescale_q(pkt->duration, is->st->time_base, AVRational{1, AV_TIME_BASE}) : 0;
                // The expected next dts (this dts plus the duration) is what the next
                // discontinuity check compares against.
                is->nextPts = dtsUs + dur;
            }
            if (recordEnd != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
                ff::avutil.av_rescale_q(pkt->pts, is->st->time_base, AVRational{1, AV_TIME_BASE}) >= recordEnd) {
                // A stream past the recording end is left out of the choice above; once every
                // stream is out, the loop ends.
                is->pastRecordingTime = true;
                ff::avcodec.av_packet_unref(pkt.get());
                continue;
            }
            if (Process(is, pkt.get()) < 0) {
                std::string msg = Format("Error while decoding stream #%d.%d (%s)", is->fileIndex, is->index,
                                         KindText(is->st->codecpar->codec_type));
                // A decoding error is fatal only with exitOnError; otherwise the packet is skipped
                // and reading goes on.
                if (o.exitOnError) Fail(msg);
                if (o.verbose >= 0) Log(llVerbose, msg);
                ff::avcodec.av_packet_unref(pkt.get());
                continue;
            }
            ff::avcodec.av_packet_unref(pkt.get());
            int64_t now = Now();
            // Progress is reported at most once per progressInterval_ microseconds.
            if (now - s.lastProgress > t.progressInterval_) {
                s.lastProgress = now;
                Report(fileIndex, false);
            }
        }
    }

    double OutputTime(TOutputStream* os) {
        // An encoded stream's time is its next timestamp on the encoder clock; a copied stream
        // uses the end of its last written packet.
        if (os->encodingNeeded) return os->nextPts * av_q2d(os->enc->time_base);
        if (os->lastMuxDts == kNoPTS || os->lastMuxDts == AV_NOPTS_VALUE) return 0;
        return os->lastMuxDts * av_q2d(os->st->time_base);
    }

    int64_t CurrentSize(int fileIndex) {
        if (fileIndex >= static_cast<int>(s.outputs.size())) return 0;
        AVIOContext* pb = s.outputs[fileIndex].ctx->pb;
        if (!pb) return 0;
        int64_t size = ff::avformat.avio_size(pb);
        // When the total size is unknown, the position plus the bytes still in the buffer is used.
        return size <= 0 ? pb->pos + (pb->buf_ptr - pb->buffer) : size;
    }

    void Report(int fileIndex, bool last) {
        int64_t totalSize = CurrentSize(0);
        std::string line;
        int frameNumber = -1, fps = -1;
        float quality = -1.0f;
        bool firstVideo = true;
        double ti1 = 1e10;
        for (TOutputStream* os : s.ost) {
            double q = os->copy ? -1 : os->lastQuality / double(FF_QP2LAMBDA);
            if (os->kind == AVMEDIA_TYPE_VIDEO) {
                if (firstVideo) {
                    // This return skips the whole report, the last one included, until the first
                    // video output has a picture.
                    if (os->frameNumber == 0) return;  // nothing to report before the first picture
                    frameNumber = os->frameNumber;
                    double elapsed = (Now() - s.runStart) / 1e6;
                    // fps is frames over elapsed seconds, rounded, and 0 during the first second.
                    // For example, 250 frames in 10 s give 25.
                    fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
                    quality = static_cast<float>(q);
                    line += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
                    if (last) line += "L";
                    if (o.qpHist) {
                        int qp = static_cast<int>(std::lround(q));
                        // The histogram has 52 quantiser bins, but only the first 32 are printed,
                        // each as the hex digit of log2(count + 1).
                        if (qp >= 0 && qp < 52) ++s.qpHistogram[qp];
                        for (int j = 0; j < 32; ++j)
                            line += Format("%X", static_cast<int>(std::lround(std::log2(s.qpHistogram[j] + 1))));
                    }
                    firstVideo = false;
                } else {
                    line += Format("q=%2.1f ", q);
                }
            }
            double tt = OutputTime(os);
            // ti1 becomes the smallest positive output time, the point every output has reached.
            if (tt > 0 && tt < ti1) ti1 = tt;
        }
        if (ti1 < 0.01) ti1 = 0.01;
        // Kilobits per second over that time. For example, 1,000,000 bytes over 8 s gives 1000.
        double bitrate = totalSize * 8 / ti1 / 1000.0;
        line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, ti1, bitrate);
        if (s.dupFrames || s.dropFrames) line += Format(" dup=%d drop=%d", s.dupFrames, s.dropFrames);
        if (line.size() > 1024) line.resize(1024);
        if (t.onProgress_) {
            TProgressInfo info;
            info.FileIndex = last ? -1 : fileIndex;
            info.TotalDuration = t.totalDuration_;
            info.CurrentDuration = static_cast<int64_t>(ti1 * 1000000);
            // When no output had a positive time, ti1 is still its 1e10 start value, and the
            // duration is reported as 0.
            if (ti1 >= 1e10 - 1) info.CurrentDuration = 0;
            info.CurrentSize = totalSize;
            info.BitRate = static_cast<float>(bitrate);
            info.Quality = quality;
            info.FPS = fps;
            info.FrameNumber = frameNumber;
            // With a progress callback, the text line is logged only after a drop or duplicate
            // changed the counts.
            if (s.reportChanged && o.verbose >= 0) {
                Log(llVerbose, line);
                s.reportChanged = false;
            }
            t.onProgress_(t, info);
        } else if (o.verbose >= 0) {
            Log(llVerbose, line);
        }
        if (last && o.verbose >= 0) {
            double sum = double(s.videoSize + s.audioSize + s.extraSize);
            // Overhead is the file size beyond the payload bytes, as a percentage of that payload.
            double overhead = sum > 0 ? (totalSize - sum) * 100.0 / sum : 0;
            Log(llVerbose, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                  s.videoSize / 1024.0, s.audioSize / 1024.0, s.extraSize / 1024.0, overhead));
        }
    }

    void Run() {
        // Counters are reset per run, so a task that is run again starts its totals from zero.
        s.videoSize = s.audioSize = s.extraSize = 0;
        s.dupFrames = s.dropFrames = 0;
        Setup();
        s.runStart = s.lastProgress = Now();
        MainLoop();
        // Covers last: their picture lasts as long as the sound flushed before them.
        for (bool cover : {false, true})
            for (auto& is : s.ist)
                if (is->decodingNeeded && IsCover(is.get()) == cover) Process(is.get(), nullptr);
        std::string failure;
        for (auto& out : s.outputs)
            if (out.headerWritten) {
                out.headerWritten = false;
                TLibraryErrorCapture reason;
                int r = ff::avformat.av_write_trailer(out.ctx.get());
                // Every output with a header gets its trailer even after an error; only the first
                // error is kept for the throw.
                if (r < 0 && failure.empty())
                    failure = Format("Error writing trailer of %s: %s", out.fileName.c_str(), reason.TextOr(ErrorText(r)).c_str());
            }
        Report(-1, true);
        // Closing is the last write: a file that cannot be completed is a failed job.
        for (auto& out : s.outputs) {
            AVFormatContext* oc = out.ctx.get();
            // Formats without a file of their own (AVFMT_NOFILE) are skipped; closing is the point
            // where buffered bytes are finally written.
            if (!oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) continue;
            int r = ff::avformat.avio_closep(&oc->pb);
            if (r < 0 && failure.empty()) failure = PrintError(out.fileName, r);
        }
        if (!failure.empty()) Fail(failure);
        // Headers alone (an input without any packet) are no conversion.
        if (!t.stopRequested_)
            for (size_t f = 0; f < s.outputs.size(); ++f) {
                bool wrote = false;
                // A stopped run is not checked, since it may end before any packet is written.
                for (auto& os : s.outputs[f].streams) wrote |= os->wroteAny;
                if (!wrote) Fail(Format("Output file #%d does not contain any stream", static_cast<int>(f)));
            }
        CloseCodecs();
        // finished_ is set only when the run ended without a stop request.
        t.finished_ = !t.stopRequested_;
    }

    void CloseCodecs() {
        CodecLock lock;
        for (TOutputStream* os : s.ost) FreeEncoder(*os);
        for (auto& is : s.ist) is->dec.reset();
    }
};

void TranscoderAccess::HookStage(TInputStream* is, AVFrame* frame) {
    // Every decoded video picture is counted here, including those before the start time; previews
    // report this count.
    int n = ++t.frameNumber_;
    bool plugins = s.pluginsActive && !s.plugins.empty();
    if (!o.deinterlace && !hookActive && !plugins) return;
    // The picture is made writable before anything changes it, since the decoder may still share
    // its buffers.
    if (ff::avutil.av_frame_make_writable(frame) < 0) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    if (o.deinterlace && !DeinterlaceFrame(frame)) Log(llError, "Deinterlacing failed.");
    if (hookActive) {
        TFrameBitmap& conv = s.hookConverter;
        // The hook gets an RGB copy; if the conversion cannot be set up, the hook and the plugins
        // are turned off for the rest of the run.
        if (!conv.Convert(frame->data, frame->linesize, frame->format, frame->width, frame->height)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            hookActive = false;
            s.pluginsActive = false;
            return;
        }
        THookInfo info;
        info.Bitmap = &conv.Bitmap();
        info.FrameNumber = n;
        info.PTS = is->pts;
        info.Update = true;
        info.StopHook = false;
        // An exception from the hook is logged and its changes are not written back, so the
        // picture stays as decoded.
        try {
            t.onHook_(t, info);
        } catch (const std::exception& e) {
            Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
            info.Update = false;
        } catch (...) {
            Log(llError, "Error occurs OnCustomHook: unknown exception");
            info.Update = false;
        }
        // Changes go back into the picture only when Update is still set. A failed write-back
        // stops the hook like a StopHook request.
        if (info.Update && !conv.WriteBack(frame->data, frame->linesize, frame->format, frame->width, frame->height)) {
            Log(llError, "Cannot initialize the fromRGB conversion context");
            info.StopHook = true;
        }
        if (info.StopHook) {
            hookActive = false;
            s.pluginsActive = false;
        }
    } else if (plugins) {
        // Plugins work directly on the frame's first four planes; they run only when no custom
        // hook is active.
        TVhookPicture pict{};
        for (int i = 0; i < 4; ++i) {
            pict.data[i] = frame->data[i];
            pict.linesize[i] = frame->linesize[i];
        }
        for (auto& p : s.plugins) p.process(p.ctx, &pict, frame->format, frame->width, frame->height, is->pts);
    }
}

void TranscoderAccess::PreviewStep(TOutputStream* os, AVFrame* picture) {
    // The preview mutex is shared by the whole engine, so preview callbacks from different tasks
    // never overlap.
    std::lock_guard<std::mutex> lock(EnginePreviewMutex());
    int flags = s.previewFlags;
    if (!flags) return;
    int64_t now = Now();
    // Previews are throttled to at most one per 100,000 µs, that is 0.1 s.
    if (now - s.lastPreview <= 100000) return;
    s.lastPreview = now;
    AVCodecContext* c = os->enc.get();
    if ((flags & kPreviewBitmap) && t.onPreview_) {
        TFrameBitmap& conv = s.previewConverter;
        // A conversion failure turns off only the bitmap preview; other flags stay set.
        if (!conv.Convert(picture->data, picture->linesize, picture->format, picture->width, picture->height)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            s.previewFlags &= ~kPreviewBitmap;
            return;
        }
        TPreviewInfo info;
        info.Bitmap = &conv.Bitmap();
        info.FrameNumber = t.frameNumber_;
        // The preview time is the last coded packet's pts when there is one, else the picture's
        // own, converted from the encoder time base to microseconds.
        int64_t pts = os->lastCodedPts != kNoPTS && os->lastCodedPts != AV_NOPTS_VALUE ? os->lastCodedPts : picture->pts;
        info.PTS = ff::avutil.av_rescale_q(pts, c->time_base, AVRational{1, AV_TIME_BASE});
        t.onPreview_(t, info);
    } else if (flags & kPreviewWindow) {
        // The engine's own preview window belongs to the GUI; without one the flag is dropped.
        s.previewFlags &= ~kPreviewWindow;
    }
}

void TCustomFFmpeg::Transcode() {
    // The run's state object lives only for this call; the task's state (st_) keeps what later
    // calls need.
    TranscoderAccess run(*this);
    try {
        run.Run();
    } catch (...) {
        try {
            // Codecs are closed before the exception goes on. An error from closing is swallowed
            // so that the original exception is the one rethrown.
            run.CloseCodecs();
        } catch (...) {
        }
        throw;
    }
}

void TCustomFFmpeg::ReleaseAll() {
    State& s = *st_;
    for (auto& out : s.outputs) {
        AVFormatContext* oc = out.ctx.get();
        // Read before the context is reset, since the file check below needs the format flags.
        bool hasFile = oc && oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE);
        {
            CodecLock lock;
            // Encoders are freed under the codec lock, as everywhere else.
            for (auto& os : out.streams) FreeEncoder(*os);
        }
        for (auto& os : out.streams)
            if (os->passLog) std::fclose(os->passLog), os->passLog = nullptr;
        out.ctx.reset();
        struct stat sb {};
        // Only an existing regular file of size zero is removed, which leaves no empty output
        // behind after a failed run.
        if (hasFile && ::stat(out.fileName.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == 0)
            ::unlink(out.fileName.c_str());
    }
    {
        CodecLock lock;
        for (auto& is : s.ist) is->dec.reset();
    }
    // Clearing the lists ends the run's state; streams and files from this task cannot be reached
    // after this.
    s.outputs.clear();
    s.ost.clear();
    s.ist.clear();
    s.inputs.clear();
    if (s.vstats) std::fclose(s.vstats), s.vstats = nullptr;
    // Plugins and both RGB converters are released last, after every codec that used them is gone.
    ReleasePlugins(s);
    s.hookConverter.Reset();
    s.previewConverter.Reset();
}

}  // namespace vexlo
