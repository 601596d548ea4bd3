// The video decoding thread: decoding, the filter graph to planar YUV 4:2:0, the hook, and
// the picture queue.
#include <cmath>

#include "media/FFmpegLogger.h"
#include "media/FrameBitmap.h"
#include "platform/Text.h"
#include "player/DisplaySurface.h"
#include "player/Playback.h"

namespace vexlo {
namespace {

// Beyond this the picture and the sound are not of one timeline (a broken stamp).
constexpr double kNoSyncThreshold = 10.0;
// Stream time past a seek's target within which a key picture is awaited before falling back.
constexpr double kKeyPictureWait = 5.0;
// A picture this little before a seek's target is the one asked for: times typed or shown in
// milliseconds round a picture's time by up to half of one.
constexpr double kTargetTolerance = 0.001;
// Scaling to the surface: bilinear keeps swscale's SIMD paths and looks the same at preview
// sizes.
constexpr int kDisplayScaleFlags = SWS_BILINEAR;

}  // namespace

void TPlayback::VideoThread() {
    ff::FramePtr frame(ff::avutil.av_frame_alloc());
    ff::FramePtr filtered(ff::avutil.av_frame_alloc());
    if (!frame || !filtered) return;
    while (!abortRequest_) {
        while (paused_ && !seekWhilePaused_ && stepCount_ == 0 && !stepRequest_ && !videoq_.Aborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int got = GetVideoFrame(frame.get());
        if (got < 0) break;
        // The end came with no picture to show: the sound need not wait, and there is no next
        // picture to step to.
        if (got == 2 && !heldPicture_) {
            videoAllOut_ = true;
            audioAwaitsPicture_ = false;
            stepRequest_ = false;
        }
        if (got == 2 && heldPicture_) {
            // The stream ended before the target: its last picture stands for it.
            videoDrop_ = NAN;
            ff::FramePtr last = std::move(heldPicture_);
            if (!EmitPicture(last.get(), ff::avfilter.av_buffersink_get_time_base(bufferSink_), last->pkt_pos)) return;
            continue;
        }
        if (got != 1) continue;
        const int64_t pos = frame->pkt_pos;
        if (frame->width != graphW_ || frame->height != graphH_ || frame->format != graphFormat_ ||
            av_cmp_q(frame->sample_aspect_ratio, graphSar_) != 0 || !graph_) {
            if (!ConfigureGraph(frame.get())) {
                FFLogger().LogF(sender_, llError, "Cannot filter a picture of %dx%d %s", frame->width, frame->height,
                                ff::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))
                                    ? ff::avutil.av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))
                                    : "?");
                ff::avutil.av_frame_unref(frame.get());
                continue;
            }
        }
        if (ff::avfilter.av_buffersrc_add_frame_flags(bufferSrc_, frame.get(), 0) < 0) {
            ff::avutil.av_frame_unref(frame.get());
            continue;
        }
        const AVRational tb = ff::avfilter.av_buffersink_get_time_base(bufferSink_);
        const double tolerance = std::min(kTargetTolerance, frameDuration_ / 2);
        while (ff::avfilter.av_buffersink_get_frame_flags(bufferSink_, filtered.get(), 0) >= 0) {
            if (!std::isnan(videoDrop_) && filtered->pts != AV_NOPTS_VALUE &&
                filtered->pts * av_q2d(tb) < videoDrop_ - tolerance) {
                if (!heldPicture_) heldPicture_.reset(ff::avutil.av_frame_alloc());
                if (heldPicture_) {
                    ff::avutil.av_frame_unref(heldPicture_.get());
                    ff::avutil.av_frame_move_ref(heldPicture_.get(), filtered.get());
                    heldPicture_->pkt_pos = pos;
                }
                ff::avutil.av_frame_unref(filtered.get());
                continue;
            }
            videoDrop_ = NAN;
            heldPicture_.reset();
            const bool ok = EmitPicture(filtered.get(), tb, pos);
            ff::avutil.av_frame_unref(filtered.get());
            if (!ok) return;
        }
    }
}

