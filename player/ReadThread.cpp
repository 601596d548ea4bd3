// Opening the file, the read thread, seeking and pausing.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "media/FFmpegLoader.h"
#include "media/MediaUrl.h"
#include "media/FFmpegLogger.h"
#include "platform/Text.h"
#include "player/DisplaySurface.h"
#include "player/Playback.h"

namespace vexlo {
namespace {

constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int64_t kAudioQueueEnough = 327680;
constexpr int kPacketsEnough = 5;
// The refresh thread's shortest sleep, while the play thread has yet to take a refresh due now.
constexpr double kMinRefreshWait = 0.0005;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int InterruptCallback(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

}  // namespace

TPlayback::TPlayback(TPlaybackHost& host, const std::string& fileName, const TPlaybackSettings& settings)
    : host_(host), fileName_(fileName), settings_(settings), sender_(host.Sender()) {
    sampleRing_.assign(kSampleRing, 0);
}

TPlayback::~TPlayback() { Close(); }

bool TPlayback::Open(bool startPaused, std::string& error) {
    if (startPaused) {
        paused_ = true;
        stepCount_ = 1;
    }
    try {
        readThread_ = std::thread([this] { ReadThread(); });
    } catch (const std::system_error&) {
        error = "SDL_CreateThread() failed.";
        return false;
    }
    WaitPumping([this] { return openStatus_ != 0; }, -1);
    if (openStatus_ != 1) {
        WaitPumping([this] { return openStatus_ == -2; }, -1);
        error = openError_;
        abortRequest_ = true;
        if (readThread_.joinable()) readThread_.join();
        return false;
    }
    if (videoIndex_ < 0 && !settings_.DisableDisplay) showMode_ = 1;
    refreshThread_ = std::thread([this] { RefreshThread(); });
    return true;
}

void TPlayback::Close() {
    if (videoIndex_ >= 0 && !abortRequest_)
        FFLogger().LogF(sender_, llVerbose, "pictures dropped: %d late when due, %d behind the sound when decoded",
                        droppedLate_.load(), droppedEarly_.load());
    abortRequest_ = true;
    {
        // Wakes a video thread waiting for a slot or for its allocation.
        std::lock_guard<std::mutex> lock(pictMutex_);
    }
    pictCond_.notify_all();
    if (refreshThread_.joinable()) refreshThread_.join();
    if (readThread_.joinable()) readThread_.join();
    for (auto& slot : pictq_) {
        slot.Frame.reset();
        slot.Source.reset();
    }
    FreeSubPictures();
    std::lock_guard<std::mutex> lock(shownMutex_);
    shownFrame_.reset();
    shownSource_.reset();
}

void TPlayback::RefreshThread() {
    while (!abortRequest_) {
        if (!refreshPending_.exchange(true)) host_.PushEvent(peRefresh);
        // Woken when the next picture is due rather than on the next tick of a fixed poll: a
        // tick's granularity showed pictures up to a tick late. The poll remains for pictures
        // queued meanwhile and for the waveform.
        const double poll = HasAudio() && showMode_ == 1 ? 0.02 : 0.005;
        const double wait = std::clamp(refreshDue_ - WallClock(), kMinRefreshWait, poll);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

bool TPlayback::QueuesFull() const {
    if (audioq_.Size() + videoq_.Size() + subtitleq_.Size() > kMaxQueueBytes) return true;
    return (audioq_.Size() > kAudioQueueEnough || audioIndex_ < 0) &&
           (videoq_.Count() > kPacketsEnough || videoIndex_ < 0 || coverPicture_) &&
           (subtitleq_.Count() > kPacketsEnough || subtitleIndex_ < 0);
}

void TPlayback::ReadThread() {
    bool failedBeforeLoop = true;
    AVFormatContext* ic = ff::avformat.avformat_alloc_context();
    if (!ic) {
        openError_ = "av_mallocz() failed.";
    } else {
        ic->interrupt_callback.callback = &InterruptCallback;
        ic->interrupt_callback.opaque = &abortRequest_;
        ff::Dictionary options;
        if (settings_.FrameWidth > 0 && settings_.FrameHeight > 0)
            options.Set("video_size", Format("%dx%d", settings_.FrameWidth, settings_.FrameHeight).c_str());
        // A local name with a colon is a file, not a protocol; local files reach nothing else.
        const TMediaUrl url = MediaUrl(fileName_);
        if (url.Local) options.Set("protocol_whitelist", kLocalProtocols);
        int err = 0;
        int infoErr = 0;
        {
            CodecLock lock;
            err = ff::avformat.avformat_open_input(&ic, url.Url.c_str(), nullptr, &options);
            if (err >= 0) {
                format_.reset(ic);
                infoErr = ff::avformat.avformat_find_stream_info(ic, nullptr);
            }
        }
        if (err < 0) {
            openError_ = PrintError(fileName_, err);
        } else if (infoErr < 0) {
            openError_ = Format("%s: could not find codec parameters", fileName_.c_str());
        } else {
            if (ic->pb) ic->pb->eof_reached = 0;
            const char* name = ic->iformat && ic->iformat->name ? ic->iformat->name : "";
            std::string fmt = name;
            imageSequence_ = fmt == "image2";
            liveCapture_ = fmt == "video4linux2,v4l2" || fmt == "x11grab" || fmt == "vfwcap";
            startTime_ = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
            duration_ = ic->duration != AV_NOPTS_VALUE && ic->duration >= 0 ? ic->duration : -1;
            for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
            int wanted[AVMEDIA_TYPE_NB];
            for (int& w : wanted) w = -1;
            if (!settings_.DisableVideo)
                wanted[AVMEDIA_TYPE_VIDEO] =
                    ff::avformat.av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (!settings_.DisableAudio)
                wanted[AVMEDIA_TYPE_AUDIO] = ff::avformat.av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1,
                                                                              wanted[AVMEDIA_TYPE_VIDEO], nullptr, 0);
            if (!settings_.DisableVideo)
                wanted[AVMEDIA_TYPE_SUBTITLE] = ff::avformat.av_find_best_stream(
                    ic, AVMEDIA_TYPE_SUBTITLE, -1,
                    wanted[AVMEDIA_TYPE_AUDIO] >= 0 ? wanted[AVMEDIA_TYPE_AUDIO] : wanted[AVMEDIA_TYPE_VIDEO], nullptr,
                    0);
            // The sound starts with the first picture rather than while the video decoder is
            // still starting: it would begin a few pictures ahead, which are then dropped.
            const int video = wanted[AVMEDIA_TYPE_VIDEO];
            audioAwaitsPicture_ = video >= 0 && !(ic->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC);
            if (wanted[AVMEDIA_TYPE_AUDIO] >= 0) StreamOpen(wanted[AVMEDIA_TYPE_AUDIO]);
            if (video >= 0) StreamOpen(video);
            if (videoIndex_ < 0) audioAwaitsPicture_ = false;
            if (wanted[AVMEDIA_TYPE_SUBTITLE] >= 0) StreamOpen(wanted[AVMEDIA_TYPE_SUBTITLE]);
            if (videoIndex_ < 0 && audioIndex_ < 0) {
                openError_ = Format("%s: could not open codecs, no stream to play.", fileName_.c_str());
            } else {
                failedBeforeLoop = false;
                openStatus_ = 1;
                MainThread::Instance().Notify();
                ReadLoop();
                while (!abortRequest_) SleepMs(100);
            }
        }
    }
    if (audioIndex_ >= 0) StreamClose(audioIndex_);
    if (videoIndex_ >= 0) StreamClose(videoIndex_);
    if (subtitleIndex_ >= 0) StreamClose(subtitleIndex_);
    if (format_) {
        CodecLock lock;
        format_.reset();
    } else if (ic) {
        ff::avformat.avformat_free_context(ic);
    }
    // SDL keeps per-thread data of threads it did not start until told to drop it.
    ff::sdl.SDL_TLSCleanup();
    if (failedBeforeLoop) {
        openStatus_ = -1;
        MainThread::Instance().Notify();
        openStatus_ = -2;
        MainThread::Instance().Notify();
    }
}

void TPlayback::ReadLoop() {
    AVFormatContext* ic = format_.get();
    ff::PacketPtr pkt(ff::avcodec.av_packet_alloc());
    if (!pkt) return;
    while (!abortRequest_) {
        bool paused = paused_;
        if (paused != lastPaused_) {
            lastPaused_ = paused;
            if (paused)
                readPauseReturn_ = ff::avformat.av_read_pause(ic);
            else
                ff::avformat.av_read_play(ic);
        }
        if (seekReq_) DoSeek();
        if (QueuesFull()) {
            SleepMs(10);
            continue;
        }
        if (eof_ || (ic->pb && ff::avformat.avio_feof(ic->pb) && !ic->pb->error)) {
            eof_ = true;
            if (videoIndex_ >= 0) {
                videoq_.PutEnd();
                pictureAfterSeek_.Set();
            }
            SleepMs(10);
            if (audioq_.Count() == 0 && videoq_.Count() == 0 && subtitleq_.Count() == 0) {
                // Everything read has been played once the video decoder gave out its last
                // picture and that picture left the queue too.
                bool picturesDone = true;
                if (videoIndex_ >= 0) {
                    std::lock_guard<std::mutex> lock(pictMutex_);
                    picturesDone = videoAllOut_ && pictqSize_ == 0;
                }
                // And the sound once its last decoded block has been handed to the device: a
                // block of a low-rate file can last seconds.
                if (picturesDone && (audioIndex_ < 0 || audioSilent_)) allPlayed_ = true;
            }
            continue;
        }
        inReadCall_ = true;
        int ret = ff::avformat.av_read_frame(ic, pkt.get());
        inReadCall_ = false;
        if (abortRequest_) break;
        if (ret < 0) {
            if (ret == AVERROR(EAGAIN)) {
                SleepMs(10);
                continue;
            }
            if (videoIndex_ >= 0) pictureAfterSeek_.Set();
            if (!imageSequence_ && !endReported_) {
                endReported_ = true;
                if (ret == AVERROR_EOF)
                    FFLogger().LogF(sender_, llInfo, "reach end of file: %s", fileName_.c_str());
                else
                    FFLogger().LogF(sender_, llError, "error #%d while reading file: %s", ret, fileName_.c_str());
            }
            if (ret == AVERROR_EOF) {
                eof_ = true;
                continue;
            }
            if (ic->pb && ic->pb->error) break;
            SleepMs(100);
            continue;
        }
        if (pkt->stream_index == audioIndex_)
            audioq_.Put(pkt.get());
        else if (pkt->stream_index == videoIndex_) {
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if ((pkt->flags & AV_PKT_FLAG_KEY) && t != AV_NOPTS_VALUE && !coverPicture_) {
                std::lock_guard<std::mutex> lock(keyMutex_);
                keyPictures_[t * av_q2d(videoStream_->time_base)] = pkt->pos;
            }
            videoq_.Put(pkt.get());
            // The demuxer hands the cover out once (and again after each seek): the decoder
            // is drained at once so that it does not wait for a next picture.
            if (coverPicture_) videoq_.PutEnd();
        } else if (pkt->stream_index == subtitleIndex_)
            subtitleq_.Put(pkt.get());
        else
            ff::avcodec.av_packet_unref(pkt.get());
    }
}

void TPlayback::DoSeek() {
    AVFormatContext* ic = format_.get();
    std::unique_lock<std::mutex> request(seekMutex_);
    const uint64_t serial = seekSerial_;
    const int64_t target = seekPos_, rel = seekRel_;
    const int flags = seekFlags_;
    const bool exact = seekExact_ && !(flags & AVSEEK_FLAG_BYTE);
    const double dropBefore = fallbackSeek_ || seekExact_ ? seekTarget_.load() : NAN;
    request.unlock();
    const int64_t minTs = rel > 0 ? target - rel + 2 : INT64_MIN;
    // An exact seek decodes forward from a key picture, so none after the target will do.
    const int64_t maxTs = exact ? target : rel < 0 ? target - rel - 2 : INT64_MAX;
    int ret = ff::avformat.avformat_seek_file(ic, -1, minTs, target, maxTs, flags);
    if (ret < 0) ret = ff::avformat.av_seek_frame(ic, -1, target, flags);
    if (ret < 0) ret = ff::avformat.av_seek_frame(ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    if (ret < 0) {
        FFLogger().LogF(sender_, llError, "%s: error while seeking", fileName_.c_str());
        if (videoIndex_ >= 0) pictureAfterSeek_.Set();
        flushSeen_ = true;  // no flush follows: playing goes on from where it was
        audioAwaitsPicture_ = false;
    } else {
        videoDropBefore_ = dropBefore;
        audioDropBefore_ = dropBefore;
        audioAwaitsPicture_ = !std::isnan(dropBefore) && videoIndex_ >= 0 && !coverPicture_;
        if (audioIndex_ >= 0) {
            audioq_.Flush();
            audioq_.PutFlush();
        }
        if (subtitleIndex_ >= 0) {
            subtitleq_.Flush();
            subtitleq_.PutFlush();
        }
        if (videoIndex_ >= 0) {
            flushSeen_ = false;
            videoq_.Flush();
            videoq_.PutFlush();
            pictureAfterSeek_.Reset();
        }
    }
    endReported_ = false;
    allPlayed_ = false;
    skipUntilFlush_ = true;
    eof_ = false;
    if (ic->pb) ic->pb->eof_reached = 0;
    // A seek asked for meanwhile is done next, not forgotten.
    std::lock_guard<std::mutex> done(seekMutex_);
    if (serial == seekSerial_) {
        seekReq_ = false;
        seekDone_.Set();
    }
}

void TPlayback::RequestSeek(int64_t target, int64_t rel, int flags, bool wait, bool exact) {
    // The newest request replaces one not yet done: the last place asked for is where the
    // user wants to be.
    std::unique_lock<std::mutex> request(seekMutex_);
    ++seekSerial_;
    seekTarget_ = flags & AVSEEK_FLAG_BYTE ? NAN : target / 1000000.0;
    fallbackSeek_ = false;
    seekExact_ = exact && !(flags & AVSEEK_FLAG_BYTE);
    stepRequest_ = false;
    // Pictures the decoder still holds from before the seek must not be shown: a paused video
    // thread starts decoding as soon as it sees the request.
    flushSeen_ = false;
    skipUntilFlush_ = true;
    seekWhilePaused_ = paused_.load();
    seekPos_ = target;
    seekRel_ = rel;
    seekFlags_ = flags & 15;
    seekDone_.Reset();
    seekReq_ = true;
    request.unlock();
    if (!wait) return;
    // Bounded, so that a reader stuck in the library never freezes the caller.
    WaitPumping([this] { return seekDone_.IsSet() || abortRequest_; }, 5000);
    if (videoIndex_ >= 0) WaitPumping([this] { return pictureAfterSeek_.IsSet() || abortRequest_; }, 5000);
}

void TPlayback::RequestStep() {
    std::lock_guard<std::mutex> request(seekMutex_);
    if (!paused_ || seekReq_ || videoIndex_ < 0 || coverPicture_) return;
    stepRequest_ = true;
}

void TPlayback::TogglePause() {
    if (!WaitPumping([this] { return seekDone_.IsSet(); }, 250)) seekDone_.Set();
    if (abortRequest_) return;
    if (paused_) {
        double wall = WallClock();
        {
            std::lock_guard<std::mutex> lock(pictMutex_);
            pacer_.Shift(wall + videoCurrentPtsDrift_ - videoCurrentPts_);
        }
        if (readPauseReturn_ != AVERROR(ENOSYS)) videoCurrentPts_ = videoCurrentPtsDrift_ + wall;
        videoCurrentPtsDrift_ = videoCurrentPts_ - wall;
        paused_ = false;
    } else {
        if (videoIndex_ >= 0 && !WaitPumping([this] { return pictureAfterSeek_.IsSet(); }, 250))
            pictureAfterSeek_.Set();
        if (abortRequest_) return;
        // A seek asked for just before pausing still brings its picture: the decoder
        // would otherwise stop before it and the old position would stay.
        if (skipUntilFlush_) seekWhilePaused_ = true;
        paused_ = true;
    }
}

}  // namespace vexlo
