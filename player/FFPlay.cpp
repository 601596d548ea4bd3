/*
 * Implements the player's lifecycle and controls. Open builds a TPlayback, publishes it, calls the
 * file-open handler, then starts an event thread and a play thread. Stop and the destructor push a
 * quit event, and JoinThreads waits for both threads. Every control reads the playback through
 * Current() and either calls it or pushes an event to events_. Handlers are kept under
 * handlerMutex_ and copied out before each call.
 */
#include "player/FFPlay.h"

#include <algorithm>
#include <cmath>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/Text.h"
#include "player/DisplaySurface.h"

namespace vexlo {

// Yields an empty string for adDefault and any unlisted value; Open then sets no audio driver
// hint.
const char* AudioDriverName(TAudioDriver ADriver) {
    switch (ADriver) {
        case adPulseAudio:
            return "pulseaudio";
        case adPipeWire:
            return "pipewire";
        case adAlsa:
            return "alsa";
        case adDummy:
            return "dummy";
        case adDisk:
            return "disk";
        default:
            return "";
    }
}

TCustomPlayer::TCustomPlayer() = default;

// Handlers are cleared and destroying_ is set before stopping, so nothing the threads deliver
// while winding down reaches the host.
TCustomPlayer::~TCustomPlayer() {
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        destroying_ = true;
        onPosition_ = nullptr;
        onState_ = nullptr;
        onHook_ = nullptr;
        onAudioTap_ = nullptr;
    }
    Stop(true);
    JoinThreads();
}

bool TCustomPlayer::LibrariesLoaded() const { return TFFmpegLoader::Instance().Loaded(kPlayerLibraries); }

bool TCustomPlayer::LoadLibraries(const std::string& LibraryFolder) {
    auto& loader = TFFmpegLoader::Instance();
    loader.SetLibraryFolder(LibraryFolder);
    if (loader.Load(kPlayerLibraries)) return true;
    Fail(loader.LastError(), false);
    return false;
}

std::string TCustomPlayer::LastError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void TCustomPlayer::Fail(const std::string& text, bool log) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastError_ = text;
    }
    if (log) FFLogger().Log(this, llError, text);
}

// Returns a copy of the shared pointer, so the caller's playback stays alive even if playback_ is
// replaced meanwhile.
std::shared_ptr<TPlayback> TCustomPlayer::Current() const {
    std::lock_guard<std::mutex> lock(playbackMutex_);
    return playback_;
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onFileOpen_ = std::move(Handler);
}
void TCustomPlayer::SetOnHook(THookEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onHook_ = std::move(Handler);
}
void TCustomPlayer::SetOnPosition(TPositionEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onPosition_ = std::move(Handler);
}
void TCustomPlayer::SetOnState(TPlayStateEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onState_ = std::move(Handler);
}
void TCustomPlayer::SetOnAudioTap(TAudioTapEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onAudioTap_ = std::move(Handler);
}

void TCustomPlayer::SetAspectRatio(float Value) {
    // exchange returns the old value, so peRecreate is pushed only when the ratio really changed
    // and a file is open.
    if (aspectRatio_.exchange(Value) != Value && Current()) events_.Push(peRecreate);
}

void TCustomPlayer::ScreenSize(int& width, int& height) {
    width = screenWidth_;
    height = screenHeight_;
}

void TCustomPlayer::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

void TCustomPlayer::SurfaceResized(int AWidth, int AHeight) {
    // Non-positive sizes are ignored. The size is stored before peResize is pushed, so the event's
    // handling reads the new values.
    if (AWidth <= 0 || AHeight <= 0) return;
    resizeWidth_ = AWidth;
    resizeHeight_ = AHeight;
    if (Current()) events_.Push(peResize);
}

void TCustomPlayer::SurfaceExposed() {
    if (Current()) events_.Push(peExpose);
}

