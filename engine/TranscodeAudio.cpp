// The audio stage: volume, resampling with the sync corrections, and the sample FIFO that
// cuts the sound into the encoder's frame size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/TranscodeStages.h"

namespace vexlo {

namespace {

// Above any row sum of the standard matrices: their coefficients are never scaled down.
constexpr double kRematrixMaxval = 1000.0;
// DV frames take their sound from the muxer's queue one picture at a time, and a frame is
// only put together when a sound packet arrives: packets shorter than any frame's share
// (1280 samples at 32 kHz PAL, 1600 at 48 kHz NTSC) reach it between every two pictures.
constexpr int kDvSoundPacket = 1024;

// Containers that place sound by its sample count rather than by a stored time.
bool PlacesSoundByCount(const AVOutputFormat* f) {
    if (f->flags & AVFMT_NOTIMESTAMPS) return true;
    return std::strcmp(f->name, "avi") == 0 || std::strcmp(f->name, "dv") == 0;
}

}  // namespace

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
    if (r >= 0 && ff::avutil.av_channel_layout_compare(&c->ch_layout, &f->ch_layout) != 0) {
        // One downmix for every encoder. Left alone, the library scales its matrix down by
        // the largest row sum only when it mixes in integers, so a 5.1 or 7.1 source came out
        // 7 to 10 dB quieter in MP2, MP3 or PCM than in AAC. Mixing in float with that
        // scaling off keeps the standard matrix's levels everywhere (fronts as they are,
        // centre and surrounds 3 dB down); the final conversion to integers clips.
        ff::avutil.av_opt_set_sample_fmt(swr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
        ff::avutil.av_opt_set_double(swr, "rematrix_maxval", kRematrixMaxval, 0);
    }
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
    // DV sound follows the pictures' time line: silence in its gaps, overlaps dropped.
    const int syncMethod = os->pacedBy ? std::max(1, options.audioSyncMethod) : options.audioSyncMethod;
    if (is->isStart && syncMethod == 0) {
        // The first block anchors the audio clock to the input's own time: as the sound's
        // start time where the container keeps one, else as silence from the start.
        if (os->leadsWithSilence && expected > 0)
            WriteSilence(os, expected);
        else
            os->nextPts = std::max<int64_t>(0, expected);
    }
    std::vector<uint8_t*> silencePlanes;
    bool seekedStart = is->isStart && state.inputs[is->fileIndex].seeked && expected < 0;
    if (syncMethod || seekedStart) {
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
                    WriteSilence(os, delta);
                }
                is->isStart = false;
            } else if (syncMethod > 1) {
                int comp = static_cast<int>(std::max<int64_t>(-syncMethod, std::min<int64_t>(syncMethod, delta)));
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
    int frameSize = c->frame_size > 1 ? c->frame_size : os->pacedBy ? kDvSoundPacket : 0;
    for (;;) {
        int avail = ff::avutil.av_audio_fifo_size(os->fifo.get());
        // Sound paced by pictures waits for them: what lies beyond their end stays queued.
        if (os->pacedBy) avail = static_cast<int>(std::clamp<int64_t>(SamplesForPictures(os) - os->nextPts, 0, avail));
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
    // The pictures' end is known once every stream is flushed (FinishWithPictures).
    if (os->pacedBy) {
        os->finishWithPictures = true;
        return;
    }
    EncodeFifo(os, true);
    Encode(os, nullptr);
}

void TTranscodeRun::SetupSoundTimeline(TOutputStream* os) {
    TOutputFile& out = state.outputs[os->fileIndex];
    const AVOutputFormat* format = out.ctx->oformat;
    TOutputStream* picture = nullptr;
    for (auto& s : out.streams)
        if (s->kind == AVMEDIA_TYPE_VIDEO && !picture) picture = s.get();
    // A file of sound alone starts where its source starts, not at its first sound.
    os->leadsWithSilence = !picture || PlacesSoundByCount(format);
    if (std::strcmp(format->name, "dv") != 0) return;
    if (!picture)
        Fail("DV needs a picture: the source has sound only, and a DV file carries its sound in its pictures");
    // NTSC DV carries 48 kHz only; PAL also 32 and 44.1 kHz.
    AVCodecContext* c = os->enc.get();
    AVRational frame = picture->enc->time_base;
    bool pal = frame.num == 1 && (frame.den == 25 || frame.den == 50);
    if (c->sample_rate != 48000 && !(pal && (c->sample_rate == 32000 || c->sample_rate == 44100))) {
        Log(llWarning, Format("DV takes no sound at %d Hz; it is resampled to 48000 Hz", c->sample_rate));
        c->sample_rate = 48000;
        c->time_base = AVRational{1, 48000};
    }
    // A cover picture is repeated up to the sound's end (ShowStillToTheEnd), so it cannot
    // also set the sound's pace; neither can pictures copied as they are.
    if (!picture->copy && !IsCover(state.ist[picture->sourceIndex].get())) os->pacedBy = picture;
}

void TTranscodeRun::WriteSilence(TOutputStream* os, int64_t n) {
    AVCodecContext* c = os->enc.get();
    const int chunk = std::max(1, c->sample_rate);
    ff::FramePtr silence = EncoderAudioFrame(c, static_cast<int>(std::min<int64_t>(n, chunk)));
    if (!silence) Fail("Out of memory in do_audio_out");
    ff::avutil.av_samples_set_silence(silence->extended_data, 0, silence->nb_samples, c->ch_layout.nb_channels,
                                      c->sample_fmt);
    while (n > 0) {
        int part = static_cast<int>(std::min<int64_t>(n, silence->nb_samples));
        if (ff::avutil.av_audio_fifo_write(os->fifo.get(), reinterpret_cast<void**>(silence->extended_data), part) <
            part)
            Fail("av_fifo_realloc2() failed");
        n -= part;
        EncodeFifo(os, false);
    }
}

int64_t TTranscodeRun::SamplesForPictures(const TOutputStream* os) const {
    const TOutputStream* picture = os->pacedBy;
    AVRational frame = picture->enc->time_base;
    // Rounded up: the muxer needs the last picture's whole share before it writes it.
    int64_t den = frame.den;
    return (picture->nextPts * frame.num * int64_t(os->enc->sample_rate) + den - 1) / den;
}

void TTranscodeRun::FinishWithPictures(TOutputStream* os) {
    os->finishWithPictures = false;
    int64_t missing = SamplesForPictures(os) - os->nextPts - ff::avutil.av_audio_fifo_size(os->fifo.get());
    // Silence where the source's sound ended before its picture (or never came).
    if (missing > 0) WriteSilence(os, missing);
    EncodeFifo(os, true);
    // What lies beyond the last picture has no frame to go in.
    ff::avutil.av_audio_fifo_drain(os->fifo.get(), ff::avutil.av_audio_fifo_size(os->fifo.get()));
    Encode(os, nullptr);
}

}  // namespace vexlo
