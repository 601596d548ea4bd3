// The play thread's side of the pictures: the surface, picture slots, refresh and display.
#include <algorithm>
#include <climits>
#include <cmath>

#include "media/DisplayRotation.h"
#include "player/DisplaySurface.h"
#include "player/Playback.h"

namespace vexlo {

TDisplayRect PictureRect(float aspectRatio, AVRational sampleAspect, int width, int height, int displayW,
                         int displayH) {
    TDisplayRect r;
    if (width <= 0 || height <= 0 || displayW <= 0 || displayH <= 0) return r;
    double a;
    if (aspectRatio > 0) {
        a = aspectRatio;
    } else if (aspectRatio < 0) {
        a = static_cast<double>(displayW) / displayH;
    } else {
        double sar = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
        a = sar * width / height;
    }
    // A side rounded below 2 pixels would hide the picture altogether.
    auto side = [](double v, int limit) {
        return std::min(limit, std::max(2, static_cast<int>(std::lround(std::min(v, 1e9))) & ~1));
    };
    int h = displayH;
    int w = side(h * a, INT_MAX);
    if (w > displayW) {
        w = displayW;
        h = side(w / a, displayH);
    }
    if (w <= 0 || h <= 0) return r;
    r.Width = w;
    r.Height = h;
    r.X = (displayW - w) / 2;
    r.Y = (displayH - h) / 2;
    return r;
}

void TPlayback::OpenSurface(bool force) {
    int w = 0, h = 0;
    host_.ScreenSize(w, h);
    if (w <= 0 || h <= 0) {
        w = DecodedWidth() & ~1;
        h = DecodedHeight() & ~1;
    }
    if (w <= 0 || h <= 0) {
        w = 640;
        h = 480;
    }
    if (surfaceOpen_ && !force && w == displayWidth_ && h == displayHeight_) return;
    {
        std::lock_guard<std::mutex> lock(pictMutex_);
        displayWidth_ = w;
        displayHeight_ = h;
    }
    surfaceOpen_ = true;
    if (TDisplaySurface* s = host_.Surface(); s && !settings_.DisableDisplay) s->Fill(0, w, h);
}

void TPlayback::AllocatePicture() {
    OpenSurface(false);
    {
        std::lock_guard<std::mutex> lock(pictMutex_);
        pictq_[pictqWrite_].Allocated = true;
    }
    pictCond_.notify_all();
}

void TPlayback::Resize(int width, int height) {
    host_.SetScreenSize(width, height);
    OpenSurface(false);
    if (paused_) Display();
}

void TPlayback::Refresh(bool redisplay) {
    bool dropped = false, shown = false;
    // A cover beside the sound is shown as soon as it is decoded, and the sound moves the
    // position on meanwhile.
    const bool cover = CoverBesideSound();
    if (videoIndex_ >= 0) {
        for (;;) {
            std::unique_lock<std::mutex> lock(pictMutex_);
            if (pictqSize_ == 0) {
                refreshDue_ = INFINITY;
                lock.unlock();
                if (redisplay) Display();
                if (cover && !dropped) host_.UpdatePosition();
                return;
            }
            TPictureSlot& slot = pictq_[pictqRead_];
            const double now = WallClock();
            bool drop = false;
            if (!redisplay) {
                if (skipUntilFlush_) {
                    drop = true;
                } else if (cover || paused_) {
                    // A paused player shows every picture it is given (a step, a seek's
                    // picture) at once.
                    pacer_.Shown(now, slot.Pts);
                } else {
                    const double next = pictqSize_ > 1 ? pictq_[(pictqRead_ + 1) % kPictures].Pts : NAN;
                    const TPicturePacer::TDecision d = pacer_.Decide(now, slot.Pts, next, SyncDiff(), !liveCapture_);
                    if (d.Action == TPicturePacer::paWait) {
                        refreshDue_ = now + d.Wait;
                        return;
                    }
                    if (d.Action == TPicturePacer::paDrop) {
                        drop = true;
                        ++droppedLate_;
                    }
                }
                refreshDue_ = INFINITY;
                videoCurrentPts_ = slot.Pts;
                videoCurrentPtsDrift_ = slot.Pts - now;
                videoCurrentPos_ = slot.Pos;
            }
            if (drop) {
                pictqRead_ = (pictqRead_ + 1) % kPictures;
                --pictqSize_;
                lock.unlock();
                pictCond_.notify_all();
                dropped = true;
                continue;
            }
            lock.unlock();
            // The slot at the read index stays ours until the count goes down.
            ShowSlot(slot);
            shown = true;
            if (!redisplay) {
                {
                    std::lock_guard<std::mutex> relock(pictMutex_);
                    pictqRead_ = (pictqRead_ + 1) % kPictures;
                    --pictqSize_;
                }
                pictCond_.notify_all();
                // The sound waited for this first picture of a start or a seek.
                audioAwaitsPicture_ = false;
            }
            break;
        }
    } else if (audioIndex_ >= 0) {
        Display();
    }
    // A late picture dropped before the one shown still moves the position on: after a seek
    // while paused no other picture would come to do it.
    if (shown || !dropped) host_.UpdatePosition();
}

void TPlayback::ShowSlot(TPictureSlot& slot) {
    if (!surfaceOpen_) OpenSurface(false);
    // Known as shown before the surface has it: whoever sees it there may take a snapshot.
    ff::FramePtr shown(ff::avutil.av_frame_alloc());
    if (shown && slot.Frame && ff::avutil.av_frame_ref(shown.get(), slot.Frame.get()) >= 0) {
        ff::FramePtr source;
        if (slot.Source) {
            source.reset(ff::avutil.av_frame_alloc());
            if (source && ff::avutil.av_frame_ref(source.get(), slot.Source.get()) < 0) source.reset();
        }
        std::lock_guard<std::mutex> lock(shownMutex_);
        // A redisplay of the shown picture brings no source of its own and keeps the one there.
        if (slot.Source) shownSource_ = std::move(source);
        shownFrame_ = std::move(shown);
        shownPts_ = std::llround(slot.Pts * 1000000.0) - startTime_;
    }
    TDisplaySurface* surface = settings_.DisableDisplay ? nullptr : host_.Surface();
    if (surface && slot.Frame) {
        // A picture converted for another surface size or shape is converted again here.
        TDisplayRect rect = PictureRect(host_.AspectRatioValue(), slot.SampleAspect, slot.Width, slot.Height,
                                        displayWidth_, displayHeight_);
        if (slot.SurfaceWidth != displayWidth_ || slot.SurfaceHeight != displayHeight_ || !(rect == slot.Rect)) {
            slot.SurfaceWidth = displayWidth_;
            slot.SurfaceHeight = displayHeight_;
            ConvertForSurface(slot, displaySws_);
        }
        if (slot.Rgb.Data() && slot.Rect.Width > 0) {
            TSurfacePicture p;
            p.Pixels = slot.Rgb.Data();
            p.Stride = slot.Rgb.Stride();
            p.X = slot.Rect.X;
            p.Y = slot.Rect.Y;
            p.Width = slot.Rect.Width;
            p.Height = slot.Rect.Height;
            p.SurfaceWidth = displayWidth_;
            p.SurfaceHeight = displayHeight_;
            p.PTS = std::llround(slot.Pts * 1000000.0) - startTime_;
            surface->Show(p);
        }
    }
}

void TPlayback::Rehook() {
    if (videoIndex_ < 0 || coverPicture_) return;
    // The queued pictures first: they would otherwise show the hook's former drawing next.
    {
        std::unique_lock<std::mutex> lock(pictMutex_);
        const int count = pictqSize_;
        const int first = pictqRead_;
        lock.unlock();
        // Counted slots are the play thread's until it consumes them.
        for (int i = 0; i < count; ++i) {
            TPictureSlot& slot = pictq_[(first + i) % kPictures];
            if (!slot.Source) continue;
            ff::FramePtr picture = DrawOnPicture(slot.Source.get(), slot.Pts);
            if (!picture) continue;
            slot.Frame = std::move(picture);
            slot.SurfaceWidth = slot.SurfaceHeight = 0;
        }
    }
    TPictureSlot again;
    {
        std::lock_guard<std::mutex> lock(shownMutex_);
        if (!shownSource_) return;
        again.Source.reset(ff::avutil.av_frame_clone(shownSource_.get()));
        again.Pts = (shownPts_ + startTime_) / 1000000.0;
    }
    if (!again.Source) return;
    again.Frame = DrawOnPicture(again.Source.get(), again.Pts);
    if (!again.Frame) return;
    again.Width = again.Frame->width & ~1;
    again.Height = again.Frame->height & ~1;
    again.SampleAspect = again.Frame->sample_aspect_ratio;
    ShowSlot(again);
}

void TPlayback::Display() {
    if (!surfaceOpen_) OpenSurface(false);
    if (audioIndex_ >= 0 && showMode_ == 1) {
        DrawWaveform();
        return;
    }
    if (videoIndex_ < 0) return;
    // The last shown picture again, for the surface as it is now.
    TPictureSlot again;
    {
        std::lock_guard<std::mutex> lock(shownMutex_);
        if (!shownFrame_) return;
        again.Frame.reset(ff::avutil.av_frame_clone(shownFrame_.get()));
        again.Pts = (shownPts_ + startTime_) / 1000000.0;
    }
    if (!again.Frame) return;
    again.Width = again.Frame->width & ~1;
    again.Height = again.Frame->height & ~1;
    again.SampleAspect = again.Frame->sample_aspect_ratio;
    ShowSlot(again);
}

bool TPlayback::ShownPicture(ff::FramePtr& frame, int64_t& pts) {
    std::lock_guard<std::mutex> lock(shownMutex_);
    if (!shownFrame_) return false;
    frame.reset(ff::avutil.av_frame_clone(shownFrame_.get()));
    pts = shownPts_;
    return frame != nullptr;
}

bool TPlayback::HeadPicture(ff::FramePtr& frame, int64_t& pts) {
    std::lock_guard<std::mutex> lock(pictMutex_);
    if (pictqSize_ == 0 || !pictq_[pictqRead_].Frame) return false;
    frame.reset(ff::avutil.av_frame_clone(pictq_[pictqRead_].Frame.get()));
    pts = std::llround(pictq_[pictqRead_].Pts * 1000000.0) - startTime_;
    return frame != nullptr;
}

int TPlayback::DecodedWidth() const {
    if (!videoStream_) return -1;
    return SwapsSides(rotation_) ? videoStream_->codecpar->height : videoStream_->codecpar->width;
}
int TPlayback::DecodedHeight() const {
    if (!videoStream_) return -1;
    return SwapsSides(rotation_) ? videoStream_->codecpar->width : videoStream_->codecpar->height;
}

}  // namespace vexlo