bool TPlayback::EmitPicture(AVFrame* frame, const AVRational& tb, int64_t pos) {
    // Decoded before the seek asked for was done: neither hooked nor shown.
    if (skipUntilFlush_ && !flushSeen_) return true;
    if (skipUntilFlush_ && flushSeen_) {
        skipUntilFlush_ = false;
        seekWhilePaused_ = false;
    }
    awaitingPicture_ = false;
    const bool known = frame->pts != AV_NOPTS_VALUE;
    // The sound waiting for this picture starts once it is shown (Refresh), not when queued.
    const int output = OutputPicture(frame, known ? frame->pts * av_q2d(tb) : 0, known, pos);
    if (output < 0) return false;
    stepRequest_ = false;
    pictureAfterSeek_.Set();
    endEventSent_ = false;
    int step = stepCount_;
    if (step > 0) {
        // A paused start shows two pictures, or the one cover there is.
        if (step > 1 || coverPicture_) {
            stepCount_ = 0;
            host_.ReportState(psPause);
        } else {
            stepCount_ = step + 1;
        }
    }
    return true;
}

void TPlayback::FallBackToKeyPicture() {
    fellBack_ = true;
    const double target = seekTarget_;
    if (std::isnan(target)) return;
    double keyTime = NAN;
    int64_t keyPos = -1;
    {
        std::lock_guard<std::mutex> lock(keyMutex_);
        auto it = keyPictures_.upper_bound(target);
        if (it != keyPictures_.begin()) {
            --it;
            keyTime = it->first;
            keyPos = it->second;
        }
    }
    std::lock_guard<std::mutex> request(seekMutex_);
    if (seekReq_) return;  // the user's next seek comes first
    if (keyPos >= 0 && !(format_->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        seekPos_ = keyPos;
        seekFlags_ = AVSEEK_FLAG_BYTE;
    } else {
        // None read before the target: from the start of the file.
        seekPos_ = std::isnan(keyTime) ? startTime_ : std::llround(keyTime * 1000000.0);
        seekFlags_ = AVSEEK_FLAG_BACKWARD;
    }
    seekRel_ = 0;
    FFLogger().LogF(sender_, llVerbose, "no key picture after %.3f s: decoding from the one at %.3f s", target,
                    std::isnan(keyTime) ? startTime_ / 1000000.0 : keyTime);
    flushSeen_ = false;
    skipUntilFlush_ = true;
    fallbackSeek_ = true;
    ++seekSerial_;
    seekReq_ = true;
}

int TPlayback::GetVideoFrame(AVFrame* frame) {
    AVCodecContext* ctx = videoCodec_.get();
    for (;;) {
        int ret = ff::avcodec.avcodec_receive_frame(ctx, frame);
        if (ret >= 0) {
            frame->pts = frame->best_effort_timestamp;
            if (BehindSound(frame)) {
                ++droppedEarly_;
                ff::avutil.av_frame_unref(frame);
                continue;
            }
            return 1;
        }
        if (ret == AVERROR_EOF) videoDrained_ = true;
        TPacketQueue::TItem item;
        if (videoq_.Get(item, true) < 0) return -1;
        if (item.Kind == TPacketQueue::pkFlush) {
            ff::avcodec.avcodec_flush_buffers(ctx);
            {
                std::unique_lock<std::mutex> lock(pictMutex_);
                pictCond_.wait(lock, [&] { return pictqSize_ == 0 || abortRequest_ || videoq_.Aborted(); });
                pacer_.Restart();
            }
            videoCurrentPos_ = -1;
            flushSeen_ = true;
            videoDrained_ = false;
            videoAllOut_ = false;
            // The seek this flush belongs to waits for its first picture.
            awaitingPicture_ = !std::isnan(seekTarget_.load());
            fellBack_ = fallbackSeek_;
            videoDrop_ = videoDropBefore_;
            heldPicture_.reset();
            return 0;
        }
        if (item.Kind == TPacketQueue::pkEnd) {
            if (!videoDrained_) ff::avcodec.avcodec_send_packet(ctx, nullptr);
            if (!endEventSent_) host_.UpdatePosition();
            if (!videoDrained_) continue;
            // A picture held back before the target stands for it; only none at all calls for
            // decoding from an earlier key picture.
            if (awaitingPicture_ && !fellBack_ && !heldPicture_) FallBackToKeyPicture();
            return 2;
        }
        if (awaitingPicture_ && !fellBack_ && videoStream_) {
            const int64_t t = item.Packet->pts != AV_NOPTS_VALUE ? item.Packet->pts : item.Packet->dts;
            if (t != AV_NOPTS_VALUE && t * av_q2d(videoStream_->time_base) > seekTarget_ + kKeyPictureWait)
                FallBackToKeyPicture();
        }
        ret = ff::avcodec.avcodec_send_packet(ctx, item.Packet.get());
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            FFLogger().LogF(sender_, llVerbose, "video decoding error %d", ret);
    }
}

bool TPlayback::ConfigureGraph(const AVFrame* frame) {
    graph_.reset();
    bufferSrc_ = bufferSink_ = nullptr;
    graphW_ = frame->width;
    graphH_ = frame->height;
    graphFormat_ = frame->format;
    graphSar_ = frame->sample_aspect_ratio;
    ff::FilterGraphPtr graph(ff::avfilter.avfilter_graph_alloc());
    if (!graph) return false;
    graph->scale_sws_opts = ff::avutil.av_strdup("flags=bicubic");
    graph->nb_threads = 1;
    const AVRational tb = videoStream_->time_base;
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                              frame->height, frame->format, tb.num, tb.den, sar.num, sar.den);
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    if (ff::avfilter.avfilter_graph_create_filter(&src, ff::avfilter.avfilter_get_by_name("buffer"), "src",
                                                  args.c_str(), nullptr, graph.get()) < 0)
        return false;
    sink =
        ff::avfilter.avfilter_graph_alloc_filter(graph.get(), ff::avfilter.avfilter_get_by_name("buffersink"), "out");
    if (!sink) return false;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
    if (ff::avutil.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
                                  AV_OPT_SEARCH_CHILDREN) < 0 ||
        ff::avfilter.avfilter_init_str(sink, nullptr) < 0)
        return false;
    // The turn goes between the source and the sink: a quarter turn transposes, a half
    // turn flips both ways.
    AVFilterContext* last = src;
    auto add = [&](const char* name, const char* args) {
        AVFilterContext* f = nullptr;
        if (ff::avfilter.avfilter_graph_create_filter(&f, ff::avfilter.avfilter_get_by_name(name), name, args, nullptr,
                                                      graph.get()) < 0 ||
            ff::avfilter.avfilter_link(last, 0, f, 0) < 0)
            return false;
        last = f;
        return true;
    };
    if (rotation_ == 90 && !add("transpose", "clock")) return false;
    if (rotation_ == 270 && !add("transpose", "cclock")) return false;
    if (rotation_ == 180 && !(add("hflip", nullptr) && add("vflip", nullptr))) return false;
    if (ff::avfilter.avfilter_link(last, 0, sink, 0) < 0) return false;
    if (ff::avfilter.avfilter_graph_config(graph.get(), nullptr) < 0) return false;
    graph_ = std::move(graph);
    bufferSrc_ = src;
    bufferSink_ = sink;
    return true;
}