bool TCustomPlayer::Open(const std::string& FileName, TDisplaySurface* Surface, bool StartPaused) {
    if (!LibrariesLoaded()) {
        Fail("libav or libsdl not loaded.", true);
        return false;
    }
    Stop(true);
    JoinThreads();
    if (ff::sdl.SDL_Init(0) < 0) {
        const char* e = ff::sdl.SDL_GetError();
        Fail(Format("Could not initialize SDL with ScreenHandle(%u): %s", 0u, e ? e : ""), true);
        return false;
    }
    // SDL_Quit forgets the hint again, so that the default leaves the choice to SDL and to
    // SDL_AUDIODRIVER.
    if (const char* driver = AudioDriverName(audioDriver_); *driver)
        ff::sdl.SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    // This sets the DisableVideo property itself, which keeps that value for later files.
    if (disableDisplay_) disableVideo_ = true;
    TPlaybackSettings settings;
    settings.DisableAudio = disableAudio_;
    settings.DisableVideo = disableVideo_;
    settings.DisableDisplay = disableDisplay_;
    settings.FrameWidth = frameWidth_;
    settings.FrameHeight = frameHeight_;
    // Entries and events left from the previous file are dropped, and the position goes back to
    // none (-1) with nothing reported yet (INT64_MIN).
    ring_.Clear();
    events_.Clear();
    {
        std::lock_guard<std::mutex> lock(positionMutex_);
        lastReported_ = INT64_MIN;
        currentPosition_ = -1;
    }
    surface_ = Surface;
    auto playback = std::make_shared<TPlayback>(host_, FileName, settings);
    std::string error;
    if (!playback->Open(StartPaused, error)) {
        playback.reset();
        ff::sdl.SDL_Quit();
        // Only these two errors are logged; the others are only stored for LastError.
        const bool logged = error == "av_mallocz() failed." || error == "SDL_CreateThread() failed.";
        Fail(error, logged);
        surface_ = nullptr;
        return false;
    }
    {
        // The playback is published only after it opened, so Current() never returns one that
        // failed.
        std::lock_guard<std::mutex> lock(playbackMutex_);
        playback_ = playback;
    }
    fileName_ = FileName;
    probe_.AttachContext(playback->Context());

    int screenW = screenWidth_, screenH = screenHeight_;
    TFileOpenEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler = onFileOpen_;
    }
    if (handler) {
        // An image sequence reports a duration of 0, and a file without video reports a picture
        // size of -1 x -1.
        const int64_t duration = playback->ImageSequence() ? 0 : playback->Duration();
        const int fw = playback->HasVideo() ? playback->DecodedWidth() : -1;
        const int fh = playback->HasVideo() ? playback->DecodedHeight() : -1;
        auto call = [&] { handler(this, duration, fw, fh, screenW, screenH); };
        if (inMainThread_)
            MainThread::Instance().Call(call);
        else
            call();
    }
    // When either screen dimension is still zero or negative, the surface's size is taken and
    // becomes the screen size.
    if (Surface && (screenW <= 0 || screenH <= 0)) Surface->GetSize(screenW, screenH);
    screenWidth_ = screenW;
    screenHeight_ = screenH;

    // Both signals are reset before their threads start, so JoinThreads waits for these threads
    // rather than finding the previous run's set signals.
    playEnded_.Reset();
    eventEnded_.Reset();
    eventThread_ = std::thread([this] { EventThread(); });
    playThread_ = std::thread([this] { PlayThread(); });
    return true;
}

void TCustomPlayer::Pause() {
    auto pb = Current();
    // TogglePause flips the state, so this check keeps Pause from resuming; Resume checks the
    // opposite way.
    if (!pb || pb->Paused()) return;
    pb->TogglePause();
    ReportState(psPause);
}

void TCustomPlayer::Resume() {
    auto pb = Current();
    if (!pb || !pb->Paused()) return;
    pb->TogglePause();
    ReportState(psResume);
}

void TCustomPlayer::Stop(bool WaitForEnd) {
    auto pb = Current();
    // Without an open file, only the optional join happens. pb.reset drops only this local
    // reference; playback_ is not cleared here.
    if (pb) {
        probe_.Close();
        if (pb->Paused()) pb->TogglePause();
        pb.reset();
        events_.Push(peQuit);
    }
    if (WaitForEnd) JoinThreads();
}

void TCustomPlayer::JoinThreads() {
    if (playThread_.joinable()) {
        // The quit event is posted again now and then, in case the play thread consumed the
        // first one while it was still starting.
        while (!WaitPumping([this] { return playEnded_.IsSet(); }, 100))
            if (Current()) events_.Push(peQuit);
        playThread_.join();
    }
    if (eventThread_.joinable()) {
        WaitPumping([this] { return eventEnded_.IsSet(); }, -1);
        eventThread_.join();
    }
}

void TCustomPlayer::Seek(int64_t PTS, uint8_t SeekFlags, bool WaitForSeek, TSeekMode Mode) {
    auto pb = Current();
    if (!pb) return;
    // Only the low four flag bits are kept. A byte seek passes PTS on as a byte offset, with no
    // clamping and no start time added.
    int flags = SeekFlags & 15;
    if (flags & AVSEEK_FLAG_BYTE) {
        pb->RequestSeek(PTS, 0, flags, WaitForSeek);
        return;
    }
    const int64_t duration = pb->Duration();
    // A duration of 10 000 000 µs turns a PTS of 12 000 000 into 10 000 000; a negative duration
    // leaves PTS as is.
    if (duration >= 0 && PTS > duration) PTS = duration;
    const bool exact = Mode == smExact;
    // Decoding forward starts at a key picture at or before the target; any-frame and
    // frame-number seeks would start on a picture that cannot be decoded alone.
    if (exact) flags = AVSEEK_FLAG_BACKWARD;
    pb->RequestSeek(PTS + pb->StartTime(), PTS <= 0 ? 1 : 0, flags, WaitForSeek, exact);
}

