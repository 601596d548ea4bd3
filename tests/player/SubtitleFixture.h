/*
 * Builds a Matroska test file holding one DVD bitmap subtitle by encoding it through the loaded
 * libraries. WriteDvdSubtitles opens a dvdsub encoder and creates a matroska output with one
 * stream whose parameters come from that encoder. It then writes the header, encodes a single
 * one-rectangle subtitle into a buffer, wraps it in a packet, and writes the packet and the
 * trailer, in that order. Each failing step returns false at once. SubtitleBox gives the
 * rectangle's place and size in picture pixels.
 */
#pragma once
// DVD subtitles for tests: the ffmpeg program cannot turn text into bitmap subtitles, so the
// subtitle stream is encoded here with the libraries' own DVD subtitle encoder.
#include <cstring>
#include <string>

#include "media/FFmpegPtr.h"

namespace vexlo::test {

struct SubtitleBox {
    int x, y, w, h;
};

// A Matroska file with one DVD subtitle stream for a width x height picture: a white box
// shown from start to end (seconds).
inline bool WriteDvdSubtitles(const std::string& path, int width, int height, SubtitleBox box, double start,
                              double end) {
    // Null when the loaded libraries have no dvdsub encoder, which the caller sees as false.
    const AVCodec* codec = ff::avcodec.avcodec_find_encoder_by_name("dvdsub");
    if (!codec) return false;
    ff::CodecContextPtr enc(ff::avcodec.avcodec_alloc_context3(codec));
    // Milliseconds, the same unit as the stream's time base and the packet times set below.
    enc->time_base = AVRational{1, 1000};
    enc->width = width;
    enc->height = height;
    ff::OutputFormatPtr out;
    {
        AVFormatContext* oc = nullptr;
        if (ff::avformat.avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return false;
        out.reset(oc);
    }
    // The flag only has an effect when it is set before the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ff::avcodec.avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
    AVStream* st = ff::avformat.avformat_new_stream(out.get(), nullptr);
    // Copied after opening, so the stream gets the parameters as the opened encoder holds them.
    ff::avcodec.avcodec_parameters_from_context(st->codecpar, enc.get());
    st->time_base = AVRational{1, 1000};
    if (ff::avformat.avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (ff::avformat.avformat_write_header(out.get(), nullptr) < 0) return false;

    AVSubtitle sub{};
    sub.format = 0;
    sub.start_display_time = 0;
    // Display times are milliseconds relative to pts, while pts is in AV_TIME_BASE units: start
    // 1.0 and end 3.5 give 2500 and 1000000.
    sub.end_display_time = static_cast<uint32_t>((end - start) * 1000);
    sub.pts = static_cast<int64_t>(start * AV_TIME_BASE);
    sub.num_rects = 1;
    sub.rects = static_cast<AVSubtitleRect**>(ff::avutil.av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* r = static_cast<AVSubtitleRect*>(ff::avutil.av_mallocz(sizeof(AVSubtitleRect)));
    sub.rects[0] = r;
    r->type = SUBTITLE_BITMAP;
    r->x = box.x;
    r->y = box.y;
    r->w = box.w;
    r->h = box.h;
    // The memset below sets every pixel to palette index 1; data[1] holds the four 32-bit palette
    // entries.
    r->nb_colors = 4;
    r->linesize[0] = box.w;
    r->data[0] = static_cast<uint8_t*>(ff::avutil.av_malloc(static_cast<size_t>(box.w) * box.h));
    std::memset(r->data[0], 1, static_cast<size_t>(box.w) * box.h);
    r->data[1] = static_cast<uint8_t*>(ff::avutil.av_mallocz(4 * 4));
    const uint32_t palette[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
    std::memcpy(r->data[1], palette, sizeof palette);
    std::string buffer(1 << 16, '\0');
    int size = ff::avcodec.avcodec_encode_subtitle(enc.get(), reinterpret_cast<uint8_t*>(buffer.data()),
                                                   static_cast<int>(buffer.size()), &sub);
    // Frees the rectangle array, bitmap and palette allocated above; it runs before the size check
    // so both paths release them.
    ff::avcodec.avsubtitle_free(&sub);
    if (size <= 0) return false;
    ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
    ff::avcodec.av_new_packet(pkt.get(), size);
    std::memcpy(pkt->data, buffer.data(), static_cast<size_t>(size));
    pkt->pts = pkt->dts = static_cast<int64_t>(start * 1000);
    pkt->duration = static_cast<int64_t>((end - start) * 1000);
    pkt->stream_index = 0;
    // The muxer may change the stream's time base while writing the header, so the millisecond
    // time is rescaled; start 1.0 is 1000 before rescaling.
    pkt->pts = ff::avutil.av_rescale_q(pkt->pts, AVRational{1, 1000}, st->time_base);
    pkt->dts = pkt->pts;
    if (ff::avformat.av_interleaved_write_frame(out.get(), pkt.get()) < 0) return false;
    return ff::avformat.av_write_trailer(out.get()) >= 0;
}

}  // namespace vexlo::test
