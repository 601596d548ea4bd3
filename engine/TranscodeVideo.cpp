// The video stage: decoded pictures through the hook and plug-ins, the filter graph (crop,
// scale, effects), frame-rate conversion by dropping or repeating, and the preview.
#include <algorithm>
#include <cmath>

#include "engine/FilterText.h"
#include "engine/TranscodeStages.h"
#include "media/DisplayRotation.h"

namespace vexlo {

// The decoder's picture is timed in microseconds, turned upright, given to the hook and plug-ins,
// and then fed to every encoding output of this stream. Pictures that come before the start are
// still counted and shown to the hook; they just reach no output.
void TTranscodeRun::HandleDecodedVideo(TInputStream* is, AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    // A picture without a timestamp keeps the time that the previous call predicted at its end.
    if (ts != AV_NOPTS_VALUE) is->pts = ff::avutil.av_rescale_q(ts, is->st->time_base, AVRational{1, AV_TIME_BASE});
    // A cover has no time of its own: it belongs at the start of what is kept.
    if (IsCover(is)) is->pts = std::max<int64_t>(options.startTime, 0);
    AVRational rate = is->st->avg_frame_rate.num ? is->st->avg_frame_rate : is->st->r_frame_rate;
    // Half a frame in microseconds. At 25 fps it is 1/50 s = 20000, so after a seek a picture is
    // dropped only if it lies more than 10000 µs before zero. A rate of zero gives 0, and then any
    // negative time is dropped.
    int64_t half =
        rate.num ? ff::avutil.av_rescale_q(1, AVRational{rate.den, 2 * rate.num}, AVRational{1, AV_TIME_BASE}) : 0;
    // a seek lands on the key frame before the start; the pictures before it are not kept
    if (state.inputs[is->fileIndex].seeked && is->pts < -(half / 2)) return;
    // Apply may return another frame. The hook, the filters and the size checks then all see the
    // upright picture, which is why SetupFilters swaps the sides for 90 and 270 degrees.
    f = is->rotation.Apply(f);
    HookStage(is, f);
    // HookStage comes first on purpose, so the hook's frame numbers count every decoded picture,
    // not just the kept ones.
    if (!StartReached(is)) return;
    int isIndex = IndexOf(is);
    // The last output fed takes the picture over: its filters then hold the only reference
    // besides the decoder's, and nothing copies the picture to keep it.
    TOutputStream* last = nullptr;
    for (TOutputStream* os : state.ost)
        if (os->sourceIndex == isIndex && os->encodingNeeded) last = os;
    for (TOutputStream* os : state.ost)
        if (os->sourceIndex == isIndex && os->encodingNeeded) PushVideo(os, is, f, os == last);
    // the next frame's expected time, for streams without timestamps
    AVRational fr = is->st->avg_frame_rate.num ? is->st->avg_frame_rate : is->st->r_frame_rate;
    // The step is one frame, 40000 µs at 25 fps. It only matters when the next picture has no
    // timestamp.
    if (fr.num) is->pts += ff::avutil.av_rescale_q(1, AVRational{fr.den, fr.num}, AVRational{1, AV_TIME_BASE});
}

void TTranscodeRun::HookStage(TInputStream* is, AVFrame* frame) {
    // The count rises even when nothing below runs, so a hook that is turned off and on again
    // still sees decoded-picture numbers.
    int n = ++task.frameNumber_;
    bool plugins = state.pluginsActive && !state.plugins.empty();
    if (!options.deinterlace && !hookActive && !plugins) return;
    // A hook that works on the planes alone (it asked for no part of the bitmap) writes the
    // decoder's picture into a new one, instead of a copy of it being made for it to change.
    ff::FramePtr fresh;
    // A fresh picture is only worth it when the decoder's buffer is shared, which would otherwise
    // force a copy. It also needs the hook to have asked last time for no bitmap part at this very
    // size. Deinterlacing works in place, so it rules this out.
    if (hookActive && !options.deinterlace && hookRegionKnown && hookRegion.Empty() &&
        !ff::avutil.av_frame_is_writable(frame) && frame->width == hookW && frame->height == hookH) {
        fresh.reset(ff::avutil.av_frame_alloc());
        if (fresh) {
            fresh->format = frame->format, fresh->width = frame->width, fresh->height = frame->height;
            // If the buffer cannot be had, the code falls back to making the decoded picture
            // writable.
            if (ff::avutil.av_frame_get_buffer(fresh.get(), 0) < 0) fresh.reset();
        }
    }
    // If the buffer is shared, this copies it, so the changes below never reach the decoder's own
    // reference.
    if (!fresh && ff::avutil.av_frame_make_writable(frame) < 0) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    // A failed deinterlace is only logged; the picture goes on as it is.
    if (options.deinterlace && !DeinterlaceFrame(frame)) Log(llError, "Deinterlacing failed.");
    if (hookActive) {
        TFrameBitmap& conv = state.hookConverter;
        const int fmt = frame->format, w = frame->width, h = frame->height;
        const TBitmapRect whole{0, 0, w, h};
        // A watermark placed in percent moves with a new picture size: its region is found anew.
        if (w != hookW || h != hookH) hookRegionKnown = false, hookW = w, hookH = h;
        const bool regions = TFrameBitmap::RegionsSupported(fmt, w, h);
        auto clip = [&](const TBitmapRect& r) {
            // The rectangle is clamped to the picture. Anything left empty becomes the default
            // rectangle, so Empty() means "nothing asked".
            TBitmapRect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h)};
            return c.Empty() ? TBitmapRect{} : c;
        };
        // A hook that changes only a part (a watermark) has that part alone taken through RGB;
        // one that works on the planes themselves, nothing.
        TBitmapRect given =
            (regions || hookRegion.Empty()) && hookRegionKnown ? TFrameBitmap::RoundOut(fmt, w, h, hookRegion) : whole;
        THookPlanes planes = HookPlanes(fresh ? fresh.get() : frame);
        // The hook reads the decoded planes through Source and may write the result into the fresh
        // planes.
        if (fresh && planes.Data[0])
            for (int c = 0; c < 3; ++c)
                planes.Source[c] = frame->data[c], planes.SourceLinesize[c] = frame->linesize[c];
        THookInfo info;
        TBitmapRect wanted;
        // There are at most two calls. If the first call asks for a region outside what was
        // converted, that region is converted and the hook is called once more; the second answer
        // is final.
        for (int call = 0; call < 2; ++call) {
            const bool converted = given == whole ? conv.Convert(frame->data, frame->linesize, fmt, w, h)
                                                  : conv.ConvertRegion(frame->data, frame->linesize, fmt, w, h, given);
            // A failed conversion turns the hook and the plug-ins off for the rest of the run.
            if (!converted) {
                Log(llError, "Cannot initialize the toRGB conversion context");
                hookActive = false;
                state.pluginsActive = false;
                return;
            }
            info = THookInfo{};
            info.Bitmap = &conv.Bitmap();
            info.FrameNumber = n;
            info.PTS = is->pts;
            info.Update = true;
            info.StopHook = false;
            info.Region = given;
            info.Planes = planes;
            // An exception in the hook only drops this picture's changes; the hook stays active
            // for the next one.
            try {
                task.onHook_(task, info);
            } catch (const std::exception& e) {
                Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
                info.Update = false;
            } catch (...) {
                Log(llError, "Error occurs OnCustomHook: unknown exception");
                info.Update = false;
            }
            wanted = clip(info.Region);
            // The loop stops when the hook leaves the picture alone, stops, already had what it
            // asked for, or has had its second call.
            if (!info.Update || info.StopHook || given.Contains(wanted) || call == 1) break;
            given = TFrameBitmap::RoundOut(fmt, w, h, wanted);  // it asked for more than it had
        }
        if (fresh) {
            // The new picture takes the decoded one's place, filled by the hook or from it.
            const bool written = info.Planes.Written && info.Planes.Data[0] == planes.Data[0];
            if ((!written && ff::avutil.av_frame_copy(fresh.get(), frame) < 0) ||
                ff::avutil.av_frame_copy_props(fresh.get(), frame) < 0) {
                Log(llError, "hook buf malloc error.");
                return;
            }
            // The decoded reference is let go, and the caller's frame now holds the fresh buffer.
            ff::avutil.av_frame_unref(frame);
            ff::avutil.av_frame_move_ref(frame, fresh.get());
        }
        if (info.Update) {
            // The region written back is what the hook asked for, rounded out, or the whole
            // picture when regions are unsupported.
            const TBitmapRect back =
                regions || wanted.Empty() ? TFrameBitmap::RoundOut(fmt, w, h, clip(wanted)) : whole;
            // Only pixels that were converted to RGB are written back. A request larger than given
            // is cut down to given.
            const TBitmapRect kept = given.Contains(back) ? back : given;
            const bool written = kept == whole ? conv.WriteBack(frame->data, frame->linesize, fmt, w, h)
                                               : conv.WriteBackRegion(frame->data, frame->linesize, fmt, w, h, kept);
            if (!written) {
                Log(llError, "Cannot initialize the fromRGB conversion context");
                info.StopHook = true;
            }
            // The request is remembered for the next picture, where it decides whether a fresh
            // buffer and a partial conversion are used.
            hookRegion = wanted;
            hookRegionKnown = true;
        }
        if (info.StopHook) {
            hookActive = false;
            state.pluginsActive = false;
        }
    } else if (plugins) {
        // Plug-ins only run when no hook is active. They get one shared description and run in
        // list order, each one changing the planes in place.
        TVhookPicture pict{};
        for (int i = 0; i < 4; ++i) {
            pict.data[i] = frame->data[i];
            pict.linesize[i] = frame->linesize[i];
        }
        for (auto& p : state.plugins) p.process(p.ctx, &pict, frame->format, frame->width, frame->height, is->pts);
    }
}