void TCustomPlayer::SeekBy(double Seconds, uint8_t SeekFlags, bool WaitForSeek, TSeekMode Mode) {
    auto pb = Current();
    if (!pb) return;
    int flags = SeekFlags & 15;
    if (flags & AVSEEK_FLAG_BYTE) {
        // The byte distance is Seconds times the bit rate divided by 8, or 180000 bytes per second
        // without a bit rate. For example, 2 s at 800 000 bit/s gives 200 000 bytes.
        int64_t pos = pb->BytePosition();
        if (pos < 0 && pb->Context()->pb) pos = pb->Context()->pb->pos;
        const int64_t bitRate = pb->Context()->bit_rate;
        const double distance = bitRate > 0 ? Seconds * bitRate / 8.0 : Seconds * 180000.0;
        pb->RequestSeek(pos + std::llround(distance), 0, flags, WaitForSeek);
        return;
    }
    // While paused the sound is not decoded, so after a seek its clock still tells where
    // playing stopped; the shown picture tells where the user is.
    const double from = pb->Paused() && pb->HasVideo() ? pb->VideoClock() : pb->MasterClock();
    // The target is in µs: from 3.5 s with Seconds -1.0 it is 2 500 000.
    int64_t target = std::llround((from + Seconds) * 1000000.0);
    const bool exact = Mode == smExact;
    // Only exact seeks are clamped, between StartTime and StartTime plus a known duration.
    if (exact) {
        flags = AVSEEK_FLAG_BACKWARD;
        const int64_t duration = pb->Duration();
        target = std::max(target, pb->StartTime());
        if (duration >= 0) target = std::min(target, pb->StartTime() + duration);
    }
    pb->RequestSeek(target, std::llround(Seconds * 1000000.0), flags, WaitForSeek, exact);
}

void TCustomPlayer::StepForward() {
    if (auto pb = Current()) pb->RequestStep();
}

void TCustomPlayer::StepBack(bool WaitForSeek) {
    auto pb = Current();
    if (!pb || !pb->Paused() || !pb->HasVideo()) return;
    // Shown at 2.04 s with start 0 and frames of 0.04 s, the target is 2 000 000 µs; it never goes
    // below 0.
    const int64_t shown = std::llround(pb->ShownVideoPts() * 1000000.0) - pb->StartTime();
    const int64_t previous = shown - std::llround(pb->FrameDuration() * 1000000.0);
    Seek(std::max<int64_t>(previous, 0), AVSEEK_FLAG_BACKWARD, WaitForSeek, smExact);
}

void TCustomPlayer::RefreshPaused() {
    if (Current()) events_.Push(peRehook);
}

TBitmap* TCustomPlayer::CurrentFrame() {
    auto pb = Current();
    // The PTS is reset first, so every path without a converted picture leaves it at -1.
    currentFramePts_ = -1;
    if (!pb || !pb->HasVideo()) {
        currentFrame_.Reset();
        return &currentFrame_.Bitmap();
    }
    ff::FramePtr frame;
    int64_t pts = -1;
    // With no picture shown or queued, a zero-filled bitmap of the decoded size is returned.
    if (!pb->ShownPicture(frame, pts) && !pb->HeadPicture(frame, pts)) {
        TBitmap& b = currentFrame_.Bitmap();
        b.SetSize(pb->DecodedWidth(), pb->DecodedHeight());
        std::fill(b.Bits(), b.Bits() + b.ByteSize(), uint8_t{0});
        return &b;
    }
    if (!currentFrame_.Convert(frame->data, frame->linesize, frame->format, frame->width, frame->height)) {
        currentFrame_.Reset();
        return &currentFrame_.Bitmap();
    }
    currentFramePts_ = pts;
    return &currentFrame_.Bitmap();
}

bool TCustomPlayer::HookActive() {
    if (!hook_) return false;
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return static_cast<bool>(onHook_);
}

void TCustomPlayer::CallHook(TBitmap* bitmap, int64_t pts) {
    THookEvent handler;
    {
        // The handler is copied under the lock and called outside it, so a handler that sets a
        // handler does not block on handlerMutex_.
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler = onHook_;
    }
    if (handler && !destroying_) handler(this, bitmap, pts);
}

void TCustomPlayer::AudioTap(const int16_t* samples, int frames, int channels) {
    TAudioTapEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        // Returns at once without a tap handler; each block is stamped with WallClockUs at the
        // moment of the call.
        if (!onAudioTap_) return;
        handler = onAudioTap_;
    }
    handler(samples, frames, channels, WallClockUs());
}

}  // namespace vexlo
