// Set-up of a run: input streams, the stream mapping, stream copy or encoder and decoder
// for each output stream, two-pass logs and metadata.
#include <cstdio>
#include <cstring>

#include "engine/PassLogs.h"
#include "engine/TranscodeStages.h"
#include "media/DisplayRotation.h"

namespace vexlo {

// Flattens the streams of all input files into state.ist in file order. Each file's istIndex is
// the position of its first stream, which FindInput and IndexOf add to. Example: with 2 streams in
// file 0 and 3 in file 1, file 1 has istIndex 2 and stream #1.1 is ist[3].
void TTranscodeRun::BuildInputStreams() {
    state.ist.clear();
    for (size_t f = 0; f < state.inputs.size(); ++f) {
        TInputFile& in = state.inputs[f];
        in.istIndex = static_cast<int>(state.ist.size());
        for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
            auto is = std::make_unique<TInputStream>();
            is->fileIndex = static_cast<int>(f);
            is->index = static_cast<int>(i);
            is->st = in.ctx->streams[i];
            AVMediaType k = is->st->codecpar->codec_type;
            // Slot 0/1/2 picks the forced decoder for video, audio or subtitle. Other kinds get
            // none and fall back to lookup by codec id in OpenDecoder.
            int slot = k == AVMEDIA_TYPE_VIDEO ? 0 : k == AVMEDIA_TYPE_AUDIO ? 1 : k == AVMEDIA_TYPE_SUBTITLE ? 2 : -1;
            is->decoder = slot >= 0 ? in.forcedDecoder[slot] : nullptr;
            is->rotation.Reset(StreamRotation(is->st));
            // Each stream records its own start clock when rate emulation is on.
            if (options.rateEmu) is->start = Now();
            state.ist.push_back(std::move(is));
        }
    }
}

// Bounds-checks against the file's nbStreams, then indexes the flattened list. Returns null for
// any out-of-range file or stream.
TInputStream* TTranscodeRun::FindInput(int file, int stream) {
    if (file < 0 || file >= static_cast<int>(state.inputs.size())) return nullptr;
    if (stream < 0 || stream >= state.inputs[file].nbStreams) return nullptr;
    return state.ist[state.inputs[file].istIndex + stream].get();
}

