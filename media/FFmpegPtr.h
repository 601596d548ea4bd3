/*
 * Each deleter skips null and frees its object through the function tables of FFmpegApi.h, so the
 * library named in the call has to be loaded when the owner is destroyed. The deleters that get
 * the object's address leave the library to clear the pointer. Output and input formats need
 * different deleters, because the output side has to close its own I/O context.
 */
#pragma once
// Owners of FFmpeg objects. Every object the engine allocates lives in one of these.
#include <memory>

#include "media/FFmpegApi.h"

namespace vexlo::ff {

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c) avformat.avformat_close_input(&c);
    }
};
// pb is closed only for muxers that write to a file (no AVFMT_NOFILE); a format that needs no file
// leaves pb to whoever set it. Then the context is freed.
struct FormatOutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        if (c->pb && c->oformat && !(c->oformat->flags & AVFMT_NOFILE)) avformat.avio_closep(&c->pb);
        avformat.avformat_free_context(c);
    }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const {
        if (c) avcodec.avcodec_free_context(&c);
    }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const {
        if (f) avutil.av_frame_free(&f);
    }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const {
        if (p) avcodec.av_packet_free(&p);
    }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const {
        if (c) swscale.sws_freeContext(c);
    }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const {
        if (c) swresample.swr_free(&c);
    }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const {
        if (g) avfilter.avfilter_graph_free(&g);
    }
};
struct BsfDeleter {
    void operator()(AVBSFContext* b) const {
        if (b) avcodec.av_bsf_free(&b);
    }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const {
        if (f) avutil.av_audio_fifo_free(f);
    }
};
struct AvFreeDeleter {
    void operator()(void* p) const {
        if (p) avutil.av_free(p);
    }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
// For memory from the av_malloc family, released with av_free.
template <class T>
using AvMemPtr = std::unique_ptr<T, AvFreeDeleter>;

// An AVDictionary that frees itself.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() {
        if (d_) avutil.av_dict_free(&d_);
    }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    // Overloading & lets a Dictionary be passed where an AVDictionary** is wanted; the callee may
    // replace or consume the dictionary, and the destructor frees whatever remains. Taking the
    // object's own address then needs std::addressof.
    AVDictionary** operator&() { return &d_; }
    AVDictionary* get() const { return d_; }
    // With flags 0 an existing key's value is replaced.
    void Set(const char* key, const char* value) { avutil.av_dict_set(&d_, key, value, 0); }

private:
    AVDictionary* d_ = nullptr;
};

}  // namespace vexlo::ff
