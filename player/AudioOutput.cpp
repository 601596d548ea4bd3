// Sound: the SDL audio device, decoding in its callback, volume and mute.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/FFmpegLogger.h"
#include "player/AudioDevice.h"
#include "player/Playback.h"

namespace vexlo {
namespace {
// Frames asked of the device per callback: 1024 at 44100 Hz last about 23 ms.
constexpr int kSamplesPerRequest = 1024;
// Size of the zeroed block played whenever nothing is decoded; the buffer is kept at least this
// large so the callback's memset stays inside it.
constexpr int kSilenceBytes = 1024;
// Rates at or above this go to the device unchanged.
constexpr int kLowestDeviceRate = 44100;
// The sound waits for the first picture of a start or a seek at most this long (seconds): a
// video stream that brings none must not keep it silent.
constexpr double kPictureWaitLimit = 2.0;
}  // namespace

double AudioDeviceLatency(const char* driver, int samples, int rate) {
    // A rate or size that is not positive gives 0 rather than a division by zero.
    if (rate <= 0 || samples <= 0) return 0;
    // These take each buffer as it is handed over, at the real rate; a sound card's driver
    // plays it after the buffer it is playing.
    if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0)) return 0;
    // One buffer's duration: 1024 frames at 48000 Hz is about 0.0213 s.
    return static_cast<double>(samples) / rate;
}

TAudioDeviceRequest AudioDeviceRequest(int sourceRate, int sourceChannels) {
    TAudioDeviceRequest r;
    // Any count other than one, 0 or 6 included, becomes stereo; the resampler mixes down to it.
    r.Channels = sourceChannels == 1 ? 1 : 2;
    r.Samples = kSamplesPerRequest;
    if (sourceRate >= kLowestDeviceRate)
        r.Rate = sourceRate;
    else if (sourceRate > 0)
        r.Rate = 48000 % sourceRate == 0 ? 48000 : kLowestDeviceRate;
    return r;
}

// Brings up SDL audio, opens a device in the format AudioDeviceRequest picks and unpauses it;
// every failure path logs, quits the subsystem it started and returns false.
bool TPlayback::OpenAudio(AVCodecContext* ctx) {
    // Logs SDL's last error text, empty when SDL gives none.
    auto fail = [&] {
        const char* e = ff::sdl.SDL_GetError();
        FFLogger().Log(sender_, llError, std::string("SDL_OpenAudio() failed: ") + (e ? e : ""));
    };
    if (ff::sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        fail();
        return false;
    }
    audioSubsystem_ = true;
    const char* driver = ff::sdl.SDL_GetCurrentAudioDriver();
    FFLogger().LogF(sender_, llVerbose, "using audio driver: %s", driver ? driver : "none");
    const TAudioDeviceRequest request = AudioDeviceRequest(ctx->sample_rate, ctx->ch_layout.nb_channels);
    SDL_AudioSpec wanted{}, obtained{};
    wanted.freq = request.Rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(request.Channels);
    wanted.silence = 0;
    wanted.samples = static_cast<Uint16>(request.Samples);
    wanted.callback = &TPlayback::AudioCallback;
    wanted.userdata = this;
    // The requested rate and channel count, not the obtained ones, drive the resampler and the
    // clock; with no allowed changes passed, SDL converts to whatever the device really uses.
    audioRate_ = wanted.freq;
    audioChannels_ = wanted.channels;
    audioFrame_.reset(ff::avutil.av_frame_alloc());
    // The buffer starts at the silence size, and size and index 0 make the first callback decode.
    audioBuf_.assign(kSilenceBytes, 0);
    audioBufSize_ = audioBufIndex_ = 0;
    // The decoder must be fed a packet before a frame is asked of it.
    audioNeedsPacket_ = true;
    // A rate of 0 from the request is refused here, before SDL sees it.
    if (wanted.freq <= 0 || !audioFrame_) {
        ff::sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystem_ = false;
        FFLogger().Log(sender_, llError, "SDL_OpenAudio() failed: invalid sample rate");
        return false;
    }
    SDL_AudioDeviceID dev = ff::sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (dev == 0) {
        fail();
        ff::sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystem_ = false;
        return false;
    }
    audioDevice_ = dev;
    audioHwBufSize_ = static_cast<int>(obtained.size);
    // Latency uses the obtained frames and rate, which may differ from the request.
    audioLatency_ = AudioDeviceLatency(driver, obtained.samples, obtained.freq);
    // Unpausing starts the callbacks; from here FillAudio runs on SDL's audio thread.
    ff::sdl.SDL_PauseAudioDevice(dev, 0);
    return true;
}