// Fixes, for every output stream in order, the input it is fed from (sourceIndex) and the input it
// syncs to (syncIndex). An output file without streams, a map count that differs from the output
// stream count, or an unresolvable map throws.
void TTranscodeRun::MapStreams() {
    for (size_t f = 0; f < state.outputs.size(); ++f) {
        if (state.outputs[f].ctx->nb_streams == 0) {
            ff::avformat.av_dump_format(state.outputs[f].ctx.get(), static_cast<int>(f),
                                        state.outputs[f].fileName.c_str(), 1);
            Fail(Format("Output file #%d does not contain any stream", static_cast<int>(f)));
        }
    }
    if (!options.streamMaps.empty()) {
        if (options.streamMaps.size() != state.ost.size())
            Fail("Number of stream maps must match number of output streams");
        for (auto& m : options.streamMaps) {
            if (!FindInput(m.file, m.stream)) Fail(Format("Could not find input stream #%d.%d", m.file, m.stream));
            if (!FindInput(m.syncFile, m.syncStream))
                Fail(Format("Could not find sync stream #%d.%d", m.syncFile, m.syncStream));
        }
    }
    // Marks inputs already taken, so the automatic choice spreads outputs of one kind over
    // distinct inputs.
    std::vector<bool> used(state.ist.size(), false);
    for (size_t n = 0; n < state.ost.size(); ++n) {
        TOutputStream* os = state.ost[n];
        int chosen = -1, sync = -1;
        if (!options.streamMaps.empty()) {
            auto& m = options.streamMaps[n];
            TInputStream* is = FindInput(m.file, m.stream);
            // Cannot be null here: every map was checked by FindInput above.
            if (is->st->codecpar->codec_type != os->kind)
                Fail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.file, m.stream,
                            KindText(is->st->codecpar->codec_type), os->fileIndex, os->index, KindText(os->kind)));
            chosen = state.inputs[m.file].istIndex + m.stream;
            sync = state.inputs[m.syncFile].istIndex + m.syncStream;
        } else {
            // a real video before a cover picture
            for (bool cover : {false, true})
                for (size_t i = 0; i < state.ist.size() && chosen < 0; ++i)
                    if (!used[i] && state.ist[i]->st->discard != AVDISCARD_ALL &&
                        state.ist[i]->st->codecpar->codec_type == os->kind && IsCover(state.ist[i].get()) == cover)
                        chosen = static_cast<int>(i);
            // When every matching input is taken, an input is reused. This loop has no early stop,
            // so the last non-discarded input of the kind wins. Example: two video outputs and one
            // video input both map to it.
            if (chosen < 0)
                for (size_t i = 0; i < state.ist.size(); ++i)
                    if (state.ist[i]->st->discard != AVDISCARD_ALL &&
                        state.ist[i]->st->codecpar->codec_type == os->kind)
                        chosen = static_cast<int>(i);
            if (chosen < 0) {
                ff::avformat.av_dump_format(state.outputs[os->fileIndex].ctx.get(), os->fileIndex,
                                            state.outputs[os->fileIndex].fileName.c_str(), 1);
                Fail(Format("Could not find input stream matching output stream #%d.%d (%s)", os->fileIndex, os->index,
                            KindText(os->kind)));
            }
            sync = chosen;
        }
        // Without maps, sync follows the source; with maps, the map's sync stream is used.
        used[chosen] = true;
        os->sourceIndex = chosen;
        os->syncIndex = sync;
        // Clears the input stream's discard flag, which marks it as needed.
        state.ist[chosen]->discard = false;
    }
}

