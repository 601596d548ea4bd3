#pragma once
// TCustomPlayer / TFFPlayer: the preview player. Plays one file at a time: pictures to a
// display surface of the host, sound through SDL. Reports its state and position through
// OnState and OnPosition (delivered by its event thread, on the main thread unless told
// otherwise) and hands every picture to OnHook (on its video decoding thread) before it is
// shown. Only one player in the process may have a file open at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/FrameBitmap.h"
#include "player/EventRing.h"
#include "player/PlayEvents.h"
#include "player/Playback.h"
#include "player/PlayerTypes.h"
#include "player/Signal.h"
#include "probe/AVProbe.h"

namespace vexlo {

class TDisplaySurface;

class TCustomPlayer {
public:
    TCustomPlayer();
    // Delivers nothing more, stops and waits for every thread of the player.
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    // True when the media libraries and SDL are loaded.
    bool LibrariesLoaded() const;
    // Loads them, from LibraryFolder first; false with LastError.
    bool LoadLibraries(const std::string& LibraryFolder);
    // Opens and starts playing a file (UTF-8 name) on the surface (none: pictures are
    // decoded and timed but not drawn); stops whatever played before. False with LastError.
    bool Open(const std::string& FileName, TDisplaySurface* Surface, bool StartPaused);
    void Pause();
    void Resume();
    void Stop(bool WaitForEnd);
    // PTS: µs from the file's start (bytes with the byte flag 2); SeekFlags: the library's
    // seek flags, low four bits. An exact seek finds its own key picture, so it uses only the
    // byte flag (byte seeks are never exact); the position then reads the shown picture's time.
    void Seek(int64_t PTS, uint8_t SeekFlags, bool WaitForSeek, TSeekMode Mode = smExact);
    void SeekBy(double Seconds, uint8_t SeekFlags, bool WaitForSeek, TSeekMode Mode = smExact);
    // While paused: the picture after the shown one, decoded on from where the decoder is.
    void StepForward();
    // While paused: the picture before the shown one (an exact seek one picture back).
    void StepBack(bool WaitForSeek = false);
    // Runs the hook again on the shown picture as it was decoded and shows the result: what
    // the hook draws changed while paused. No decoding, no seek; the position stays.
    void RefreshPaused();
    // The shown picture (else the next one) at decoded size, 24-bit; 0 x 0 without a file
    // with video. Belongs to the player and is reused by the next call. Main thread only.
    TBitmap* CurrentFrame();
    // The time of CurrentFrame's picture in µs from the file's start; -1 without one.
    int64_t CurrentFramePTS() const { return currentFramePts_; }

    // The host's surface changed size, or needs drawing again.
    void SurfaceResized(int AWidth, int AHeight);
    void SurfaceExposed();

    int64_t CurrentPosition() const { return currentPosition_; }
    TPlayState State() const { return state_; }
    std::string LastError() const;
    TAVProbe& Probe() { return probe_; }

protected:
    float AspectRatio() const { return aspectRatio_; }
    void SetAspectRatio(float Value);
    TAudioDriver AudioDriver() const { return audioDriver_; }
    void SetAudioDriver(TAudioDriver Value) { audioDriver_ = Value; }
    int AudioVolume() const { return audioVolume_; }
    void SetAudioVolume(int Value) { audioVolume_ = Value < 0 ? 0 : Value > 128 ? 128 : Value; }
    bool DisableAudio() const { return disableAudio_; }
    void SetDisableAudio(bool Value) { disableAudio_ = Value; }
    bool DisableVideo() const { return disableVideo_; }
    void SetDisableVideo(bool Value) { disableVideo_ = Value; }
    bool DisableDisplay() const { return disableDisplay_; }
    void SetDisableDisplay(bool Value) { disableDisplay_ = Value; }
    bool Mute() const { return mute_; }
    void SetMute(bool Value) { mute_ = Value; }
    int FrameWidth() const { return frameWidth_; }
    void SetFrameWidth(int Value) { frameWidth_ = Value; }
    int FrameHeight() const { return frameHeight_; }
    void SetFrameHeight(int Value) { frameHeight_ = Value; }
    bool Hook() const { return hook_; }
    void SetHook(bool Value) { hook_ = Value; }
    int ScreenWidth() const { return screenWidth_; }
    void SetScreenWidth(int Value) { screenWidth_ = Value; }
    int ScreenHeight() const { return screenHeight_; }
    void SetScreenHeight(int Value) { screenHeight_ = Value; }
    bool TriggerEventInMainThread() const { return inMainThread_; }
    void SetTriggerEventInMainThread(bool Value) { inMainThread_ = Value; }
    static const char* Version() { return "2.3"; }
    const std::string& About() const { return about_; }
    void SetAbout(const std::string& Value) { about_ = Value; }
    void SetOnFileOpen(TFileOpenEvent Handler);
    void SetOnHook(THookEvent Handler);
    void SetOnPosition(TPositionEvent Handler);
    void SetOnState(TPlayStateEvent Handler);
    // For measurements: sees every block of sound handed to SDL, on SDL's audio thread.
    void SetOnAudioTap(TAudioTapEvent Handler);

private:
    // What the pipeline asks of the player (through host_).
    TDisplaySurface* Surface() { return surface_; }
    float AspectRatioValue() { return aspectRatio_; }
    int AudioVolumeValue() { return audioVolume_; }
    bool MuteValue() { return mute_; }
    void ScreenSize(int& width, int& height);
    void SetScreenSize(int width, int height);
    bool HookActive();
    void CallHook(TBitmap* bitmap, int64_t pts);
    void UpdatePosition();
    void ReportState(TPlayState state);
    void PushEvent(TPlayEvent e) { events_.Push(e); }
    void AudioTap(const int16_t* samples, int frames, int channels);
    const void* Sender() { return this; }