// The device is closed before the resampler and frame are freed, since the callback uses both
// until SDL returns.
void TPlayback::CloseAudio() {
    if (audioDevice_) {
        // Returns once the callback has left.
        ff::sdl.SDL_CloseAudioDevice(audioDevice_);
        audioDevice_ = 0;
    }
    if (audioSubsystem_) {
        ff::sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystem_ = false;
    }
    swr_.reset();
    ff::avutil.av_channel_layout_uninit(&swrLayout_);
    audioFrame_.reset();
}

// SDL's C callback; its userdata, set in OpenAudio, is this playback.
void TPlayback::AudioCallback(void* opaque, uint8_t* stream, int len) {
    static_cast<TPlayback*>(opaque)->FillAudio(stream, len);
}

// Fills len device bytes from decoded sound, refilling the buffer from DecodeAudio or with a
// silence block each time it runs out. Then sets the audio clock from audioClock_ less the bytes
// still unplayed, and hands the whole mixed buffer to the host's tap.
void TPlayback::FillAudio(uint8_t* stream, int len) {
    lastCallbackTime_ = WallClockUs();
    uint8_t* const start = stream;
    const int total = len;
    // Zeroed first because SDL_MixAudioFormat adds into the stream, so muted or silent stretches
    // stay zero.
    std::memset(stream, 0, static_cast<size_t>(len));
    // Read once per callback, so a change is heard from the next buffer.
    const bool mute = host_.MuteValue();
    const int volume = host_.AudioVolumeValue();
    while (len > 0) {
        if (audioBufIndex_ >= audioBufSize_) {
            // After an abort the rest of the stream stays zeroed and the loop ends.
            if (audioq_.Aborted()) break;
            // While the first picture after a start or seek is awaited, nothing is decoded and
            // silence plays, for at most kPictureWaitLimit seconds.
            int n = AwaitingPicture() ? -1 : DecodeAudio();
            if (n < 0) {
                // Nothing decoded: silence bridges the gap, and the clock stands still.
                audioSilent_ = true;
                // Guards the memset below against a buffer smaller than the silence block.
                if (audioBuf_.size() < static_cast<size_t>(kSilenceBytes)) audioBuf_.resize(kSilenceBytes);
                std::memset(audioBuf_.data(), 0, kSilenceBytes);
                audioBufSize_ = kSilenceBytes;
            } else {
                audioSilent_ = false;
                audioBufSize_ = n;
                // Samples are copied into the ring only when showMode_ is not 0; the index wraps
                // at kSampleRing, so the oldest samples are overwritten.
                if (showMode_ != 0) {
                    std::lock_guard<std::mutex> lock(sampleMutex_);
                    const int16_t* s = reinterpret_cast<const int16_t*>(audioBuf_.data());
                    // n bytes are n / 2 samples of 16 bits, with the channels interleaved.
                    for (int i = 0, count = n / 2; i < count; ++i) {
                        sampleRing_[sampleIndex_] = s[i];
                        sampleIndex_ = (sampleIndex_ + 1) % kSampleRing;
                    }
                }
            }
            audioBufIndex_ = 0;
        }
        // Takes no more than the device still wants and the buffer still holds; the rest waits for
        // the next callback.
        int chunk = std::min(len, audioBufSize_ - audioBufIndex_);
        if (!mute && !audioSilent_)
            ff::sdl.SDL_MixAudioFormat(stream, audioBuf_.data() + audioBufIndex_, AUDIO_S16SYS,
                                       static_cast<Uint32>(chunk), volume);
        stream += chunk;
        len -= chunk;
        audioBufIndex_ += chunk;
    }
    // Silence holds no stream time, so none of it counts as unplayed.
    const int unplayed = audioSilent_ ? 0 : audioBufSize_ - audioBufIndex_;
    audioUnplayed_ = unplayed;
    const double bytesPerSecond = audioRate_ * 2.0 * audioChannels_;
    // audioClock_ marks the end of the decoded buffer; subtracting what is left gives the time at
    // the end of this callback's data. At 48 kHz stereo (192000 bytes a second), 4096 unplayed
    // bytes put the end about 0.0213 s before audioClock_.
    const double end = audioClock_ - unplayed / bytesPerSecond;
    // The callback's span starts total bytes before end; a silent callback instead freezes the
    // clock at end.
    if (audioSilent_)
        audioClockNow_.Stand(end);
    else
        audioClockNow_.Handed(end - total / bytesPerSecond, end, audioLatency_, WallClock());
    // Frames in the buffer are total bytes over 2 bytes times channels; muted or silent output
    // reaches the tap as zeros.
    host_.AudioTap(reinterpret_cast<const int16_t*>(start), total / (2 * audioChannels_), audioChannels_);
}

