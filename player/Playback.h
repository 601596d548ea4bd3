#pragma once
// The playback of one open file: its state record and the pipeline that runs on it. The read
// thread demultiplexes into three packet queues; the video thread decodes, filters to planar
// YUV 4:2:0, runs the hook and converts each picture for the surface into a three-slot picture
// queue; the subtitle thread decodes bitmap subtitles; SDL's audio thread decodes and plays the
// sound. The play thread (owned by the player) shows each picture when it is due against the
// sound's clock, on refresh events timed to that moment.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/FFmpegPtr.h"
#include "media/FrameBitmap.h"
#include "player/AudioClock.h"
#include "player/PacketQueue.h"
#include "player/PicturePacer.h"
#include "player/PlayEvents.h"
#include "player/PlayerTypes.h"
#include "player/Signal.h"
#include "player/SurfaceBuffer.h"

namespace vexlo {

class TDisplaySurface;

// What the pipeline needs from the component that owns it.
class TPlaybackHost {
public:
    virtual ~TPlaybackHost() = default;
    virtual TDisplaySurface* Surface() = 0;
    virtual float AspectRatioValue() = 0;
    virtual int AudioVolumeValue() = 0;
    virtual bool MuteValue() = 0;
    // The screen size the surface should have (0 x 0: none chosen).
    virtual void ScreenSize(int& width, int& height) = 0;
    virtual void SetScreenSize(int width, int height) = 0;
    // True when OnHook is to be called for every picture.
    virtual bool HookActive() = 0;
    // Calls OnHook; exceptions are the caller's to catch.
    virtual void CallHook(TBitmap* bitmap, int64_t pts) = 0;
    virtual void UpdatePosition() = 0;
    virtual void ReportState(TPlayState state) = 0;
    virtual void PushEvent(TPlayEvent e) = 0;
    virtual void AudioTap(const int16_t* samples, int frames, int channels) = 0;
    // The player as the sender of log lines.
    virtual const void* Sender() = 0;
};

struct TPlaybackSettings {
    bool DisableAudio = false;
    bool DisableVideo = false;
    bool DisableDisplay = false;
    int FrameWidth = 0, FrameHeight = 0;
};

struct TPictureSlot {
    double Pts = 0;  // seconds
    int64_t Pos = -1;
    ff::FramePtr Frame;         // the planar YUV 4:2:0 picture as shown, at decoded size
    ff::FramePtr Source;        // the same before the hook and subtitles drew on it
    int Width = 0, Height = 0;  // even
    bool Allocated = false;
    AVRational SampleAspect{0, 1};
    TSurfaceBuffer Rgb;  // the picture converted for the surface
    TDisplayRect Rect;
    int SurfaceWidth = 0, SurfaceHeight = 0;
};

struct TSubPicture {
    double Pts = 0;
    AVSubtitle Sub{};
    bool Used = false;
    // Palettes turned into Y, U, V, A per rectangle.
    std::vector<std::vector<uint32_t>> Yuva;
};

class TPlayback {
public:
    TPlayback(TPlaybackHost& host, const std::string& fileName, const TPlaybackSettings& settings);
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // Starts the read thread and waits (serving the main thread) until the file is open or
    // has failed; false with error set. On success the refresh thread runs too.
    bool Open(bool startPaused, std::string& error);
    // Ends every thread of the file and frees what it holds.
    void Close();

    void TogglePause();
    bool Paused() const { return paused_; }
    // target µs (or bytes), relative hint µs, flags of the library's seek. Exact: pictures
    // and sound before the target are decoded but neither shown nor heard.
    void RequestSeek(int64_t target, int64_t rel, int flags, bool wait, bool exact = false);
    bool SeekPending() const { return seekReq_; }
    // While paused: decode and show one more picture.
    void RequestStep();
    // The nominal time between two pictures (seconds).
    double FrameDuration() const { return frameDuration_; }

