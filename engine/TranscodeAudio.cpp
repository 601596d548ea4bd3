// The audio stage: volume, resampling with the sync corrections, and the sample FIFO that
// cuts the sound into the encoder's frame size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/TranscodeStages.h"

namespace vexlo {

// An audio frame of n samples in the encoder's format; null when memory runs out.
ff::FramePtr EncoderAudioFrame(const AVCodecContext* c, int n) {
    ff::FramePtr f(ff::avutil.av_frame_alloc());
    if (!f) return f;
    f->nb_samples = n;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    ff::avutil.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (ff::avutil.av_frame_get_buffer(f.get(), 0) < 0) f.reset();
    return f;
}

void TTranscodeRun::HandleDecodedAudio(TInputStream* is, AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) is->pts = ff::avutil.av_rescale_q(ts, is->st->time_base, AVRational{1, AV_TIME_BASE});
    ApplyVolume(f);
    if (options.rateEmu) {
        int64_t ahead = is->pts - (Now() - is->start);
        if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    }
    if (StartReached(is)) {
        int isIndex = IndexOf(is);
        for (TOutputStream* os : state.ost)
            if (os->sourceIndex == isIndex && os->encodingNeeded) AudioOut(os, is, f);
    }
    if (f->sample_rate > 0) is->pts += int64_t(f->nb_samples) * AV_TIME_BASE / f->sample_rate;
}

void TTranscodeRun::ApplyVolume(AVFrame* f) {
    if (options.volume == 256) return;
    AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
    int planes = ff::avutil.av_sample_fmt_is_planar(fmt) ? f->ch_layout.nb_channels : 1;
    int per = ff::avutil.av_sample_fmt_is_planar(fmt) ? f->nb_samples : f->nb_samples * f->ch_layout.nb_channels;
    for (int p = 0; p < planes; ++p) {
        if (fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P) {
            int16_t* d = reinterpret_cast<int16_t*>(f->extended_data[p]);
            for (int i = 0; i < per; ++i) {
                int v = (d[i] * options.volume + 128) >> 8;
                d[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
            }
        } else if (fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP) {
            float* d = reinterpret_cast<float*>(f->extended_data[p]);
            for (int i = 0; i < per; ++i) {
                float v = d[i] * options.volume / 256.0f;
                d[i] = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
            }
        }
    }
}

void TTranscodeRun::EnsureResampler(TOutputStream* os, const AVFrame* f) {
    AVCodecContext* c = os->enc.get();
    if (os->swr && os->swrInRate == f->sample_rate && os->swrInFmt == f->format &&
        ff::avutil.av_channel_layout_compare(&os->swrInLayout, &f->ch_layout) == 0)
        return;
    SwrContext* swr = nullptr;
    int r = ff::swresample.swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                               const_cast<AVChannelLayout*>(&f->ch_layout),
                                               static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    os->swr.reset(swr);
    if (r < 0 || ff::swresample.swr_init(swr) < 0)
        Fail(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", f->ch_layout.nb_channels,
                    f->sample_rate, c->ch_layout.nb_channels, c->sample_rate));
    os->swrInRate = f->sample_rate;
    os->swrInFmt = f->format;
    ff::avutil.av_channel_layout_uninit(&os->swrInLayout);
    ff::avutil.av_channel_layout_copy(&os->swrInLayout, &f->ch_layout);
}