// The wait is timed from the first call that finds the flag set; after kPictureWaitLimit seconds
// the flag is cleared for good. NaN marks that no wait is in progress.
bool TPlayback::AwaitingPicture() {
    if (!audioAwaitsPicture_) {
        awaitSince_ = NAN;
        return false;
    }
    const double now = WallClock();
    if (std::isnan(awaitSince_)) awaitSince_ = now;
    if (now - awaitSince_ < kPictureWaitLimit) return true;
    audioAwaitsPicture_ = false;
    return false;
}

// Builds a converter from the frame's format, rate and layout to interleaved signed 16-bit at the
// device rate and channel count; returns nullptr when setup fails.
SwrContext* TPlayback::MakeResampler(const AVFrame* frame) {
    AVChannelLayout in{}, out{};
    ff::avutil.av_channel_layout_default(&out, audioChannels_);
    // Channels of no named layout take the usual layout of their count when there is one.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        ff::avutil.av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else
        ff::avutil.av_channel_layout_copy(&in, &frame->ch_layout);
    SwrContext* s = nullptr;
    int err =
        ff::swresample.swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, audioRate_, &in,
                                           static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    // Still unnamed (more channels than any layout has): the library knows no mix, so
    // channel i goes to output i modulo the output count, each output the mean of its inputs.
    const int inCount = in.nb_channels, outCount = out.nb_channels;
    if (err >= 0 && in.order == AV_CHANNEL_ORDER_UNSPEC && inCount != outCount && inCount > 0) {
        std::vector<double> matrix(static_cast<size_t>(inCount) * outCount, 0.0);
        for (int o = 0; o < outCount; ++o) {
            // Number of inputs landing on output o is ceil((inCount - o) / outCount): with 5
            // inputs and 2 outputs, output 0 takes inputs 0, 2 and 4 at 1/3 each, and output 1
            // takes inputs 1 and 3 at 1/2 each.
            const int shared = (inCount - o + outCount - 1) / outCount;
            // One row per output, each inCount long, matching the stride passed to swr_set_matrix.
            for (int i = o; i < inCount; i += outCount) matrix[static_cast<size_t>(o) * inCount + i] = 1.0 / shared;
        }
        // Set before swr_init, on the allocated but not yet initialised context.
        err = ff::swresample.swr_set_matrix(s, matrix.data(), inCount);
    }
    if (err >= 0) err = ff::swresample.swr_init(s);
    ff::avutil.av_channel_layout_uninit(&in);
    ff::avutil.av_channel_layout_uninit(&out);
    // Any failure frees the context and leaves s null.
    if (err < 0) ff::swresample.swr_free(&s);
    return s;
}