std::string TTranscodeRun::BuildFilterText(TOutputStream* os, int inW, int inH) {
    std::string chain;
    AVCodecContext* c = os->enc.get();
    const bool cropped = os->cropTop || os->cropBottom || os->cropLeft || os->cropRight;
    // For example, a 1920x1080 picture with 240 cropped on the left and right gives
    // "crop=1440:1080:240:0,".
    if (cropped)
        chain += Format("crop=%d:%d:%d:%d,", inW - os->cropLeft - os->cropRight, inH - os->cropTop - os->cropBottom,
                        os->cropLeft, os->cropTop);
    int cw = inW - os->cropLeft - os->cropRight, ch = inH - os->cropTop - os->cropBottom;
    // The scale is needed only when the cropped size differs from the encoder's size. With an
    // encoder size of 960x720 after the crop above, this adds "scale=960:720:...".
    const bool scaled = cw != c->width || ch != c->height;
    if (scaled) chain += Format("scale=%d:%d:flags=0x%X,", c->width, c->height, options.swsFlags);
    // The size reaching the job's own filters; unknown after a crop alone, which rounds it.
    const int w = scaled ? c->width : cropped ? 0 : inW, h = scaled ? c->height : cropped ? 0 : inH;
    // The job's filter text is passed through WithoutIdlePads along with this size; a 0 means the
    // size is unknown.
    const std::string own = WithoutIdlePads(os->filterText, w, h);
    if (!own.empty())
        chain += own;
    else if (!chain.empty())
        chain.pop_back();  // the trailing comma
    // The result is empty when there is no crop, no scale and no filter text of the job's own.
    return chain;
}

