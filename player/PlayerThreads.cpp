// The player's play thread (display events), event thread (OnState, OnPosition) and the
// position update.
#include <cmath>

#include "media/FFmpegLogger.h"
#include "player/FFPlay.h"

namespace vexlo {

void TCustomPlayer::PlayThread() {
    ReportState(psPlay);
    for (;;) {
        TPlayEvent e = events_.Wait();
        auto pb = Current();
        // With no current playback, the loop ends without calling Teardown.
        if (!pb) break;
        try {
            if (e == peQuit) {
                // The local reference is dropped before Teardown takes playback_ out under
                // playbackMutex_ and closes it.
                pb.reset();
                Teardown();
                break;
            }
            switch (e) {
                case peResize:
                    pb->Resize(resizeWidth_, resizeHeight_);
                    break;
                case peExpose:
                    if (pb->Paused())
                        pb->Refresh(true);
                    else
                        pb->Display();
                    break;
                case peAllocPicture:
                    pb->AllocatePicture();
                    break;
                case peRefresh:
                    pb->Refresh(false);
                    // RefreshThread posts peRefresh only when its exchange finds this flag false,
                    // so clearing it after the refresh keeps at most one refresh queued.
                    pb->ClearRefreshPending();
                    break;
                case peRehook:
                    pb->Rehook();
                    break;
                case peRecreate:
                    pb->OpenSurface(true);
                    pb->Display();
                    break;
                default:
                    break;
            }
        } catch (const std::exception& ex) {
            // Any exception ends playback just as peQuit does.
            FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + ex.what());
            pb.reset();
            Teardown();
            break;
        }
    }
    ff::sdl.SDL_TLSCleanup();
    ReportState(psStop);
    // playEnded_ is set last, after the psStop report has been queued.
    playEnded_.Set();
}

void TCustomPlayer::Teardown() {
    std::shared_ptr<TPlayback> pb;
    {
        std::lock_guard<std::mutex> lock(playbackMutex_);
        // Close runs on the moved-out playback after playbackMutex_ is released.
        pb = std::move(playback_);
    }
    if (pb) pb->Close();
    pb.reset();
    {
        std::lock_guard<std::mutex> lock(positionMutex_);
        currentPosition_ = -1;
        // INT64_MIN means nothing has been reported, so the next UpdatePosition posts its position
        // whatever it is.
        lastReported_ = INT64_MIN;
    }
    ff::sdl.SDL_Quit();
}

void TCustomPlayer::EventThread() {
    for (;;) {
        TEventRing::TEntry e = ring_.Take();
        if (e.Kind == TEventRing::ekEnd) break;
        // While destroying_ is set, entries are still taken but not delivered, so the loop still
        // reaches ekEnd or psStop.
        if (!destroying_) {
            auto deliver = [&] {
                // This is checked again because the main thread may run deliver later.
                if (destroying_) return;
                if (e.Kind == TEventRing::ekPosition) {
                    TPositionEvent handler;
                    {
                        std::lock_guard<std::mutex> lock(handlerMutex_);
                        // The handler is copied under the lock and called outside it, so it runs
                        // without holding handlerMutex_.
                        handler = onPosition_;
                    }
                    if (handler) handler(this, e.PTS);
                } else {
                    TPlayStateEvent handler;
                    {
                        std::lock_guard<std::mutex> lock(handlerMutex_);
                        handler = onState_;
                    }
                    if (handler) handler(this, e.State);
                }
            };
            try {
                if (inMainThread_)
                    MainThread::Instance().Call(deliver);
                else
                    deliver();
            } catch (const std::exception& ex) {
                FFLogger().Log(this, llError, ex.what());
            }
        }
        // A psStop entry ends the thread after it has been delivered.
        if (e.Kind == TEventRing::ekState && e.State == psStop) break;
    }
    eventEnded_.Set();
}

void TCustomPlayer::ReportState(TPlayState state) {
    state_ = state;
    bool hasHandler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        hasHandler = static_cast<bool>(onState_);
    }
    // Without a state handler only psStop is posted, and then as ekEnd, so the event thread still
    // ends.
    if (hasHandler)
        ring_.Post({TEventRing::ekState, state, 0});
    else if (state == psStop)
        ring_.Post({TEventRing::ekEnd, state, 0});
}

void TCustomPlayer::UpdatePosition() {
    auto pb = Current();
    if (!pb || pb->ImageSequence()) return;
    // With pictures the position is the shown picture's time: the running video clock would
    // run ahead of a picture shown a little late and then step back.
    const double clock = pb->HasVideo() && !pb->CoverBesideSound() ? pb->ShownVideoPts() : pb->AudioClock();
    // The result is in µs from the file's start: a clock of 12.5 s with a start of 2,000,000 gives
    // 10,500,000.
    int64_t pos = std::llround(clock * 1000000.0) - pb->StartTime();
    const int64_t duration = pb->Duration();
    bool limited = false;
    if (duration > 0 && pos > duration) {
        pos = duration;
        limited = true;
    }
    if (pos < 0) pos = 0;
    {
        std::lock_guard<std::mutex> lock(positionMutex_);
        currentPosition_ = pos;
        // A position is posted the first time, when it moves more than 10,000 µs from the last
        // one, or when it is clamped to the duration and differs from the last one.
        if (lastReported_ == INT64_MIN || std::llabs(pos - lastReported_) > 10000 ||
            (limited && pos != lastReported_)) {
            lastReported_ = pos;
            ring_.Post({TEventRing::ekPosition, psPlay, pos});
        }
    }
    // With video, psEnd is reported once per playback through EndEventSent; without video, it is
    // reported on every call while AllPlayed holds.
    if (pb->AllPlayed() && !pb->LiveCapture()) {
        if (pb->HasVideo()) {
            if (!pb->EndEventSent()) {
                pb->SetEndEventSent();
                ReportState(psEnd);
            }
        } else {
            ReportState(psEnd);
        }
    }
}

}  // namespace vexlo