// Returns the byte count of the next block of converted sound in audioBuf_, with audioClock_ moved
// to its end. Returns -1 when no packet is at hand or the player is paused or aborting. Alternates
// between draining frames from the decoder and feeding it one packet from the queue.
int TPlayback::DecodeAudio() {
    AVCodecContext* ctx = audioCodec_.get();
    AVFrame* frame = audioFrame_.get();
    for (;;) {
        // audioNeedsPacket_ picks the half of the loop that runs: draining frames or feeding a
        // packet.
        if (!audioNeedsPacket_) {
            int ret = ff::avcodec.avcodec_receive_frame(ctx, frame);
            if (ret >= 0) {
                // Sound before the target of an exact seek, or of one that had to start at an
                // earlier key picture; the block holding the target is cut there below.
                double cutBefore = NAN;
                if (!std::isnan(audioDrop_) && frame->pts != AV_NOPTS_VALUE && audioStream_ && frame->sample_rate > 0) {
                    const double begin = frame->pts * av_q2d(audioStream_->time_base);
                    const double end = begin + static_cast<double>(frame->nb_samples) / frame->sample_rate;
                    // A frame wholly before the target is discarded and the next one is tried.
                    if (end <= audioDrop_) {
                        ff::avutil.av_frame_unref(frame);
                        continue;
                    }
                    // Seconds to cut from the front: a frame at 9.98 s with the target at 10.00 s
                    // cuts 0.02 s.
                    if (begin < audioDrop_) cutBefore = audioDrop_ - begin;
                    // Only the first frame that reaches the target is cut.
                    audioDrop_ = NAN;
                }
                // A failed converter is not tried again until the sound's format changes.
                if (swrFormat_ < 0 || frame->format != swrFormat_ || frame->sample_rate != swrRate_ ||
                    ff::avutil.av_channel_layout_compare(&frame->ch_layout, &swrLayout_) != 0) {
                    // The format is recorded before the build, so a failed build is not retried
                    // for frames of the same format.
                    swrFormat_ = frame->format;
                    swrRate_ = frame->sample_rate;
                    ff::avutil.av_channel_layout_uninit(&swrLayout_);
                    ff::avutil.av_channel_layout_copy(&swrLayout_, &frame->ch_layout);
                    swr_.reset(MakeResampler(frame));
                    // Only the first failed conversion is logged.
                    if (!swr_ && !convertFailed_) {
                        convertFailed_ = true;
                        const char* from =
                            ff::avutil.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
                        FFLogger().LogF(sender_, llError, "Cannot convert %s sample format to %s sample format",
                                        from ? from : "?", "s16");
                    }
                }
                // Room for the input frames scaled by the rate ratio, plus 256 frames for samples
                // the converter held back: 1024 frames from 44100 to 48000 Hz gives 1114 + 256 =
                // 1370.
                const int outCount =
                    static_cast<int>(static_cast<int64_t>(frame->nb_samples) * audioRate_ / frame->sample_rate) + 256;
                const size_t bytes = static_cast<size_t>(outCount) * 2 * audioChannels_;
                if (audioBuf_.size() < bytes) audioBuf_.resize(bytes);
                uint8_t* out[1] = {audioBuf_.data()};
                // Sound that cannot be converted is played as silence of its length, so that
                // the pictures keep their pace.
                int got = outCount - 256;
                // swr_convert returns the frames it wrote, or a negative error.
                if (swr_)
                    got = ff::swresample.swr_convert(swr_.get(), out, outCount,
                                                     const_cast<const uint8_t**>(frame->extended_data),
                                                     frame->nb_samples);
                else
                    std::memset(audioBuf_.data(), 0, static_cast<size_t>(got) * 2 * audioChannels_);
                // The frame's pts resets the clock to the block's start; the returned length moves
                // it on below.
                if (frame->pts != AV_NOPTS_VALUE && audioStream_)
                    audioClock_ = frame->pts * av_q2d(audioStream_->time_base);
                ff::avutil.av_frame_unref(frame);
                // A conversion error skips this frame and tries the next.
                if (got < 0) {
                    FFLogger().Log(sender_, llError, "av_audio_convert() failed");
                    continue;
                }
                if (!std::isnan(cutBefore) && got > 0) {
                    // The cut in output frames is rounded and capped at what was written: 0.02 s
                    // at 48 kHz is 960 frames.
                    const int cut = std::min(got, static_cast<int>(std::lround(cutBefore * audioRate_)));
                    const size_t frameBytes = static_cast<size_t>(2 * audioChannels_);
                    // The kept frames move to the buffer's start, and the clock moves on by the
                    // cut so that it still marks the start of what is left.
                    std::memmove(audioBuf_.data(), audioBuf_.data() + cut * frameBytes, (got - cut) * frameBytes);
                    got -= cut;
                    audioClock_ += static_cast<double>(cut) / audioRate_;
                }
                // Everything was cut away, so the next frame is tried.
                if (got == 0) continue;
                const int n = got * 2 * audioChannels_;
                // Bytes back to seconds, n / (2 × channels × rate), so audioClock_ ends at the end
                // of the block.
                audioClock_ += static_cast<double>(n) / (2.0 * audioChannels_ * audioRate_);
                return n;
            }
            // EAGAIN and EOF both mean the decoder wants another packet; other errors are logged
            // and also lead to the next packet.
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
                FFLogger().Log(sender_, llInfo, "avcodec_decode_audio2() failed");
            audioNeedsPacket_ = true;
        }
        // Paused or aborting: silence plays instead of pulling more packets.
        if (paused_ || abortRequest_) return -1;
        TPacketQueue::TItem item;
        // No packet at hand gives -1, and the callback plays silence.
        if (audioq_.Get(item, false) <= 0) return -1;
        // A flush marker: the decoder's state is dropped, the cut target is armed, and the
        // converter's held samples are cleared by initialising it again.
        if (item.Kind == TPacketQueue::pkFlush) {
            ff::avcodec.avcodec_flush_buffers(ctx);
            audioDrop_ = audioDropBefore_;
            if (swr_) ff::swresample.swr_init(swr_.get());
            continue;
        }
        if (!item.Packet) continue;
        // The packet's pts sets the clock before any of its frames come out.
        if (item.Packet->pts != AV_NOPTS_VALUE && audioStream_)
            audioClock_ = item.Packet->pts * av_q2d(audioStream_->time_base);
        int ret = ff::avcodec.avcodec_send_packet(ctx, item.Packet.get());
        if (ret < 0 && ret != AVERROR(EAGAIN)) FFLogger().Log(sender_, llInfo, "avcodec_decode_audio2() failed");
        // Whatever the send returned, the loop goes back to draining frames.
        audioNeedsPacket_ = false;
    }
}

}  // namespace vexlo