void TTranscodeRun::SetupFilters(TOutputStream* os, TInputStream* is) {
    AVCodecParameters* ip = is->st->codecpar;
    AVCodecContext* c = os->enc.get();
    AVRational sar = is->st->sample_aspect_ratio.num ? is->st->sample_aspect_ratio : ip->sample_aspect_ratio;
    // A ratio that is not given becomes 0/1, which means unknown.
    if (!sar.num) sar = AVRational{0, 1};
    // The pictures arrive upright (HandleDecodedVideo).
    int inW = ip->width, inH = ip->height;
    if (SwapsSides(is->rotation.Degrees())) std::swap(inW, inH), std::swap(sar.num, sar.den);
    // The swap can move a zero into the denominator; this keeps the buffer's pixel_aspect valid.
    if (!sar.den) sar = AVRational{0, 1};
    // The planned size is set before the build, so the first graph takes the plain path and later
    // size changes can be told apart.
    os->plannedW = inW;
    os->plannedH = inH;
    BuildFilterGraph(os, inW, inH, ip->format, sar);
    // The encoder takes the size the graph really gives out.
    c->width = ff::avfilter.av_buffersink_get_w(os->bufferSink);
    c->height = ff::avfilter.av_buffersink_get_h(os->bufferSink);
    AVRational fsar = ff::avfilter.av_buffersink_get_sample_aspect_ratio(os->bufferSink);
    // An aspect ratio the encoder already has is kept.
    if (fsar.num && !c->sample_aspect_ratio.num) c->sample_aspect_ratio = fsar;
}

