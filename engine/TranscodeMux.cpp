// Encoding and muxing: encoder output, stream copy and subtitle packets to the output file
// through the bitstream filters.
#include <cstdio>
#include <cstring>

#include "engine/TranscodeStages.h"

namespace vexlo {

// Sends the frame (null flushes the encoder) and then takes every packet the encoder has ready.
// Each packet is counted into videoSize or audioSize, rescaled and written. AVERROR_EOF from
// sending is accepted, so a flush of an already flushed encoder passes.
void TTranscodeRun::Encode(TOutputStream* os, AVFrame* frame) {
    AVCodecContext* c = os->enc.get();
    int r = ff::avcodec.avcodec_send_frame(c, frame);
    if (r < 0 && r != AVERROR_EOF)
        Fail(os->kind == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
    ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
    for (;;) {
        r = ff::avcodec.avcodec_receive_packet(c, pkt.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) Fail(os->kind == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed");
        int size = pkt->size;
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            state.videoSize += size;
            size_t sdSize = 0;
            uint8_t* sd = ff::avcodec.av_packet_get_side_data(pkt.get(), AV_PKT_DATA_QUALITY_STATS, &sdSize);
            int pictType = 0;
            // Quality-stats side data holds the quality as four little-endian bytes, then the
            // picture type in byte 4. With fewer than five bytes, lastQuality keeps its old value
            // and pictType stays 0.
            if (sd && sdSize >= 5) {
                os->lastQuality =
                    static_cast<int>(sd[0] | sd[1] << 8 | sd[2] << 16 | static_cast<uint32_t>(sd[3]) << 24);
                pictType = sd[4];
            }
            os->lastCodedPts = pkt->pts;
            os->lastKey = pkt->flags & AV_PKT_FLAG_KEY;
            // The encoder's two-pass statistics are appended to the pass log after each packet.
            if (os->passLog && c->stats_out) std::fputs(c->stats_out, os->passLog);
            if (state.vstats || !options.vstatsFile.empty()) WriteVstats(os, size, pictType);
        } else {
            state.audioSize += size;
        }
        // Encoder time base to stream time base: with 1/25 and 1/12800, pts 3 becomes 1536.
        ff::avcodec.av_packet_rescale_ts(pkt.get(), c->time_base, os->st->time_base);
        WritePacket(os, pkt.get());
        ff::avcodec.av_packet_unref(pkt.get());
    }
}

void TTranscodeRun::CopyPacket(TOutputStream* os, TInputStream* is, AVPacket* in) {
    // Until the stream has written a packet, non-key packets are skipped unless
    // copyInitialNonKeyframes is set. After the first written packet, every packet passes.
    if (!os->wroteAny && !(in->flags & AV_PKT_FLAG_KEY) && !options.copyInitialNonKeyframes) return;
    ff::PacketPtr pkt(ff::avcodec.av_packet_clone(in));
    if (!pkt) Fail("av_mallocz fail");
    // The start time is taken off so the copied stream begins near zero. For example, 2000000 µs
    // at a 1/90000 time base is 180000 ticks.
    int64_t ostStart = options.startTime > 0
                           ? ff::avutil.av_rescale_q(options.startTime, AVRational{1, AV_TIME_BASE}, os->st->time_base)
                           : 0;
    if (in->pts != AV_NOPTS_VALUE)
        pkt->pts = ff::avutil.av_rescale_q(in->pts, is->st->time_base, os->st->time_base) - ostStart;
    else
        pkt->pts = AV_NOPTS_VALUE;
    // With no dts, the stream's current time in microseconds is used, converted back to the input
    // time base.
    int64_t dts = in->dts != AV_NOPTS_VALUE
                      ? in->dts
                      : ff::avutil.av_rescale_q(is->pts, AVRational{1, AV_TIME_BASE}, is->st->time_base);
    pkt->dts = ff::avutil.av_rescale_q(dts, is->st->time_base, os->st->time_base) - ostStart;
    pkt->duration = ff::avutil.av_rescale_q(in->duration, is->st->time_base, os->st->time_base);
    if (os->kind == AVMEDIA_TYPE_VIDEO) {
        state.videoSize += in->size;
        ++os->nextPts;
    } else {
        state.audioSize += in->size;
    }
    os->lastCodedPts = pkt->pts;
    WritePacket(os, pkt.get());
    // Counts copied packets, which NextInputFile compares with the frame limits.
    ++os->frameNumber;
}

void TTranscodeRun::SubtitleOut(TOutputStream* os, AVSubtitle* sub, int64_t ptsUs) {
    if (ptsUs == kNoPTS) {
        if (options.exitOnError) Fail("Subtitle packets must have a pts");
        Log(llError, "Subtitle packets must have a pts");
        return;
    }
    AVCodecContext* c = os->enc.get();
    // One 1 MiB buffer is allocated on first use and reused. Each encoding is copied out into a
    // packet of exactly its size.
    if (subtitleBuffer.empty()) subtitleBuffer.resize(1 << 20);
    // DVB subtitles are encoded twice, the second time with no rectangles.
    int times = c->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    uint32_t start = sub->start_display_time, end = sub->end_display_time;
    for (int i = 0; i < times; ++i) {
        // The display window is moved into pts so it starts at 0. start 500 and end 2500 ms add
        // 500000 µs to pts and leave end_display_time 2000. The local start and end keep the
        // originals for the second pass.
        sub->pts = ptsUs + int64_t(start) * 1000;
        sub->end_display_time = end - start;
        sub->start_display_time = 0;
        if (i == 1) sub->num_rects = 0;
        int size =
            ff::avcodec.avcodec_encode_subtitle(c, subtitleBuffer.data(), static_cast<int>(subtitleBuffer.size()), sub);
        if (size < 0) Fail("Subtitle encoding failed");
        ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
        if (ff::avcodec.av_new_packet(pkt.get(), size) < 0) Fail("av_mallocz fail");
        std::memcpy(pkt->data, subtitleBuffer.data(), size);
        pkt->pts = ff::avutil.av_rescale_q(sub->pts, AVRational{1, AV_TIME_BASE}, os->st->time_base);
        pkt->duration = ff::avutil.av_rescale_q(sub->end_display_time, AVRational{1, 1000}, os->st->time_base);
        // Adds 90 ticks per millisecond of the start or end time: the first packet at start, the
        // second at end. With end 2000 ms, the second packet lands 180000 ticks after the base
        // pts.
        if (times == 2) pkt->pts += 90 * (i == 0 ? start : end);
        pkt->dts = pkt->pts;
        WritePacket(os, pkt.get());
    }
}

// The packet runs through the stream's bitstream filters in order, one packet in and one out per
// filter. EAGAIN means a filter holds the packet, so nothing is written this time. Other errors
// fail with exitOnError, or else are logged and the loop goes on.
void TTranscodeRun::WritePacket(TOutputStream* os, AVPacket* pkt) {
    AVFormatContext* oc = state.outputs[os->fileIndex].ctx.get();
    pkt->stream_index = os->index;
    for (auto& b : os->bsfs) {
        int r = ff::avcodec.av_bsf_send_packet(b.get(), pkt);
        if (r >= 0) r = ff::avcodec.av_bsf_receive_packet(b.get(), pkt);
        if (r < 0) {
            if (r == AVERROR(EAGAIN)) return;
            std::string msg = Format("%s failed for stream %d, codec %s: %s", b->filter->name, os->index,
                                     os->copy ? "copy" : os->encoder->name, ErrorText(r).c_str());
            if (options.exitOnError) Fail(msg);
            Log(llError, msg);
        }
    }
    // End time of the last written packet in the stream's time base: dts (or pts when dts is
    // missing) plus the duration when it is positive.
    os->lastMuxDts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (pkt->duration > 0 && os->lastMuxDts != AV_NOPTS_VALUE) os->lastMuxDts += pkt->duration;
    int r = ff::avformat.av_interleaved_write_frame(oc, pkt);
    // Some muxers leave a failed write (a full disk) in the I/O context until the trailer.
    if (r >= 0 && oc->pb && oc->pb->error < 0) r = oc->pb->error;
    if (r < 0) Fail("av_interleaved_write_frame(): " + ErrorText(r));
    // Read by CopyPacket, by Run's check for empty outputs and by CheckPicturesWritten.
    os->wroteAny = true;
}

void TTranscodeRun::WriteHeaders() {
    for (size_t f = 0; f < state.outputs.size(); ++f) {
        TOutputFile& out = state.outputs[f];
        ff::Dictionary opts;
        for (const auto& [n, v] : state.formatParams) opts.Set(n.c_str(), v.c_str());
        // The preload is passed in microseconds: 0.5 s becomes "500000".
        if (options.muxPreload > 0)
            opts.Set("preload", std::to_string(static_cast<int64_t>(options.muxPreload * 1000000)).c_str());
        TLibraryErrorCapture reason;
        int r = ff::avformat.avformat_write_header(out.ctx.get(), &opts);
        if (r < 0) {
            const std::string why = reason.TextOr(ErrorText(r));
            std::string msg = Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                                     static_cast<int>(f));
            ff::avutil.av_log(nullptr, AV_LOG_ERROR, "%s\n", msg.c_str());
            Fail(msg + ": " + why);
        }
        // Tells FinishOutputs which files need a trailer.
        out.headerWritten = true;
        if (options.verbose >= 0)
            ff::avformat.av_dump_format(out.ctx.get(), static_cast<int>(f), out.fileName.c_str(), 1);
    }
}

// Trailers, the final report, closing; the first failure, or empty.
std::string TTranscodeRun::FinishOutputs() {
    std::string failure;
    // Outputs that finish with pictures get their last packets before any trailer is written.
    for (TOutputStream* os : state.ost)
        if (os->finishWithPictures) FinishWithPictures(os);
    for (auto& out : state.outputs)
        if (out.headerWritten) {
            // Cleared before the trailer, so a later call writes no second trailer even if this
            // one fails. Only the first failure is kept.
            out.headerWritten = false;
            TLibraryErrorCapture reason;
            int r = ff::avformat.av_write_trailer(out.ctx.get());
            if (r < 0 && failure.empty())
                failure = Format("Error writing trailer of %s: %s", out.fileName.c_str(),
                                 reason.TextOr(ErrorText(r)).c_str());
        }
    Report(-1, true);
    // Closing is the last write: a file that cannot be completed is a failed job.
    for (auto& out : state.outputs) {
        AVFormatContext* oc = out.ctx.get();
        // Outputs whose format opens no file, or that have no I/O context, are not closed here.
        if (!oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) continue;
        int r = ff::avformat.avio_closep(&oc->pb);
        if (r < 0 && failure.empty()) failure = PrintError(out.fileName, r);
    }
    return failure;
}

}  // namespace vexlo