void TTranscodeRun::AudioOut(TOutputStream* os, TInputStream* is, AVFrame* f) {
    AVCodecContext* c = os->enc.get();
    EnsureResampler(os, f);
    int fifoSamples = ff::avutil.av_audio_fifo_size(os->fifo.get());
    double syncTime = SyncSeconds(os);
    const uint8_t** in = const_cast<const uint8_t**>(f->extended_data);
    int inSamples = f->nb_samples;
    int64_t delay = ff::swresample.swr_get_delay(os->swr.get(), c->sample_rate);
    int64_t expected = std::llround(syncTime * c->sample_rate) - fifoSamples - delay;
    if (is->isStart) {
        // The first block anchors the audio clock to the input's own time.
        if (options.audioSyncMethod == 0 || expected >= 0) os->nextPts = std::max<int64_t>(0, expected);
    }
    std::vector<uint8_t*> silencePlanes;
    ff::FramePtr silence;
    bool seekedStart = is->isStart && state.inputs[is->fileIndex].seeked && expected < 0;
    if (options.audioSyncMethod || seekedStart) {
        int64_t delta = expected - os->nextPts;
        if (is->isStart) delta = expected;
        if (std::llabs(delta) > 50 || seekedStart) {
            if (is->isStart || std::llabs(delta) > options.audioDriftThreshold * c->sample_rate) {
                if (delta < 0) {
                    int64_t drop = -delta * f->sample_rate / c->sample_rate;
                    if (drop >= inSamples) return;
                    if (seekedStart) os->nextPts = 0;
                    if (options.verbose > 2)
                        Log(llVerbose, Format("discarding %d audio samples", static_cast<int>(-delta)));
                    int bps = ff::avutil.av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
                    bool planar = ff::avutil.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
                    int planes = planar ? f->ch_layout.nb_channels : 1;
                    silencePlanes.resize(planes);
                    for (int p = 0; p < planes; ++p)
                        silencePlanes[p] = f->extended_data[p] + drop * bps * (planar ? 1 : f->ch_layout.nb_channels);
                    in = const_cast<const uint8_t**>(silencePlanes.data());
                    inSamples -= static_cast<int>(drop);
                } else {
                    if (options.verbose > 2)
                        Log(llVerbose, Format("adding %d audio samples of silence", static_cast<int>(delta)));
                    int n = static_cast<int>(delta);
                    silence = EncoderAudioFrame(c, n);
                    if (silence) {
                        ff::avutil.av_samples_set_silence(silence->extended_data, 0, n, c->ch_layout.nb_channels,
                                                          c->sample_fmt);
                        ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(silence->extended_data),
                                                       n);
                    }
                }
                is->isStart = false;
            } else if (options.audioSyncMethod > 1) {
                int comp = static_cast<int>(
                    std::max<int64_t>(-options.audioSyncMethod, std::min<int64_t>(options.audioSyncMethod, delta)));
                if (options.verbose > 2)
                    Log(llVerbose, Format("compensating audio timestamp drift:%f compensation:%d in:%d", double(delta),
                                          comp, c->sample_rate));
                ff::swresample.swr_set_compensation(os->swr.get(), comp, c->sample_rate);
            }
        }
    }
    is->isStart = false;
    int outMax = ff::swresample.swr_get_out_samples(os->swr.get(), inSamples);
    if (outMax <= 0) outMax = inSamples + 256;
    ff::FramePtr conv = EncoderAudioFrame(c, outMax);
    if (!conv) Fail("Out of memory in do_audio_out");
    int got = ff::swresample.swr_convert(os->swr.get(), conv->extended_data, outMax, in, inSamples);
    if (got < 0) {
        if (options.exitOnError) Fail("av_audio_convert() failed");
        Log(llError, "av_audio_convert() failed");
        return;
    }
    if (got > 0 &&
        ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(conv->extended_data), got) < got)
        Fail("av_fifo_realloc2() failed");
    EncodeFifo(os, false);
}

void TTranscodeRun::EncodeFifo(TOutputStream* os, bool flush) {
    AVCodecContext* c = os->enc.get();
    // The end of the sound is a short last frame for every encoder that takes one (as the
    // ffmpeg program sends it), so the stream ends at the last real sample; padding it
    // with silence made Vorbis end its last page before the last packet's start.
    bool variable = c->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    int frameSize = c->frame_size > 1 ? c->frame_size : 0;
    for (;;) {
        int avail = ff::avutil.av_audio_fifo_size(os->fifo.get());
        int n = frameSize ? frameSize : avail;
        if (avail <= 0 || (avail < n && !flush)) break;
        if (frameSize && avail < n && flush && variable) n = avail;
        ff::FramePtr fr = EncoderAudioFrame(c, n);
        if (!fr) Fail("Out of memory in do_audio_out");
        int got = std::min(avail, n);
        if (got < n)
            ff::avutil.av_samples_set_silence(fr->extended_data, got, n - got, c->ch_layout.nb_channels, c->sample_fmt);
        ff::avutil.av_audio_fifo_read(os->fifo.get(), reinterpret_cast<void**>(fr->extended_data), got);
        fr->pts = os->nextPts;
        os->nextPts += n;
        Encode(os, fr.get());
        if (++os->frameNumber >= options.maxAudioFrames) break;
    }
}

void TTranscodeRun::FlushAudio(TOutputStream* os) {
    AVCodecContext* c = os->enc.get();
    if (os->swr) {
        int outMax = 4096;
        ff::FramePtr conv = EncoderAudioFrame(c, outMax);
        if (conv) {
            int got = ff::swresample.swr_convert(os->swr.get(), conv->extended_data, outMax, nullptr, 0);
            if (got > 0)
                ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(conv->extended_data), got);
        }
    }
    EncodeFifo(os, true);
    Encode(os, nullptr);
}

}  // namespace vexlo