void TTranscodeRun::BuildFilterGraph(TOutputStream* os, int w, int h, int fmt, AVRational sar) {
    AVCodecContext* c = os->enc.get();
    os->bufferSrc = os->bufferSink = nullptr;
    os->graph.reset(ff::avfilter.avfilter_graph_alloc());
    if (!os->graph) Fail("Error opening filters!");
    AVFilterGraph* g = os->graph.get();
    std::string sws = Format("flags=0x%X", options.swsFlags);
    g->scale_sws_opts = ff::avutil.av_strdup(sws.c_str());
    // The time base is 1/AV_TIME_BASE to match the microsecond times that PushVideo stamps on each
    // picture.
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", w, h, fmt, 1,
                              AV_TIME_BASE, sar.num, sar.den);
    auto check = [&](int r) {
        if (r < 0) Fail("Error opening filters: " + ErrorText(r));
    };
    check(ff::avfilter.avfilter_graph_create_filter(&os->bufferSrc, ff::avfilter.avfilter_get_by_name("buffer"), "src",
                                                    args.c_str(), nullptr, g));
    check(ff::avfilter.avfilter_graph_create_filter(&os->bufferSink, ff::avfilter.avfilter_get_by_name("buffersink"),
                                                    "out", nullptr, nullptr, g));
    // The sink accepts only the encoder's pixel format, so the graph converts to it.
    AVPixelFormat fmts[2] = {c->pix_fmt, AV_PIX_FMT_NONE};
    check(ff::avutil.av_opt_set_bin(os->bufferSink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts),
                                    sizeof(AVPixelFormat), AV_OPT_SEARCH_CHILDREN));
    std::string text;
    if (w == os->plannedW && h == os->plannedH) {
        text = BuildFilterText(os, w, h);
    } else {
        // A recording that changes size mid-stream (a call, joined broadcast parts): the new
        // picture keeps its shape inside the planned frame, then takes the job's own way, and
        // the last scale holds the encoder's size whatever the job's filters made of it.
        const int pw = os->plannedW, ph = os->plannedH;
        // For example, with a plan of 1280x720 and a new 640x480 picture, it is scaled to 960x720.
        // Then it is padded, centred, to 1280x720 and taken through the planned chain.
        text = Format(
            "scale=%d:%d:force_original_aspect_ratio=decrease:force_divisible_by=2:flags=0x%X,pad=%d:%d:-1:-1:black",
            pw, ph, options.swsFlags, pw, ph);
        const std::string planned = BuildFilterText(os, pw, ph);
        if (!planned.empty()) text += "," + planned;
        text += Format(",scale=%d:%d:flags=0x%X", c->width, c->height, options.swsFlags);
    }
    AVFilterInOut* outputs = ff::avfilter.avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter.avfilter_inout_alloc();
    outputs->name = ff::avutil.av_strdup("in");
    outputs->filter_ctx = os->bufferSrc;
    inputs->name = ff::avutil.av_strdup("out");
    inputs->filter_ctx = os->bufferSink;
    // Nothing to filter: the source feeds the sink, without a filter that passes pictures on.
    int r = text.empty() ? ff::avfilter.avfilter_link(os->bufferSrc, 0, os->bufferSink, 0)
                         : ff::avfilter.avfilter_graph_parse_ptr(g, text.c_str(), &inputs, &outputs, nullptr);
    ff::avfilter.avfilter_inout_free(&inputs);
    ff::avfilter.avfilter_inout_free(&outputs);
    check(r);
    check(ff::avfilter.avfilter_graph_config(g, nullptr));
    // FollowPictureChange compares each picture with these to decide on a rebuild.
    os->graphW = w;
    os->graphH = h;
    os->graphFmt = fmt;
}