// A picture without a time takes the video clock. (A time of 0 is a real time: the first
// picture of most files has it, and after a seek to the start it must not take the clock of
// the pictures before the seek.)
int TPlayback::OutputPicture(AVFrame* frame, double pts, bool known, int64_t pos) {
    if (known)
        videoClock_ = pts;
    else
        pts = videoClock_;
    double delay = frameDuration_;
    delay += frame->repeat_pict * (delay * 0.5);
    videoClock_ += delay;
    return QueuePicture(frame, pts, pos);
}

int TPlayback::QueuePicture(AVFrame* frame, double pts, int64_t pos) {
    const int w = frame->width & ~1, h = frame->height & ~1;
    if (w <= 0 || h <= 0) return 0;
    int dispW = 0, dispH = 0;
    TPictureSlot* slot = nullptr;
    {
        std::unique_lock<std::mutex> lock(pictMutex_);
        auto aborted = [&] { return abortRequest_ || videoq_.Aborted(); };
        pictCond_.wait(lock, [&] { return pictqSize_ < kPictures || aborted(); });
        if (aborted()) return -1;
        slot = &pictq_[pictqWrite_];
        if (!slot->Allocated || slot->Width != w || slot->Height != h) {
            slot->Allocated = false;
            slot->Width = w;
            slot->Height = h;
            lock.unlock();
            host_.PushEvent(peAllocPicture);
            lock.lock();
            pictCond_.wait(lock, [&] { return slot->Allocated || aborted(); });
            if (aborted()) return -1;
        }
        dispW = displayWidth_;
        dispH = displayHeight_;
    }
    ff::FramePtr source(ff::avutil.av_frame_alloc());
    if (!source || ff::avutil.av_frame_ref(source.get(), frame) < 0) return 0;
    ff::FramePtr picture = DrawOnPicture(source.get(), pts);
    if (!picture) return 0;
    slot->Frame = std::move(picture);
    slot->Source = std::move(source);
    slot->Pts = pts;
    slot->Pos = pos;
    slot->SampleAspect = frame->sample_aspect_ratio;
    slot->SurfaceWidth = slot->SurfaceHeight = 0;
    if (host_.Surface() && !settings_.DisableDisplay && dispW > 0 && dispH > 0) {
        slot->SurfaceWidth = dispW;
        slot->SurfaceHeight = dispH;
        ConvertForSurface(*slot, videoSws_);
    }
    {
        std::lock_guard<std::mutex> lock(pictMutex_);
        pictqWrite_ = (pictqWrite_ + 1) % kPictures;
        ++pictqSize_;
    }
    return 0;
}