    // Play-thread side.
    void Refresh(bool redisplay);
    void AllocatePicture();
    void OpenSurface(bool force);
    void Display();
    void Resize(int width, int height);
    // Rebuilds the shown and the queued pictures from their decoded pictures with the hook
    // as it draws now, and shows the shown one again.
    void Rehook();

    // Clocks in seconds.
    double AudioClock() const;
    double VideoClock() const;
    double MasterClock() const;
    // Sound plays, so that its clock leads (not silent, not waiting for a picture).
    bool SoundClockRuns() const;
    // The video clock minus the sound's now; NAN while no sound plays to follow.
    double SyncDiff() const;
    // The time of the picture shown last (seconds).
    double ShownVideoPts() const { return videoCurrentPts_; }

    // Facts of the open file.
    AVFormatContext* Context() const { return format_.get(); }
    bool HasVideo() const { return videoIndex_ >= 0; }
    bool HasAudio() const { return audioIndex_ >= 0; }
    // The only picture is a cover (an attached picture) shown beside the sound: the sound's
    // clock gives the position.
    bool CoverBesideSound() const { return coverPicture_ && audioIndex_ >= 0; }
    int64_t StartTime() const { return startTime_; }
    int64_t Duration() const { return duration_; }
    int64_t AudioStartTime() const { return audioStartTime_; }
    bool ImageSequence() const { return imageSequence_; }
    bool LiveCapture() const { return liveCapture_; }
    bool AllPlayed() const { return allPlayed_; }
    bool EndEventSent() const { return endEventSent_; }
    void SetEndEventSent() { endEventSent_ = true; }
    bool InReadCall() const { return inReadCall_; }
    int64_t BytePosition() const { return videoCurrentPos_; }
    int DecodedWidth() const;
    int DecodedHeight() const;
    bool Aborted() const { return abortRequest_; }
    TSignal& PictureAfterSeek() { return pictureAfterSeek_; }
    TSignal& SeekDone() { return seekDone_; }

    // The last picture shown (planar YUV 4:2:0) with its time in µs from the file's start;
    // false when none was shown.
    bool ShownPicture(ff::FramePtr& frame, int64_t& pts);
    // The picture to show next, as CurrentFrame's fall-back before the first one is shown.
    bool HeadPicture(ff::FramePtr& frame, int64_t& pts);

    // Refresh posting (refresh thread) and its acknowledgement (play thread).
    bool refreshPending() const { return refreshPending_; }
    void ClearRefreshPending() { refreshPending_ = false; }

private:
    // Read thread (ReadThread.cpp).
    void ReadThread();
    void ReadLoop();
    void DoSeek();
    bool QueuesFull() const;
    bool StreamOpen(int index);
    void StreamClose(int index);
    void RefreshThread();

    // Video (VideoDecoder.cpp).
    void VideoThread();
    // 1 with a picture, 0 without, 2 at the end of the stream once drained, -1 to stop.
    int GetVideoFrame(AVFrame* frame);
    // A decoded picture already later than its display time against the sound.
    bool BehindSound(const AVFrame* frame);
    // Passes a filtered picture on to the queue; false to stop.
    bool EmitPicture(AVFrame* frame, const AVRational& tb, int64_t pos);
    void FallBackToKeyPicture();
    bool ConfigureGraph(const AVFrame* frame);
    int OutputPicture(AVFrame* frame, double pts, bool known, int64_t pos);
    int QueuePicture(AVFrame* frame, double pts, int64_t pos);
    void RunHook(AVFrame* frame, double pts);
    // The picture as shown: the hook and due subtitles drawn on a copy of the decoded one.
    ff::FramePtr DrawOnPicture(AVFrame* source, double pts);
    void FlushPictures();
    void ConvertForSurface(TPictureSlot& slot, ff::SwsPtr& sws);

    // Subtitles (SubtitleDecoder.cpp).
    void SubtitleThread();
    void BlendDueSubtitle(AVFrame* frame, double pts);
    void FreeSubPictures();

