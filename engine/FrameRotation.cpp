/*
 * Turns decoded pictures by 90, 180 or 270 degrees through a small filter graph that runs from a
 * buffer source to a buffer sink. Reset picks the angle and drops the graph. Apply builds the
 * graph on first use and rebuilds it when the size or pixel format changes, then passes one frame
 * through. The graph owns the source and sink contexts, so they are cleared whenever it goes.
 */
#include "engine/FrameRotation.h"

#include "media/FFmpegException.h"
#include "media/FFmpegLoader.h"
#include "platform/Text.h"

namespace vexlo {

void TFrameRotation::Reset(int degrees) {
    // Any other angle, 45 or -90 say, turns nothing.
    degrees_ = (degrees == 90 || degrees == 180 || degrees == 270) ? degrees : 0;
    graph_.reset();
    source_ = sink_ = nullptr;
    width_ = height_ = 0;
    format_ = -1;
    upright_.reset();
}

void TFrameRotation::Build(const AVFrame* frame) {
    graph_.reset(ff::avfilter.avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    if (!graph_) throw FFmpegException("Cannot turn the picture upright: out of memory");
    // A missing aspect (num 0) reaches the source as 1/1.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", frame->width,
                                    frame->height, frame->format, AV_TIME_BASE, sar.num, sar.den);
    // 180 degrees is a horizontal plus a vertical flip.
    const char* turn = degrees_ == 90 ? "transpose=clock" : degrees_ == 270 ? "transpose=cclock" : "hflip,vflip";
    AVFilterInOut* outputs = ff::avfilter.avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter.avfilter_inout_alloc();
    int r = (outputs && inputs) ? 0 : AVERROR(ENOMEM);
    if (r >= 0)
        r = ff::avfilter.avfilter_graph_create_filter(&source_, ff::avfilter.avfilter_get_by_name("buffer"), "in",
                                                      args.c_str(), nullptr, graph_.get());
    if (r >= 0)
        r = ff::avfilter.avfilter_graph_create_filter(&sink_, ff::avfilter.avfilter_get_by_name("buffersink"), "out",
                                                      nullptr, nullptr, graph_.get());
    // The source's open output is named "in" and the sink's open input "out", so the parsed chain
    // is connected between them.
    if (r >= 0) {
        outputs->name = ff::avutil.av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = ff::avutil.av_strdup("out");
        inputs->filter_ctx = sink_;
        r = ff::avfilter.avfilter_graph_parse_ptr(graph_.get(), turn, &inputs, &outputs, nullptr);
    }
    ff::avfilter.avfilter_inout_free(&inputs);
    ff::avfilter.avfilter_inout_free(&outputs);
    if (r >= 0) r = ff::avfilter.avfilter_graph_config(graph_.get(), nullptr);
    // On failure no half-built graph remains, so the next Apply tries again.
    if (r < 0) {
        graph_.reset();
        throw FFmpegException("Cannot turn the picture upright: " + ErrorText(r));
    }
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    if (!upright_) upright_.reset(ff::avutil.av_frame_alloc());
    if (!upright_) throw FFmpegException("Cannot turn the picture upright: out of memory");
}

AVFrame* TFrameRotation::Apply(AVFrame* frame) {
    if (degrees_ == 0 || !frame) return frame;
    if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_) Build(frame);
    // The previous result is released first, which is why it stays valid only until the next call.
    ff::avutil.av_frame_unref(upright_.get());
    // KEEP_REF makes the source take its own reference, leaving the caller's frame intact.
    int r = ff::avfilter.av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r >= 0) r = ff::avfilter.av_buffersink_get_frame(sink_, upright_.get());
    if (r < 0) throw FFmpegException("Cannot turn the picture upright: " + ErrorText(r));
    return upright_.get();
}

}  // namespace vexlo