void TTranscodeRun::SetupCopy(TOutputStream* os, TInputStream* is) {
    AVCodecParameters* ipar = is->st->codecpar;
    // The + 8 is done in 64 bits so a huge extradata size cannot wrap before the check.
    if (ipar->extradata_size + 8LL > INT32_MAX) Fail("icodec.extradata_size is invalid (too large)");
    if (os->kind == AVMEDIA_TYPE_VIDEO) {
        // Copied packets are never decoded, so every feature that needs frames or sample data is
        // refused here.
        if (hookActive) Fail("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (state.plugins.size()) Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (state.previewFlags) Fail("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    } else if (os->kind == AVMEDIA_TYPE_AUDIO) {
        if (options.volume != 256) Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
    } else if (os->kind != AVMEDIA_TYPE_SUBTITLE) {
        Fail("invalid codec_type of output stream");
    }
    AVStream* st = os->st;
    // Read before avcodec_parameters_copy, because the copy replaces the output parameters, tag
    // included.
    uint32_t wantedTag = os->enc ? os->enc->codec_tag : 0;
    if (ff::avcodec.avcodec_parameters_copy(st->codecpar, ipar) < 0) Fail("av_mallocz fail");
    const AVOutputFormat* of = state.outputs[os->fileIndex].ctx->oformat;
    if (wantedTag) {
        st->codecpar->codec_tag = wantedTag;
    } else {
        unsigned tag = ipar->codec_tag;
        // The input tag is kept when the format has no tag table, when the tag maps back to the
        // same codec id, or when the format has no tag for that codec. Otherwise 0 lets the muxer
        // choose its own tag.
        bool keep = !of->codec_tag || ff::avformat.av_codec_get_id(of->codec_tag, tag) == ipar->codec_id ||
                    !ff::avformat.av_codec_get_tag(of->codec_tag, ipar->codec_id);
        st->codecpar->codec_tag = keep ? tag : 0;
    }
    // Clears block_align for AC3, and for MP3 whose block_align is 1.
    if (os->kind == AVMEDIA_TYPE_AUDIO &&
        (ipar->codec_id == AV_CODEC_ID_AC3 || (ipar->codec_id == AV_CODEC_ID_MP3 && ipar->block_align == 1)))
        st->codecpar->block_align = 0;
    // An aspect ratio set on the encoder context overrides the input's for copied video.
    if (os->kind == AVMEDIA_TYPE_VIDEO && os->enc && os->enc->sample_aspect_ratio.num)
        st->sample_aspect_ratio = st->codecpar->sample_aspect_ratio = os->enc->sample_aspect_ratio;
    else
        st->sample_aspect_ratio = is->st->sample_aspect_ratio;
    // Copied packets carry the input's timestamps, so the output stream takes over the input's
    // time base and frame rates.
    st->time_base = is->st->time_base;
    st->avg_frame_rate = is->st->avg_frame_rate;
    st->r_frame_rate = is->st->r_frame_rate;
    os->copy = true;
}

void TTranscodeRun::SetupEncoded(TOutputStream* os, TInputStream* is) {
    AVCodecContext* c = os->enc.get();
    if (os->kind == AVMEDIA_TYPE_VIDEO) {
        if (c->pix_fmt == AV_PIX_FMT_NONE) Fail("Video pixel format is unknown, stream cannot be encoded");
        AVCodecParameters* ip = is->st->codecpar;
        // A size not given is taken from the input, swapped for a rotation that swaps sides, minus
        // the crops. Example: 1920x1080 turned 90 degrees with cropLeft 8 gives 1072x1920.
        if (c->width <= 0 || c->height <= 0) {
            const bool swap = SwapsSides(is->rotation.Degrees());
            c->width = (swap ? ip->height : ip->width) - os->cropLeft - os->cropRight;
            c->height = (swap ? ip->width : ip->height) - os->cropTop - os->cropBottom;
        }
        // The filter graph does the crop and scale; it is built again when the pictures change size.
        SetupFilters(os, is);
    } else if (os->kind == AVMEDIA_TYPE_AUDIO) {
        // FIFO in the encoder's sample format and channel count, starting with room for 1024
        // samples.
        os->fifo.reset(ff::avutil.av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 1024));
        if (!os->fifo) Fail("av_fifo_alloc fail");
        SetupSoundTimeline(os);
    }
    // These flags decide which encoders and decoders Setup opens afterwards.
    os->encodingNeeded = true;
    is->decodingNeeded = true;
}