    // Sound (AudioOutput.cpp).
    bool OpenAudio(AVCodecContext* ctx);
    void CloseAudio();
    static void AudioCallback(void* opaque, uint8_t* stream, int len);
    void FillAudio(uint8_t* stream, int len);
    int DecodeAudio();
    // True while the sound waits for the first picture of a start or a seek.
    bool AwaitingPicture();
    // A converter of the frame's sound to the device's; none when the library has none.
    SwrContext* MakeResampler(const AVFrame* frame);

    // Display (Display.cpp, Waveform.cpp).
    void ShowSlot(TPictureSlot& slot);
    void DrawWaveform();

    TPlaybackHost& host_;
    std::string fileName_;
    TPlaybackSettings settings_;
    const void* sender_;

    ff::InputFormatPtr format_;
    // Set by the read thread while it opens the streams; the decoding threads of streams
    // opened earlier read them meanwhile.
    std::atomic<int> audioIndex_{-1}, videoIndex_{-1}, subtitleIndex_{-1};
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    int rotation_ = 0;           // degrees clockwise the pictures are turned to be upright
    bool coverPicture_ = false;  // the video stream is an attached picture
    AVStream* subtitleStream_ = nullptr;
    ff::CodecContextPtr audioCodec_, videoCodec_, subtitleCodec_;
    int64_t startTime_ = 0;
    int64_t duration_ = -1;
    int64_t audioStartTime_ = -1;
    bool imageSequence_ = false, liveCapture_ = false;

    std::thread readThread_, refreshThread_, videoThread_, subtitleThread_;
    TPacketQueue audioq_, videoq_, subtitleq_;

    std::atomic<bool> abortRequest_{false};
    std::atomic<bool> paused_{false};
    bool lastPaused_ = false;
    std::atomic<int> readPauseReturn_{0};
    std::atomic<bool> seekReq_{false};
    std::atomic<int64_t> seekPos_{0}, seekRel_{0};
    std::atomic<int> seekFlags_{0};
    std::atomic<bool> refreshPending_{false};
    std::atomic<bool> skipUntilFlush_{false}, flushSeen_{false}, seekWhilePaused_{false};
    std::atomic<int> stepCount_{0};
    std::atomic<bool> endReported_{false}, eof_{false}, allPlayed_{false}, endEventSent_{false};
    std::atomic<bool> inReadCall_{false};
    std::atomic<int> openStatus_{0};
    std::string openError_;  // written by the read thread before openStatus_ becomes -1
    std::atomic<bool> videoDrained_{false};
    // The decoder is drained and no picture held back before a seek's target is left to show.
    std::atomic<bool> videoAllOut_{false};

    // A seek that brings no picture (the stream has no key picture after the target, or none
    // within a few seconds of it) falls back to the last key picture read before the target;
    // what lies between is decoded but neither shown nor heard.
    std::mutex keyMutex_;
    std::map<double, int64_t> keyPictures_;  // stream time (s) -> byte position, as read
    std::mutex seekMutex_;                   // between the user's seeks and the fall-back's
    uint64_t seekSerial_ = 0;                // under seekMutex_: one more per request
    std::atomic<double> seekTarget_{NAN};    // of the last timestamp seek, stream seconds
    std::atomic<bool> fallbackSeek_{false};  // the pending seek is the fall-back's
    std::atomic<bool> seekExact_{false};     // the pending seek shows the picture at its target
    // After an exact seek the sound waits for the first picture, so that both start together.
    std::atomic<bool> audioAwaitsPicture_{false};
    std::atomic<bool> stepRequest_{false};  // paused: one more picture wanted
    std::atomic<double> videoDropBefore_{NAN}, audioDropBefore_{NAN};
    bool awaitingPicture_ = false, fellBack_ = false;  // video thread, since the last flush
    double videoDrop_ = NAN;                           // video thread
    ff::FramePtr heldPicture_;                         // video thread: the last one dropped
    double audioDrop_ = NAN;                           // audio thread

