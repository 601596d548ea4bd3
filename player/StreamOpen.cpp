// Opening and closing the decoders of the played streams.
#include "media/FFmpegLoader.h"
#include "media/DisplayRotation.h"
#include "media/FFmpegLogger.h"
#include "player/Playback.h"

namespace vexlo {

// Opens a decoder for stream index and hands it to the audio, video or subtitle members. It
// returns false for an index out of range, a codec with no decoder, a failed open, a failed audio
// output, or any other kind of stream.
bool TPlayback::StreamOpen(int index) {
    AVFormatContext* ic = format_.get();
    if (index < 0 || index >= static_cast<int>(ic->nb_streams)) return false;
    AVStream* st = ic->streams[index];
    const AVCodec* codec = ff::avcodec.avcodec_find_decoder(st->codecpar->codec_id);
    // With no decoder found, ctx stays null and err stays -1, so control falls into the failure
    // branch below.
    ff::CodecContextPtr ctx(codec ? ff::avcodec.avcodec_alloc_context3(codec) : nullptr);
    int err = -1;
    if (ctx && ff::avcodec.avcodec_parameters_to_context(ctx.get(), st->codecpar) >= 0) {
        // Packet times are read in the stream's own time base.
        ctx->pkt_timebase = st->time_base;
        ctx->workaround_bugs = 1;
        ctx->error_concealment = 3;
        ctx->lowres = 0;
        ctx->idct_algo = 0;
        ctx->skip_frame = AVDISCARD_DEFAULT;
        ctx->skip_idct = AVDISCARD_DEFAULT;
        ctx->skip_loop_filter = AVDISCARD_DEFAULT;
        // Pictures may decode on several threads; sound, subtitles and a lone cover need one
        // (frame threads would hold the cover back until the end of the file).
        const bool cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        // A thread count of 0 lets FFmpeg choose how many threads to use.
        ctx->thread_count = ctx->codec_type == AVMEDIA_TYPE_VIDEO && !cover ? 0 : 1;
        // Opening and freeing the context both happen under CodecLock, as at every reset in this
        // file.
        CodecLock lock;
        err = ff::avcodec.avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (err < 0) {
        FFLogger().Log(sender_, llError, "avcodec_open() failed.");
        if (ctx) {
            CodecLock lock;
            ctx.reset();
        }
        return false;
    }
    switch (ctx->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            audioStream_ = st;
            audioIndex_ = index;
            audioCodec_ = std::move(ctx);
            // The start time is rescaled to microseconds, and is -1 when unknown. For example,
            // start_time 90000 in a 1/90000 time base gives 1000000.
            audioStartTime_ = st->start_time != AV_NOPTS_VALUE
                                  ? ff::avutil.av_rescale_q(st->start_time, st->time_base, AVRational{1, 1000000})
                                  : -1;
            // The queue starts before the output opens. On failure the steps are undone and
            // audioIndex_ goes back to -1, so StreamClose no longer matches this stream.
            audioq_.Start();
            if (!OpenAudio(audioCodec_.get())) {
                audioq_.Abort();
                audioq_.Flush();
                {
                    CodecLock lock;
                    audioCodec_.reset();
                }
                audioStream_ = nullptr;
                audioIndex_ = -1;
                return false;
            }
            break;
        case AVMEDIA_TYPE_VIDEO: {
            videoStream_ = st;
            coverPicture_ = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
            videoIndex_ = index;
            // Shown upright, as the conversion writes it, so the edit windows place their
            // margins and watermarks on the picture the file will have.
            rotation_ = StreamRotation(st);
            videoCodec_ = std::move(ctx);
            AVRational rate = ff::avformat.av_guess_frame_rate(ic, st, nullptr);
            // The picture time is the inverse of the guessed rate: 30000/1001 gives 1001/30000,
            // about 0.0334 s. An unknown rate falls back to 0.04 s.
            frameDuration_ = rate.num > 0 && rate.den > 0 ? av_q2d(AVRational{rate.den, rate.num}) : 0.04;
            {
                std::lock_guard<std::mutex> lock(pictMutex_);
                pacer_.SetNominalDuration(frameDuration_);
            }
            videoq_.Start();
            // The thread starts only after the codec and the started queue are in place, because
            // it reads both.
            videoThread_ = std::thread([this] { VideoThread(); });
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            subtitleStream_ = st;
            subtitleIndex_ = index;
            subtitleCodec_ = std::move(ctx);
            subtitleq_.Start();
            subtitleThread_ = std::thread([this] { SubtitleThread(); });
            break;
        default:
            // Any other kind of stream frees its decoder and keeps its discard setting, so none of
            // its members are set.
            CodecLock lock;
            ctx.reset();
            return false;
    }
    // The demuxer now passes this stream's packets on.
    st->discard = AVDISCARD_DEFAULT;
    return true;
}

// The stream indexes stay as they are: the other threads of the file read them until the end.
void TPlayback::StreamClose(int index) {
    if (index == audioIndex_) {
        // Aborting first wakes any reader blocked on the queue before the output closes, and the
        // flush comes last.
        audioq_.Abort();
        CloseAudio();
        audioq_.Flush();
        CodecLock lock;
        audioCodec_.reset();
    } else if (index == videoIndex_) {
        videoq_.Abort();
        { std::lock_guard<std::mutex> lock(pictMutex_); }
        pictCond_.notify_all();
        // Joining before the flush and the reset keeps the thread from using the queue or the
        // codec after they are freed.
        if (videoThread_.joinable()) videoThread_.join();
        videoq_.Flush();
        CodecLock lock;
        videoCodec_.reset();
    } else if (index == subtitleIndex_) {
        // Closed in the same order as the video: abort, wake, join, flush, free.
        subtitleq_.Abort();
        { std::lock_guard<std::mutex> lock(subpMutex_); }
        subpCond_.notify_all();
        if (subtitleThread_.joinable()) subtitleThread_.join();
        subtitleq_.Flush();
        CodecLock lock;
        subtitleCodec_.reset();
    }
}

}  // namespace vexlo