// Only streams with a pass flag get a log. The name comes from the prefix and position, and in
// two-pass runs it is also recorded on the task.
void TTranscodeRun::SetupPassLog(TOutputStream* os, int position) {
    AVCodecContext* c = os->enc.get();
    if (!(c->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
    std::string prefix = options.passLogFile.empty() ? "ffmpeg2pass" : options.passLogFile;
    os->passLogName = PassLogName(prefix, position);
    if (state.twoPass) task.passLogs_.push_back(os->passLogName);
    // libx264 keeps its own statistics file
    if (os->encoder && std::strcmp(os->encoder->name, "libx264") == 0) {
        // libx264 is only told the file name through its "stats" option; no file is opened here.
        ff::avutil.av_opt_set(c, "stats", os->passLogName.c_str(), AV_OPT_SEARCH_CHILDREN);
        return;
    }
    if (c->flags & AV_CODEC_FLAG_PASS1) {
        // Pass 1 keeps the file open in os->passLog for writing.
        os->passLog = std::fopen(os->passLogName.c_str(), "wb");
        if (!os->passLog) Fail(Format("Cannot write log file %s for pass-1 encoding", os->passLogName.c_str()));
    } else {
        FILE* f = std::fopen(os->passLogName.c_str(), "rb");
        if (!f)
            Fail(
                Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", os->passLogName.c_str()));
        // Pass 2 reads the whole file in 64 KiB pieces until fread returns 0. It then hands the
        // text to the encoder as stats_in.
        std::string data;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        std::fclose(f);
        c->stats_in = static_cast<char*>(ff::avutil.av_malloc(data.size() + 1));
        if (!c->stats_in)
            Fail(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                        os->passLogName.c_str()));
        // Copies size + 1 bytes to include c_str's terminator. An empty file gives an empty
        // string.
        std::memcpy(c->stats_in, data.c_str(), data.size() + 1);
    }
}

void TTranscodeRun::OpenEncoder(TOutputStream* os) {
    AVCodecContext* c = os->enc.get();
    // Errors go to the library log as well as into the thrown exception.
    auto fail = [&](const std::string& msg) {
        ff::avutil.av_log(nullptr, AV_LOG_ERROR, "%s\n", msg.c_str());
        Fail(msg);
    };
    // A preset encoder is kept; otherwise one is looked up by codec id.
    if (!os->encoder) os->encoder = ff::avcodec.avcodec_find_encoder(c->codec_id);
    if (!os->encoder)
        fail(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", c->codec_id, os->fileIndex,
                    os->index, KindText(os->kind)));
    // Defaults the initial VBV fill to 3/4 of the buffer. Example: 1,000,000 gives 750,000.
    if (c->rc_buffer_size && !c->rc_initial_buffer_occupancy)
        c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    // A count of 0 leaves the thread count to the library for non-experimental video encoders.
    if (os->kind == AVMEDIA_TYPE_VIDEO && !(os->encoder->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) c->thread_count = 0;
    int r;
    {
        CodecLock lock;
        // The open runs inside a CodecLock scope.
        r = ff::avcodec.avcodec_open2(c, os->encoder, nullptr);
    }
    if (r < 0)
        fail(
            Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
                   "bit_rate, rate, width or height. Please check error log message to find out more detail "
                   "information.",
                   os->fileIndex, os->index, KindText(os->kind)));
    // Counted as "global headers" in the final summary of Report.
    state.extraSize += c->extradata_size;
    // Stream parameters and time base are taken from the opened encoder, since opening can fill or
    // change them.
    ff::avcodec.avcodec_parameters_from_context(os->st->codecpar, c);
    os->st->time_base = c->time_base;
    if (os->kind == AVMEDIA_TYPE_VIDEO) {
        os->st->avg_frame_rate = c->framerate;
        os->st->sample_aspect_ratio = c->sample_aspect_ratio;
    }
    // Each entry's name is the text before '='; the rest is not used here. Every filter gets the
    // stream's parameters and time base as its input.
    for (const std::string& bsfText : os->bsfNames) {
        std::string name = bsfText.substr(0, bsfText.find('='));
        const AVBitStreamFilter* f = ff::avcodec.av_bsf_get_by_name(name.c_str());
        AVBSFContext* b = nullptr;
        if (!f || ff::avcodec.av_bsf_alloc(f, &b) < 0) Fail(Format("Unknown bitstream filter %s", name.c_str()));
        // Owned by holder before init, so a failing av_bsf_init below does not leak it.
        ff::BsfPtr holder(b);
        ff::avcodec.avcodec_parameters_copy(b->par_in, os->st->codecpar);
        b->time_base_in = os->st->time_base;
        if (ff::avcodec.av_bsf_init(b) < 0) Fail(Format("Unknown bitstream filter %s", name.c_str()));
        os->bsfs.push_back(std::move(holder));
    }
}

void TTranscodeRun::OpenDecoder(TInputStream* is) {
    AVCodecParameters* p = is->st->codecpar;
    // The forced decoder from BuildInputStreams wins over lookup by codec id.
    const AVCodec* dec = is->decoder ? is->decoder : ff::avcodec.avcodec_find_decoder(p->codec_id);
    if (!dec)
        Fail(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", p->codec_id, is->fileIndex,
                    is->index, KindText(p->codec_type)));
    is->dec.reset(ff::avcodec.avcodec_alloc_context3(dec));
    if (!is->dec || ff::avcodec.avcodec_parameters_to_context(is->dec.get(), p) < 0) Fail("av_mallocz fail");
    is->dec->pkt_timebase = is->st->time_base;
    is->dec->thread_count = 0;
    ff::Dictionary opts;
    // Caps decoded pictures at 16384 * 8640 pixels.
    opts.Set("max_pixels", std::to_string(16384LL * 8640).c_str());
    int r;
    {
        CodecLock lock;
        r = ff::avcodec.avcodec_open2(is->dec.get(), dec, &opts);
    }
    if (r < 0)
        Fail(Format("Error while opening decoder for input stream #%d.%d (%s)", is->fileIndex, is->index,
                    KindText(p->codec_type)));
    // The frame that decoded output of this stream is received into.
    is->frame.reset(ff::avutil.av_frame_alloc());
}