void TTranscodeRun::FollowPictureChange(TOutputStream* os, const AVFrame* picture) {
    // Only a change in size or pixel format leads to a rebuild.
    if (picture->width == os->graphW && picture->height == os->graphH && picture->format == os->graphFmt) return;
    // End of stream is signalled and the old graph is drained, so pictures it still holds are
    // encoded before it is replaced. If the signal fails, those pictures are lost.
    if (ff::avfilter.av_buffersrc_add_frame_flags(os->bufferSrc, nullptr, 0) >= 0) DrainFilter(os);
    Log(llVerbose, Format("Input stream #%d.%d changes to %dx%d", state.ist[os->sourceIndex]->fileIndex,
                          state.ist[os->sourceIndex]->index, picture->width, picture->height));
    // The rebuild uses the picture's own aspect ratio. Because its size differs from the plan,
    // BuildFilterGraph takes the fit-and-pad path.
    BuildFilterGraph(os, picture->width, picture->height, picture->format, picture->sample_aspect_ratio);
}

void TTranscodeRun::PushVideo(TOutputStream* os, TInputStream* is, AVFrame* decoded, bool handOver) {
    AVFrame* in = decoded;
    in->pts = is->pts;  // microseconds, the source's time base
    FollowPictureChange(os, in);
    // With no flags the source takes over the frame's reference and leaves the frame empty.
    // KEEP_REF adds a reference of its own, so the picture stays intact for the outputs still to
    // be fed.
    int r = ff::avfilter.av_buffersrc_add_frame_flags(os->bufferSrc, in, handOver ? 0 : AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0) Fail("Error while feeding the filtergraph");
    DrainFilter(os);
}

void TTranscodeRun::DrainFilter(TOutputStream* os) {
    ff::FramePtr filtered(ff::avutil.av_frame_alloc());
    for (;;) {
        // Any negative result, such as "needs more input" or the end of stream, ends the loop.
        int r = ff::avfilter.av_buffersink_get_frame(os->bufferSink, filtered.get());
        if (r < 0) break;
        // The graph's times are microseconds; a picture without one takes the output's current
        // sync time.
        double sec = filtered->pts == AV_NOPTS_VALUE ? SyncSeconds(os) : filtered->pts / 1000000.0;
        if (filtered->sample_aspect_ratio.num) os->enc->sample_aspect_ratio = filtered->sample_aspect_ratio;
        VideoOut(os, filtered.get(), sec);
        // For a cover, the latest filtered picture is kept so that ShowStillToTheEnd can repeat
        // it.
        if (IsCover(state.ist[os->sourceIndex].get())) {
            if (!os->still) os->still.reset(ff::avutil.av_frame_alloc());
            ff::avutil.av_frame_unref(os->still.get());
            if (os->still) ff::avutil.av_frame_ref(os->still.get(), filtered.get());
        }
        ff::avutil.av_frame_unref(filtered.get());
    }
}