ff::FramePtr TPlayback::DrawOnPicture(AVFrame* source, double pts) {
    ff::FramePtr picture(ff::avutil.av_frame_alloc());
    if (!picture || ff::avutil.av_frame_ref(picture.get(), source) < 0) return nullptr;
    // The source keeps its reference, so drawing copies the picture first.
    if (host_.HookActive() && ff::avutil.av_frame_make_writable(picture.get()) >= 0) RunHook(picture.get(), pts);
    if (subtitleIndex_ >= 0) BlendDueSubtitle(picture.get(), pts);
    return picture;
}

void TPlayback::RunHook(AVFrame* frame, double pts) {
    std::lock_guard<std::mutex> hookLock(hookMutex_);
    if (!hookBitmap_) hookBitmap_ = std::make_unique<TFrameBitmap>();
    const int w = frame->width & ~1, h = frame->height & ~1;
    if (!hookBitmap_->Convert(frame->data, frame->linesize, frame->format, w, h)) {
        FFLogger().Log(sender_, llError, "Cannot initialize the toRGB conversion context");
        return;
    }
    TBitmap& bitmap = hookBitmap_->Bitmap();
    const int64_t apts = std::llround(pts * 1000000.0) - startTime_;
    try {
        std::lock_guard<std::recursive_mutex> canvas(bitmap.CanvasLock());
        host_.CallHook(&bitmap, apts);
    } catch (const std::exception& e) {
        FFLogger().Log(sender_, llError, std::string("Error occurs OnHook: ") + e.what());
        return;
    } catch (...) {
        FFLogger().Log(sender_, llError, "Error occurs OnHook: unknown exception");
        return;
    }
    if (!hookBitmap_->WriteBack(frame->data, frame->linesize, frame->format, w, h))
        FFLogger().Log(sender_, llError, "Cannot initialize the fromRGB conversion context");
}

bool TPlayback::BehindSound(const AVFrame* frame) {
    // Only while playing on: a seek's target, a step or a paused start want every picture,
    // and the last one read is kept to be shown.
    if (paused_ || stepCount_ > 0 || stepRequest_ || !std::isnan(videoDrop_) || skipUntilFlush_ || liveCapture_ ||
        coverPicture_ || frame->pts == AV_NOPTS_VALUE || videoq_.Count() == 0 || !SoundClockRuns())
        return false;
    // The picture against the sound heard now: one whole picture's time behind it is late
    // before the hook and the conversion are spent on it.
    const double behind = AudioClock() - frame->pts * av_q2d(videoStream_->time_base);
    return behind > frameDuration_ && behind < kNoSyncThreshold;
}

void TPlayback::ConvertForSurface(TPictureSlot& slot, ff::SwsPtr& sws) {
    TDisplayRect rect = PictureRect(host_.AspectRatioValue(), slot.SampleAspect, slot.Width, slot.Height,
                                    slot.SurfaceWidth, slot.SurfaceHeight);
    slot.Rect = rect;
    if (rect.Width <= 0 || rect.Height <= 0 || !slot.Frame) return;
    slot.Rgb.Resize(rect.Width, rect.Height);
    if (!slot.Rgb.Data()) return;
    SwsContext* ctx = ff::swscale.sws_getCachedContext(
        sws.release(), slot.Width, slot.Height, static_cast<AVPixelFormat>(slot.Frame->format), rect.Width, rect.Height,
        AV_PIX_FMT_RGB32, kDisplayScaleFlags, nullptr, nullptr, nullptr);
    sws.reset(ctx);
    if (!ctx) return;
    uint8_t* dst[4] = {slot.Rgb.Data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {slot.Rgb.Stride(), 0, 0, 0};
    ff::swscale.sws_scale(ctx, slot.Frame->data, slot.Frame->linesize, 0, slot.Height, dst, dstStride);
}

}  // namespace vexlo
