// The run: set-up, the main loop that reads packets from the input furthest behind and
// hands them to their stage, the end of the run, and the release of everything.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/TranscodeStages.h"

namespace vexlo {

double TTranscodeRun::SyncSeconds(TOutputStream* os) {
    TInputStream* sy = state.ist[os->syncIndex].get();
    return (sy->pts - (options.startTime > 0 ? options.startTime : 0)) / 1000000.0;
}

int TTranscodeRun::Process(TInputStream* is, AVPacket* pkt) {
    if (pkt && pkt->dts != AV_NOPTS_VALUE && !is->decodingNeeded)
        is->pts = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
    int isIndex = IndexOf(is);
    AVMediaType kind = is->st->codecpar->codec_type;
    if (is->decodingNeeded && (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO)) {
        AVCodecContext* d = is->dec.get();
        int r = ff::avcodec.avcodec_send_packet(d, pkt);
        if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) return -1;
        int frames = 0;
        for (;;) {
            r = ff::avcodec.avcodec_receive_frame(d, is->frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) return -1;
            if (++frames == 2 && kind == AVMEDIA_TYPE_VIDEO &&
                ((options.verbose > 0 && !multiWarned) || options.verbose > 1)) {
                multiWarned = true;
                Log(llError, Format("Multiple frames in a packet from stream %d", is->index));
            }
            if (kind == AVMEDIA_TYPE_VIDEO)
                HandleDecodedVideo(is, is->frame.get());
            else
                HandleDecodedAudio(is, is->frame.get());
            ff::avutil.av_frame_unref(is->frame.get());
            if (task.stopRequested_ && pkt) break;
        }
    } else if (is->decodingNeeded && kind == AVMEDIA_TYPE_SUBTITLE && pkt) {
        AVSubtitle sub{};
        int got = 0;
        if (ff::avcodec.avcodec_decode_subtitle2(is->dec.get(), &sub, &got, pkt) < 0) return -1;
        if (got) {
            int64_t ptsUs = pkt->pts != AV_NOPTS_VALUE
                                ? ff::avutil.av_rescale_q(pkt->pts, is->st->time_base, AVRational{1, AV_TIME_BASE})
                                : kNoPTS;
            if (ptsUs != kNoPTS && options.startTime > 0) ptsUs -= options.startTime;
            if (StartReached(is))
                for (TOutputStream* os : state.ost)
                    if (os->sourceIndex == isIndex && os->encodingNeeded) SubtitleOut(os, &sub, ptsUs);
            ff::avcodec.avsubtitle_free(&sub);
        }
    }
    if (pkt && StartReached(is))
        for (TOutputStream* os : state.ost)
            if (os->sourceIndex == isIndex && os->copy) CopyPacket(os, is, pkt);
    if (!pkt) {
        // end of input: drain the filters and encoders fed by this stream
        for (TOutputStream* os : state.ost) {
            if (os->sourceIndex != isIndex || !os->encodingNeeded) continue;
            if (os->kind == AVMEDIA_TYPE_VIDEO) {
                if (os->bufferSrc) {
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

// The input whose output stream is furthest behind gives the next packet: the streams of an
// output file then advance together and the muxer's interleaving queue stays short. -1 when
// nothing is left to read or (limitReached) a stream has its number of frames.
int TTranscodeRun::NextInputFile(bool& limitReached) {
    int fileIndex = -1;
    double best = 1e300;
    limitReached = false;
    for (TOutputStream* os : state.ost) {
        TInputStream* is = state.ist[os->sourceIndex].get();
        TInputFile& in = state.inputs[is->fileIndex];
        if (is->pastRecordingTime || in.noPacket || in.eofReached) continue;
        int limit = os->kind == AVMEDIA_TYPE_VIDEO   ? options.maxVideoFrames
                    : os->kind == AVMEDIA_TYPE_AUDIO ? options.maxAudioFrames
                                                     : options.maxDataFrames;
        if (os->frameNumber >= limit) {
            limitReached = true;
            return -1;
        }
        double v = options.inputSync ? is->pts / 1e6 : OutputTime(os);
        if (v < best) {
            best = v;
            fileIndex = is->fileIndex;
        }
    }
    return fileIndex;
}

void TTranscodeRun::CorrectTimestamps(TInputFile& in, TInputStream* is, AVPacket* pkt) {
    // The file's offset puts its first time stamp at zero (transport streams and cameras
    // start anywhere, even hours in; "copyts" keeps them) and adds "itsoffset".
    int64_t off = ff::avutil.av_rescale_q(in.tsOffset, AVRational{1, AV_TIME_BASE}, is->st->time_base);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
    // "itsscale": a stream recorded with a wrong clock is stretched to its real speed.
    double scale = in.tsScale[pkt->stream_index < kMaxStreams ? pkt->stream_index : 0];
    if (scale > 0 && pkt->stream_index < kMaxStreams) {
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = static_cast<int64_t>(pkt->dts * scale);
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = static_cast<int64_t>(pkt->pts * scale);
    }
    // Broadcast formats (MPEG transport and program streams, flagged AVFMT_TS_DISCONT) carry
    // the broadcaster's clock, which jumps: recordings spliced from several programmes, a
    // multiplexer restarting its clock, the 33-bit 90 kHz counter wrapping after 26.5 hours.
    // A jump further than dts_delta_threshold from the time expected next, or any step back,
    // is taken into the file's offset so that the output's time runs on where it was;
    // otherwise the video stage would repeat frames across the gap (or drop all after a step
    // back), the audio stage would fill it with silence, and muxers refuse decreasing times.
    // "copyts" asks for the source's times unchanged.
    if (pkt->dts != AV_NOPTS_VALUE && (in.ctx->iformat->flags & AVFMT_TS_DISCONT) && !options.copyTs &&
        is->nextPts != kNoPTS) {
        int64_t dtsUs = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
        int64_t delta = dtsUs - is->nextPts;
        if (std::llabs(delta) > options.dtsDeltaThreshold * AV_TIME_BASE || dtsUs + 1 < is->pts) {
            in.tsOffset -= delta;
            in.clockJumped = true;
            int64_t d = ff::avutil.av_rescale_q(delta, AVRational{1, AV_TIME_BASE}, is->st->time_base);
            pkt->dts -= d;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
            if (options.verbose > 2)
                Log(llVerbose, Format("timestamp discontinuity %d, new offset= %d", static_cast<int>(delta),
                                      static_cast<int>(in.tsOffset)));
        }
    }
    // the time the stream's next packet should have, which the check above compares with
    if (pkt->dts != AV_NOPTS_VALUE) {
        int64_t dtsUs = ff::avutil.av_rescale_q(pkt->dts, is->st->time_base, AVRational{1, AV_TIME_BASE});
        int64_t dur = pkt->duration > 0
                          ? ff::avutil.av_rescale_q(pkt->duration, is->st->time_base, AVRational{1, AV_TIME_BASE})
                          : 0;
        is->nextPts = dtsUs + dur;
    }
}

void TTranscodeRun::MainLoop() {
    ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
    int64_t recordEnd = options.recordingTime == INT64_MAX
                            ? INT64_MAX
                            : options.recordingTime + (options.startTime > 0 ? options.startTime : 0);
    while (!task.stopRequested_) {
        {
            std::unique_lock<std::mutex> lock(state.pauseMutex);
            state.pauseCv.wait(lock, [&] { return !task.paused_ || task.stopRequested_; });
        }
        if (task.stopRequested_) break;
        bool limitReached = false;
        int fileIndex = NextInputFile(limitReached);
        if (limitReached) break;
        if (fileIndex < 0) {
            bool any = false;
            for (auto& in : state.inputs)
                if (in.noPacket) any = true, in.noPacket = false;
            if (any) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            inputsEnded = true;
            break;
        }
        if (options.limitFileSize && CurrentSize(0) > options.limitFileSize) break;
        TInputFile& in = state.inputs[fileIndex];
        int r = ff::avformat.av_read_frame(in.ctx.get(), pkt.get());
        if (r == AVERROR(EAGAIN)) {
            in.noPacket = true;
            continue;
        }
        if (r < 0) {
            in.eofReached = true;
            if (options.shortest) break;
            continue;
        }
        for (auto& f : state.inputs) f.noPacket = false;
        if (options.doPktDump)
            Log(llDebug, Format("packet stream=%d size=%d pts=%lld", pkt->stream_index, pkt->size,
                                static_cast<long long>(pkt->pts)));
        if (pkt->stream_index >= in.nbStreams) {
            ff::avcodec.av_packet_unref(pkt.get());
            continue;
        }
        TInputStream* is = state.ist[in.istIndex + pkt->stream_index].get();
        if (is->discard) {
            ff::avcodec.av_packet_unref(pkt.get());
            continue;
        }
        CorrectTimestamps(in, is, pkt.get());
        // after the corrections: the recording time counts the output's time
        if (recordEnd != INT64_MAX && pkt->pts != AV_NOPTS_VALUE &&
            ff::avutil.av_rescale_q(pkt->pts, is->st->time_base, AVRational{1, AV_TIME_BASE}) >= recordEnd) {
            is->pastRecordingTime = true;
            ff::avcodec.av_packet_unref(pkt.get());
            continue;
        }
        if (Process(is, pkt.get()) < 0) {
            std::string msg = Format("Error while decoding stream #%d.%d (%s)", is->fileIndex, is->index,
                                     KindText(is->st->codecpar->codec_type));
            if (options.exitOnError) Fail(msg);
            if (options.verbose >= 0) Log(llVerbose, msg);
            ff::avcodec.av_packet_unref(pkt.get());
            continue;
        }
        ff::avcodec.av_packet_unref(pkt.get());
        int64_t now = Now();
        if (now - state.lastProgress > task.progressInterval_) {
            state.lastProgress = now;
            Report(fileIndex, false);
        }
    }
}

void TTranscodeRun::Run() {
    state.videoSize = state.audioSize = state.extraSize = 0;
    state.dupFrames = state.dropFrames = 0;
    Setup();
    state.runStart = state.lastProgress = Now();
    MainLoop();
    // Covers last: their picture lasts as long as the sound flushed before them.
    for (bool cover : {false, true})
        for (auto& is : state.ist)
            if (is->decodingNeeded && IsCover(is.get()) == cover) Process(is.get(), nullptr);
    std::string failure = FinishOutputs();
    if (!failure.empty()) Fail(failure);
    // Headers alone (an input without any packet) are no conversion.
    if (!task.stopRequested_)
        for (size_t f = 0; f < state.outputs.size(); ++f) {
            bool wrote = false;
            for (auto& os : state.outputs[f].streams) wrote |= os->wroteAny;
            if (!wrote) Fail(Format("Output file #%d does not contain any stream", static_cast<int>(f)));
        }
    if (!task.stopRequested_) CheckPicturesWritten();
    if (inputsEnded && !task.stopRequested_) NoteEarlyEnd();
    CloseCodecs();
    if (task.runPass_ == 1 && state.twoPass)
        for (TOutputStream* os : state.ost)
            if (os->kind == AVMEDIA_TYPE_VIDEO && !os->copy) task.firstPassPictures_ = os->frameNumber;
    task.finished_ = !task.stopRequested_;
}

void TTranscodeRun::CheckPicturesWritten() {
    for (TOutputStream* os : state.ost)
        if (os->kind == AVMEDIA_TYPE_VIDEO && !os->wroteAny)
            Fail(Format("Output stream #%d.%d (video) received no picture", os->fileIndex, os->index));
}

void TTranscodeRun::NoteEarlyEnd() {
    for (TInputFile& in : state.inputs) {
        AVFormatContext* ic = in.ctx.get();
        if (ic->duration == AV_NOPTS_VALUE || ic->duration <= 0 || in.clockJumped) continue;
        const int64_t first = ic->start_time != AV_NOPTS_VALUE && !options.copyTs ? ic->start_time : 0;
        int64_t reached = -1;
        bool cut = false;  // the recording time ended it, not the source
        for (int i = 0; i < in.nbStreams; ++i) {
            TInputStream* is = state.ist[in.istIndex + i].get();
            if (is->discard || IsCover(is)) continue;
            cut |= is->pastRecordingTime;
            reached = std::max(reached, is->pts - in.tsOffset - first);
        }
        if (cut || reached < 0) continue;
        const int64_t stated = ic->duration;
        if (reached >= stated - AV_TIME_BASE) continue;
        // Tenths are enough to tell where it stopped.
        auto shortTime = [](int64_t t) { return FormatPTS(t).substr(0, 10); };
        const std::string text =
            Format("the source ended at %s of %s", shortTime(reached).c_str(), shortTime(stated).c_str());
        Log(llWarning, Format("%s: %s", in.ctx->url ? in.ctx->url : "input", text.c_str()));
        std::lock_guard<std::mutex> lock(task.messageMutex_);
        if (task.warning_.empty()) task.warning_ = text;
    }
}

void TTranscodeRun::CloseCodecs() {
    CodecLock lock;
    for (TOutputStream* os : state.ost) FreeEncoder(*os);
    for (auto& is : state.ist) is->dec.reset();
}

// The two-pass statistics given to an encoder belong to us, not to the library.
void FreeEncoder(TOutputStream& os) {
    if (os.enc) ff::avutil.av_freep(&os.enc->stats_in);
    os.enc.reset();
}

void TCustomFFmpeg::Transcode() {
    TTranscodeRun run(*this);
    try {
        run.Run();
    } catch (...) {
        try {
            run.CloseCodecs();
        } catch (...) {}
        throw;
    }
}

void TCustomFFmpeg::ReleaseAll() {
    State& state = *st_;
    for (auto& out : state.outputs) {
        AVFormatContext* oc = out.ctx.get();
        bool hasFile = oc && oc->oformat && !(oc->oformat->flags & AVFMT_NOFILE);
        {
            CodecLock lock;
            for (auto& os : out.streams) FreeEncoder(*os);
        }
        for (auto& os : out.streams)
            if (os->passLog) std::fclose(os->passLog), os->passLog = nullptr;
        out.ctx.reset();
        struct stat sb {};
        if (hasFile && ::stat(out.fileName.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == 0)
            ::unlink(out.fileName.c_str());
    }
    {
        CodecLock lock;
        for (auto& is : state.ist) is->dec.reset();
    }
    state.outputs.clear();
    state.ost.clear();
    state.ist.clear();
    state.inputs.clear();
    if (state.vstats) std::fclose(state.vstats), state.vstats = nullptr;
    ReleasePlugins(state);
    state.hookConverter.Reset();
    state.previewConverter.Reset();
    // The codecs' frame pools were freed on this task's threads; without a trim the
    // allocator keeps their pages in per-thread arenas, and a long batch grows job by job.
    malloc_trim(0);
}

}  // namespace vexlo