void TTranscodeRun::VideoOut(TOutputStream* os, AVFrame* picture, double frameSeconds) {
    AVCodecContext* c = os->enc.get();
    const AVOutputFormat* format = state.outputs[os->fileIndex].format;
    // Times are counted from the start time, so output begins at zero.
    double tsec = frameSeconds - (options.startTime > 0 ? options.startTime / 1000000.0 : 0);
    double tt = tsec / av_q2d(c->time_base);
    int frames = 1;
    int method = options.videoSyncMethod;
    if (method == -1)
        method = (format->flags & AVFMT_VARIABLE_FPS) ? ((format->flags & AVFMT_NOTIMESTAMPS) ? 0 : 2) : 1;
    if (method != 0) {
        // Delta is how far the picture is, in encoder ticks, ahead of the next slot. With a time
        // base of 1/25, a picture at 0.2 s gives tt = 5; if nextPts is 3, then delta is 2. Under
        // method 1 the picture is then sent twice.
        double delta = tt - os->nextPts;
        if (delta < -1.1)
            frames = 0;
        else if (method == 2) {
            if (delta <= -0.6)
                frames = 0;
            else if (delta > 0.6)
                os->nextPts = std::llround(tt);
        } else if (delta > 1.1) {
            frames = static_cast<int>(std::llround(delta));
        }
        if (frames == 0) {
            ++state.dropFrames;
            state.reportChanged = true;
            if (options.verbose > 2) Log(llVerbose, "*** drop!");
        } else if (frames > 1) {
            state.dupFrames += frames - 1;
            state.reportChanged = true;
            if (options.verbose > 2) Log(llVerbose, Format("*** %d dup!", frames - 1));
        }
    } else {
        os->nextPts = std::llround(tt);
    }
    // This is capped by the frame limit and, in pass two, by the first pass's count, so both
    // passes encode the same pictures. A cap of zero or below sends nothing.
    int left = options.maxVideoFrames - os->frameNumber;
    if (task.runPass_ == 2 && task.firstPassPictures_ >= 0)
        left = std::min(left, task.firstPassPictures_ - os->frameNumber);
    if (frames > left) frames = left;
    for (int i = 0; i < frames && !task.stopRequested_; ++i) {
        // Copies take consecutive slots, so each one has its own timestamp.
        picture->pts = os->nextPts;
        // With no picture type set, the encoder chooses the frame type.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (options.topFieldFirst >= 0) picture->top_field_first = options.topFieldFirst;
        if (c->flags & AV_CODEC_FLAG_QSCALE) picture->quality = c->global_quality;
        Encode(os, picture);
        PreviewStep(os, picture);
        ++os->nextPts;
        ++os->frameNumber;
    }
}

void TTranscodeRun::ShowStillToTheEnd(TOutputStream* os) {
    if (!os->still || task.stopRequested_) return;
    double end = 0;
    for (TOutputStream* other : state.ost)
        if (other->fileIndex == os->fileIndex && other->kind == AVMEDIA_TYPE_AUDIO)
            end = std::max(end, OutputTime(other));
    // The start time is added back because VideoOut takes it off again. Under method 1 the still
    // is then repeated to fill the gap.
    if (end > 0) VideoOut(os, os->still.get(), end + (options.startTime > 0 ? options.startTime / 1e6 : 0));
    // The still is released, so it is shown only once.
    os->still.reset();
}

void TTranscodeRun::PreviewStep(TOutputStream* os, AVFrame* picture) {
    std::lock_guard<std::mutex> lock(EnginePreviewMutex());
    int flags = state.previewFlags;
    if (!flags) return;
    int64_t now = Now();
    // Previews are spaced by more than 100000 units of Now(); pictures in between get none.
    if (now - state.lastPreview <= 100000) return;
    state.lastPreview = now;
    AVCodecContext* c = os->enc.get();
    if ((flags & kPreviewBitmap) && task.onPreview_) {
        TFrameBitmap& conv = state.previewConverter;
        if (!conv.Convert(picture->data, picture->linesize, picture->format, picture->width, picture->height)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            // A failed conversion turns off only the bitmap preview.
            state.previewFlags &= ~kPreviewBitmap;
            return;
        }
        TPreviewInfo info;
        info.Bitmap = &conv.Bitmap();
        // The number is the task's decoded-picture count, not this output's frame count.
        info.FrameNumber = task.frameNumber_;
        // The last coded time is preferred when it is known; it is rescaled from the encoder's
        // time base to microseconds.
        int64_t pts =
            os->lastCodedPts != kNoPTS && os->lastCodedPts != AV_NOPTS_VALUE ? os->lastCodedPts : picture->pts;
        info.PTS = ff::avutil.av_rescale_q(pts, c->time_base, AVRational{1, AV_TIME_BASE});
        task.onPreview_(task, info);
    } else if (flags & kPreviewWindow) {
        // The engine's own preview window belongs to the GUI; without one the flag is dropped.
        state.previewFlags &= ~kPreviewWindow;
    }
}

}  // namespace vexlo