// Every map is range-checked and throws on a bad index. File metadata is copied without
// overwriting keys the output already has.
void TTranscodeRun::CopyChaptersAndMetadata() {
    for (auto& m : options.metaDataMaps) {
        if (m.outFile < 0 || m.outFile >= static_cast<int>(state.outputs.size()))
            Fail(Format("Invalid output file index %d map_meta_data(%d,%d)", m.outFile, m.outFile, m.inFile));
        if (m.inFile < 0 || m.inFile >= static_cast<int>(state.inputs.size()))
            Fail(Format("Invalid input file index %d map_meta_data(%d,%d)", m.inFile, m.outFile, m.inFile));
        ff::avutil.av_dict_copy(&state.outputs[m.outFile].ctx->metadata, state.inputs[m.inFile].ctx->metadata,
                                AV_DICT_DONT_OVERWRITE);
    }
}

// hookActive is set before SetupCopy reads it. Mapping needs the flattened input list. Encoders
// and decoders are opened only after every stream is set up. Headers are written last, once stream
// parameters come from the opened encoders.
void TTranscodeRun::Setup() {
    hookActive = static_cast<bool>(task.onHook_);
    BuildInputStreams();
    MapStreams();
    int position = 0;
    for (TOutputStream* os : state.ost) {
        TInputStream* is = state.ist[os->sourceIndex].get();
        // Keys the output stream already has are kept.
        ff::avutil.av_dict_copy(&os->st->metadata, is->st->metadata, AV_DICT_DONT_OVERWRITE);
        // An encoded picture is upright already; a "rotate" tag would make the muxer turn it again.
        if (!os->copy) ff::avutil.av_dict_set(&os->st->metadata, "rotate", nullptr, 0);
        // Copied from the input; for encoded streams the attached-picture mark is removed after
        // setup.
        os->st->disposition = is->st->disposition;
        if (os->copy)
            SetupCopy(os, is);
        else
            SetupEncoded(os, is);
        // An encoded cover is a picture track like any other (containers refuse the mark on it).
        if (!os->copy) os->st->disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
        // position counts copied streams as well, so log names follow output stream order.
        if (!os->copy) SetupPassLog(os, position);
        ++position;
    }
    for (TOutputStream* os : state.ost)
        if (os->encodingNeeded) OpenEncoder(os);
    for (auto& is : state.ist)
        if (is->decodingNeeded) OpenDecoder(is.get());
    // Each input starts with pts 0, no expected next time and isStart set.
    for (auto& is : state.ist) {
        is->pts = 0;
        is->nextPts = kNoPTS;
        is->isStart = true;
    }
    CopyChaptersAndMetadata();
    WriteHeaders();
    if (options.verbose >= 0) {
        Log(llVerbose, "Stream mapping:");
        for (TOutputStream* os : state.ost) {
            TInputStream* is = state.ist[os->sourceIndex].get();
            TInputStream* sy = state.ist[os->syncIndex].get();
            Log(llVerbose, Format("  Stream #%d.%d -> #%d.%d (%s)", is->fileIndex, is->index, os->fileIndex, os->index,
                                  os->copy      ? "copy"
                                  : os->encoder ? os->encoder->name
                                                : "?"));
            // Printed only when the sync stream differs from the source.
            if (sy != is) Log(llVerbose, Format(" [sync #%d.%d (%s)]", sy->fileIndex, sy->index, KindText(os->kind)));
        }
    }
}

}  // namespace vexlo