    // The pipeline's view of the player. A member rather than a base class, so that the
    // player's destructor, which waits for the pipeline's threads, never rewrites a vtable
    // pointer those threads are calling through.
    class THost : public TPlaybackHost {
    public:
        explicit THost(TCustomPlayer& p) : p_(p) {}
        TDisplaySurface* Surface() override { return p_.Surface(); }
        float AspectRatioValue() override { return p_.AspectRatioValue(); }
        int AudioVolumeValue() override { return p_.AudioVolumeValue(); }
        bool MuteValue() override { return p_.MuteValue(); }
        void ScreenSize(int& w, int& h) override { p_.ScreenSize(w, h); }
        void SetScreenSize(int w, int h) override { p_.SetScreenSize(w, h); }
        bool HookActive() override { return p_.HookActive(); }
        void CallHook(TBitmap* b, int64_t pts) override { p_.CallHook(b, pts); }
        void UpdatePosition() override { p_.UpdatePosition(); }
        void ReportState(TPlayState s) override { p_.ReportState(s); }
        void PushEvent(TPlayEvent e) override { p_.PushEvent(e); }
        void AudioTap(const int16_t* s, int f, int c) override { p_.AudioTap(s, f, c); }
        const void* Sender() override { return &p_; }

    private:
        TCustomPlayer& p_;
    };
    THost host_{*this};

    std::shared_ptr<TPlayback> Current() const;
    void PlayThread();
    void EventThread();
    // Closes the open file from the play thread.
    void Teardown();
    // Waits for ended play and event threads and joins them.
    void JoinThreads();
    void Fail(const std::string& text, bool log);

    // Properties.
    std::atomic<float> aspectRatio_{0};
    std::atomic<TAudioDriver> audioDriver_{adDefault};
    std::atomic<int> audioVolume_{128};
    std::atomic<bool> disableAudio_{false}, disableVideo_{false}, disableDisplay_{false};
    std::atomic<bool> mute_{false}, hook_{false}, inMainThread_{true};
    std::atomic<int> frameWidth_{0}, frameHeight_{0};
    std::atomic<int> screenWidth_{0}, screenHeight_{0};
    std::atomic<int> resizeWidth_{0}, resizeHeight_{0};
    std::string about_;

    mutable std::mutex handlerMutex_;
    TFileOpenEvent onFileOpen_;
    THookEvent onHook_;
    TPositionEvent onPosition_;
    TPlayStateEvent onState_;
    TAudioTapEvent onAudioTap_;
    std::atomic<bool> destroying_{false};

    mutable std::mutex playbackMutex_;
    std::shared_ptr<TPlayback> playback_;
    TDisplaySurface* surface_ = nullptr;
    std::string fileName_;

    std::thread playThread_, eventThread_;
    TSignal playEnded_{true};
    TSignal eventEnded_{true};
    TPlayEvents events_;
    TEventRing ring_;

    std::mutex positionMutex_;
    std::atomic<int64_t> currentPosition_{-1};
    int64_t lastReported_ = INT64_MIN;
    std::atomic<TPlayState> state_{psStop};

    mutable std::mutex errorMutex_;
    std::string lastError_;

    TAVProbe probe_;
    TFrameBitmap currentFrame_;
    std::atomic<int64_t> currentFramePts_{-1};
};

// The player as the windows use it: every property published.
class TFFPlayer : public TCustomPlayer {
public:
    using TCustomPlayer::About;
    using TCustomPlayer::AspectRatio;
    using TCustomPlayer::AudioDriver;
    using TCustomPlayer::AudioVolume;
    using TCustomPlayer::DisableAudio;
    using TCustomPlayer::DisableDisplay;
    using TCustomPlayer::DisableVideo;
    using TCustomPlayer::FrameHeight;
    using TCustomPlayer::FrameWidth;
    using TCustomPlayer::Hook;
    using TCustomPlayer::Mute;
    using TCustomPlayer::ScreenHeight;
    using TCustomPlayer::ScreenWidth;
    using TCustomPlayer::SetAbout;
    using TCustomPlayer::SetAspectRatio;
    using TCustomPlayer::SetAudioDriver;
    using TCustomPlayer::SetAudioVolume;
    using TCustomPlayer::SetDisableAudio;
    using TCustomPlayer::SetDisableDisplay;
    using TCustomPlayer::SetDisableVideo;
    using TCustomPlayer::SetFrameHeight;
    using TCustomPlayer::SetFrameWidth;
    using TCustomPlayer::SetHook;
    using TCustomPlayer::SetMute;
    using TCustomPlayer::SetOnAudioTap;
    using TCustomPlayer::SetOnFileOpen;
    using TCustomPlayer::SetOnHook;
    using TCustomPlayer::SetOnPosition;
    using TCustomPlayer::SetOnState;
    using TCustomPlayer::SetScreenHeight;
    using TCustomPlayer::SetScreenWidth;
    using TCustomPlayer::SetTriggerEventInMainThread;
    using TCustomPlayer::TriggerEventInMainThread;
    using TCustomPlayer::Version;
};

}  // namespace vexlo
