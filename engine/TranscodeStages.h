#pragma once
// The run of one task, one source file per stage:
//
//   TranscodeSetup   input streams -> stream mapping -> copy, or filters + encoder + decoder
//                    (headers written by TranscodeMux)
//
//   TranscodeLoop    av_read_frame of the input furthest behind
//                      |  time stamps: input offset, scale, discontinuities, recording end
//                      v
//                    Process (decode) ---------------------------- stream copy ---+
//                      |                  |                  |                    |
//   TranscodeVideo   hook / plug-ins      |                  |                    |
//                    -> filter graph      |                  |                    |
//                    -> drop / repeat     |                  |                    |
//   TranscodeAudio         |          volume, resampler,     |                    |
//                          |          sync, FIFO             |                    |
//                          v                  v              v                    v
//   TranscodeMux     Encode -------------> WritePacket <-- SubtitleOut      CopyPacket
//                                       (bitstream filters, interleaved write)
//
//   TranscodeReport  progress line and callback, video statistics file
//   TranscodeLoop    at the end: flush decoders, filters and encoders, trailers, closing
//
// Only those sources include this header.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/TranscoderState.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/Text.h"

namespace vexlo {

// The two-pass statistics given to an encoder belong to us, not to the library.
void FreeEncoder(TOutputStream& os);
// An audio frame of n samples in the encoder's format; null when memory runs out.
ff::FramePtr EncoderAudioFrame(const AVCodecContext* c, int n);

// One run over the task's files and streams (a friend of the task).
struct TTranscodeRun {
    TCustomFFmpeg& task;
    TTranscoderOptions& options;
    TCustomFFmpeg::State& state;
    std::vector<uint8_t> subtitleBuffer;
    bool hookActive = false;
    // The part of the frame the hook said it changes (HookStage); whole frames until it says.
    TBitmapRect hookRegion;
    bool hookRegionKnown = false;
    int hookW = 0, hookH = 0;  // the picture size the region was found on
    bool multiWarned = false;
    bool inputsEnded = false;  // every input read to its end (not stopped, no limit reached)

    explicit TTranscodeRun(TCustomFFmpeg& t) : task(t), options(t.opt_), state(*t.st_) {}

    void Log(TLogLevel l, const std::string& m) { FFLogger().Log(&task, l, m); }
    [[noreturn]] static void Fail(const std::string& m) { throw FFmpegException(m); }
    static int64_t Now() { return ff::avutil.av_gettime_relative(); }
    static const char* KindText(AVMediaType kind) {
        const char* text = ff::avutil.av_get_media_type_string(kind);
        return text ? text : "unknown";
    }
    static bool IsCover(const TInputStream* is) { return is->st->disposition & AV_DISPOSITION_ATTACHED_PIC; }
    bool StartReached(TInputStream* is) { return options.startTime <= 0 || is->pts >= options.startTime; }
    int IndexOf(TInputStream* is) { return state.inputs[is->fileIndex].istIndex + is->index; }

    // ---- TranscodeSetup.cpp
    void Setup();
    void BuildInputStreams();
    TInputStream* FindInput(int file, int stream);
    void MapStreams();
    void SetupCopy(TOutputStream* os, TInputStream* is);
    void SetupEncoded(TOutputStream* os, TInputStream* is);
    void SetupPassLog(TOutputStream* os, int position);
    void OpenEncoder(TOutputStream* os);
    void OpenDecoder(TInputStream* is);
    void CopyChaptersAndMetadata();

    // ---- TranscodeLoop.cpp
    void Run();
    void MainLoop();
    int NextInputFile(bool& limitReached);
    // Input offset and scale, broadcast clock jumps; the stream's expected next time.
    void CorrectTimestamps(TInputFile& in, TInputStream* is, AVPacket* pkt);
    // Returns -1 when decoding failed.
    int Process(TInputStream* is, AVPacket* pkt);
    // Seconds of the stream the output follows, from the start of what is kept.
    double SyncSeconds(TOutputStream* os);
    void CloseCodecs();
    // A source that ends well before the length its container states (a truncated download,
    // a recording cut off) is kept, with a warning rather than a plain success.
    void NoteEarlyEnd();
    // A picture stream that got no picture at all (a seek that found no key frame) is no
    // conversion, even when the sound was written.
    void CheckPicturesWritten();

    // ---- TranscodeVideo.cpp
    void HandleDecodedVideo(TInputStream* is, AVFrame* f);
    void HookStage(TInputStream* is, AVFrame* frame);
    std::string BuildFilterText(TOutputStream* os, int inW, int inH);
    void SetupFilters(TOutputStream* os, TInputStream* is);
    // Builds the graph for pictures of w x h in format fmt; pictures of another size than
    // planned are first fitted into the planned size, so the encoder keeps its own.
    void BuildFilterGraph(TOutputStream* os, int w, int h, int fmt, AVRational sar);
    // A picture whose size or format differs from the graph's: what the old graph holds goes
    // out first, then the graph is built again for it.
    void FollowPictureChange(TOutputStream* os, const AVFrame* picture);
    // handOver: the picture's references go to the filters (the frame is left empty).
    void PushVideo(TOutputStream* os, TInputStream* is, AVFrame* decoded, bool handOver);
    void DrainFilter(TOutputStream* os);
    void VideoOut(TOutputStream* os, AVFrame* picture, double frameSeconds);
    // A cover picture stands for the whole sound: repeated (or, in containers of variable
    // rate, shown again) up to the end of the audio written beside it.
    void ShowStillToTheEnd(TOutputStream* os);
    void PreviewStep(TOutputStream* os, AVFrame* picture);

    // ---- TranscodeAudio.cpp
    void HandleDecodedAudio(TInputStream* is, AVFrame* f);
    void ApplyVolume(AVFrame* f);
    void EnsureResampler(TOutputStream* os, const AVFrame* f);
    void AudioOut(TOutputStream* os, TInputStream* is, AVFrame* f);
    void EncodeFifo(TOutputStream* os, bool flush);
    void FlushAudio(TOutputStream* os);
    // Where the sound's first sample goes, and (DV) the rate and pacing its muxer needs.
    void SetupSoundTimeline(TOutputStream* os);
    // n samples of silence through the FIFO, a second at a time.
    void WriteSilence(TOutputStream* os, int64_t n);
    // Samples of this sound the pictures written so far carry (DV).
    int64_t SamplesForPictures(const TOutputStream* os) const;
    // A sound paced by pictures ends with them: filled with silence or cut at their end.
    void FinishWithPictures(TOutputStream* os);

    // ---- TranscodeMux.cpp
    // Sends a frame (or the flush) to the encoder and writes what comes out.
    void Encode(TOutputStream* os, AVFrame* frame);
    void CopyPacket(TOutputStream* os, TInputStream* is, AVPacket* in);
    void SubtitleOut(TOutputStream* os, AVSubtitle* sub, int64_t ptsUs);
    void WritePacket(TOutputStream* os, AVPacket* pkt);
    void WriteHeaders();
    std::string FinishOutputs();

    // ---- TranscodeReport.cpp
    // Seconds written to an output stream so far.
    double OutputTime(TOutputStream* os);
    int64_t CurrentSize(int fileIndex);
    void Report(int fileIndex, bool last);
    void WriteVstats(TOutputStream* os, int frameSize, int pictType);
};

}  // namespace vexlo