    TSignal seekDone_{true};
    TSignal pictureAfterSeek_{true};

    // Display size (play thread; read by the video thread under pictMutex_).
    int displayWidth_ = 0, displayHeight_ = 0;
    bool surfaceOpen_ = false;

    // Picture queue: deep enough that a picture that takes longer to decode than its
    // display time (a key picture, a busy moment) still finds the next ones waiting.
    static constexpr int kPictures = 3;
    TPictureSlot pictq_[kPictures];
    int pictqRead_ = 0, pictqWrite_ = 0, pictqSize_ = 0;
    std::mutex pictMutex_;
    std::condition_variable pictCond_;

    // Subpicture queue.
    static constexpr int kSubPictures = 4;
    TSubPicture subpq_[kSubPictures];
    int subpqRead_ = 0, subpqWrite_ = 0, subpqSize_ = 0;
    std::mutex subpMutex_;
    std::condition_variable subpCond_;

    // Clocks.
    TAudioClock audioClockNow_;  // the sound heard now
    double audioClock_ = 0;      // audio thread: the end of the decoded sound
    double videoClock_ = 0;      // video thread
    TPicturePacer pacer_;        // under pictMutex_
    std::atomic<double> videoCurrentPts_{0}, videoCurrentPtsDrift_{0};
    std::atomic<int64_t> videoCurrentPos_{-1};
    double frameDuration_ = 0.04;
    // The wall clock (s) at which the play thread next has a picture due; +inf: none known.
    std::atomic<double> refreshDue_{INFINITY};
    // Pictures dropped late at display, and behind the sound when decoded.
    std::atomic<int> droppedLate_{0}, droppedEarly_{0};

    // Video decoding (video thread).
    ff::FilterGraphPtr graph_;
    AVFilterContext* bufferSrc_ = nullptr;
    AVFilterContext* bufferSink_ = nullptr;
    int graphW_ = -1, graphH_ = -1, graphFormat_ = -1;
    AVRational graphSar_{0, 1};
    ff::SwsPtr videoSws_, displaySws_;
    std::mutex hookMutex_;  // the video thread and a rehook on the play thread
    std::unique_ptr<TFrameBitmap> hookBitmap_;

    // Shown picture (play thread writes, anyone reads).
    std::mutex shownMutex_;
    ff::FramePtr shownFrame_;
    ff::FramePtr shownSource_;  // shownFrame_ before the hook
    int64_t shownPts_ = -1;

    // Sound.
    uint32_t audioDevice_ = 0;
    bool audioSubsystem_ = false;
    int audioRate_ = 0, audioChannels_ = 0, audioHwBufSize_ = 0;
    double audioLatency_ = 0;  // from hand-over to hearing, seconds
    double awaitSince_ = NAN;  // audio thread: when the sound began waiting for a picture
    ff::SwrPtr swr_;
    int swrFormat_ = -1, swrRate_ = -1;
    AVChannelLayout swrLayout_{};
    bool convertFailed_ = false;  // said once
    std::vector<uint8_t> audioBuf_;
    int audioBufSize_ = 0, audioBufIndex_ = 0;
    ff::FramePtr audioFrame_;
    bool audioNeedsPacket_ = true;
    std::atomic<int> audioUnplayed_{0};
    std::atomic<bool> audioSilent_{false};  // the callback found no sound left to decode
    std::atomic<int64_t> lastCallbackTime_{0};

    // Waveform.
    std::atomic<int> showMode_{0};
    static constexpr int kSampleRing = 131072;
    std::mutex sampleMutex_;
    std::vector<int16_t> sampleRing_;
    int sampleIndex_ = 0;
    int lastWaveStart_ = 0;
    TSurfaceBuffer waveBuffer_;

    friend class TPlaybackAccess;
};

// Wall clock in seconds (steady).
double WallClock();
int64_t WallClockUs();

}  // namespace vexlo
