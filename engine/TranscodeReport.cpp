// Progress and statistics: the progress line and callback, the video statistics file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/TranscodeStages.h"

namespace vexlo {

// Encoded streams count time by the next pts in the encoder's time base, copied streams by the
// last muxed dts in the stream's time base. Before anything is muxed (either no-value marker) a
// copied stream reports 0. Example: nextPts 250 with a time base of 1/25 gives 10 s.
double TTranscodeRun::OutputTime(TOutputStream* os) {
    if (os->encodingNeeded) return os->nextPts * av_q2d(os->enc->time_base);
    if (os->lastMuxDts == kNoPTS || os->lastMuxDts == AV_NOPTS_VALUE) return 0;
    return os->lastMuxDts * av_q2d(os->st->time_base);
}

// Out-of-range indexes and outputs without an I/O context count as 0 bytes.
int64_t TTranscodeRun::CurrentSize(int fileIndex) {
    if (fileIndex >= static_cast<int>(state.outputs.size())) return 0;
    AVIOContext* pb = state.outputs[fileIndex].ctx->pb;
    if (!pb) return 0;
    int64_t size = ff::avformat.avio_size(pb);
    // When avio_size cannot tell (0 or an error), the size is the write position plus the bytes
    // still in the buffer.
    return size <= 0 ? pb->pos + (pb->buf_ptr - pb->buffer) : size;
}

// Builds one text line and, if a callback is set, a TProgressInfo from the same numbers. The time
// is the smallest positive time of all output streams, so the stream furthest behind sets
// progress. Only the first video stream supplies frame, fps and quality.
void TTranscodeRun::Report(int fileIndex, bool last) {
    int64_t totalSize = CurrentSize(0);
    std::string line;
    int frameNumber = -1, fps = -1;
    float quality = -1.0f;
    bool firstVideo = true;
    // 1e10 means no stream has a positive time yet; it is turned into a CurrentDuration of 0
    // further down.
    double ti1 = 1e10;
    for (TOutputStream* os : state.ost) {
        double q = os->copy ? -1 : os->lastQuality / double(FF_QP2LAMBDA);
        if (os->kind == AVMEDIA_TYPE_VIDEO) {
            if (firstVideo) {
                // This skips the callback too, and with last set also the final size summary.
                if (os->frameNumber == 0) return;  // nothing to report before the first picture
                frameNumber = os->frameNumber;
                double elapsed = (Now() - state.runStart) / 1e6;
                // Rounded to the nearest whole number and 0 during the first second. Example: 100
                // frames after 4 s gives 25.
                fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
                quality = static_cast<float>(q);
                line += Format("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
                if (last) line += "L";
                if (options.qpHist) {
                    // Rounded qp values 0..51 are counted. Only bins 0..31 are printed, each as
                    // one hex digit of log2(count+1). Example: a count of 7 prints "3" and a count
                    // of 0 prints "0".
                    int qp = static_cast<int>(std::lround(q));
                    if (qp >= 0 && qp < 52) ++state.qpHistogram[qp];
                    for (int j = 0; j < 32; ++j)
                        line += Format("%X", static_cast<int>(std::lround(std::log2(state.qpHistogram[j] + 1))));
                }
                firstVideo = false;
            } else {
                line += Format("q=%2.1f ", q);
            }
        }
        double tt = OutputTime(os);
        if (tt > 0 && tt < ti1) ti1 = tt;
    }
    // The 0.01 s floor keeps the bitrate division finite at the very start.
    if (ti1 < 0.01) ti1 = 0.01;
    // Bytes to kbit/s. Example: 1,000,000 bytes over 8 s gives 1000 kbit/s.
    double bitrate = totalSize * 8 / ti1 / 1000.0;
    line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, ti1, bitrate);
    if (state.dupFrames || state.dropFrames) line += Format(" dup=%d drop=%d", state.dupFrames, state.dropFrames);
    if (line.size() > 1024) line.resize(1024);
    if (task.onProgress_) {
        TProgressInfo info;
        // -1 marks the final report for the callback.
        info.FileIndex = last ? -1 : fileIndex;
        info.TotalDuration = task.totalDuration_;
        info.CurrentDuration = static_cast<int64_t>(ti1 * 1000000);
        // The 1e10 "no time yet" start value reports as 0 rather than as a huge duration.
        if (ti1 >= 1e10 - 1) info.CurrentDuration = 0;
        // The first of two passes writes nothing lasting, so it reports -1.
        info.WrittenDuration = state.twoPass && task.runPass_ == 1 ? -1 : info.CurrentDuration;
        // Two passes share one progress: the first fills the first half of what the output
        // will last, the second the rest.
        int64_t span = task.totalDuration_ - std::max<int64_t>(0, options.startTime);
        if (options.recordingTime < span) span = options.recordingTime;
        if (state.twoPass && span > 0)
            info.CurrentDuration = (task.runPass_ == 2 ? span : 0) / 2 + std::min(info.CurrentDuration, span) / 2;
        info.CurrentSize = totalSize;
        info.BitRate = static_cast<float>(bitrate);
        info.Quality = quality;
        info.FPS = fps;
        info.FrameNumber = frameNumber;
        // With a callback the line is logged only when reportChanged is set, and the flag is
        // cleared afterwards. The callback itself runs on every report.
        if (state.reportChanged && options.verbose >= 0) {
            Log(llVerbose, line);
            state.reportChanged = false;
        }
        task.onProgress_(task, info);
    } else if (options.verbose >= 0) {
        Log(llVerbose, line);
    }
    if (last && options.verbose >= 0) {
        double sum = double(state.videoSize + state.audioSize + state.extraSize);
        // Overhead is the container's share beyond the stream payloads. Example: 1000 kB of
        // payload in a 1020 kB file gives 2%.
        double overhead = sum > 0 ? (totalSize - sum) * 100.0 / sum : 0;
        Log(llVerbose, Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                              state.videoSize / 1024.0, state.audioSize / 1024.0, state.extraSize / 1024.0, overhead));
    }
}

// Opens the statistics file on the first call and throws if that fails. Each call appends one line
// for one encoded video frame.
void TTranscodeRun::WriteVstats(TOutputStream* os, int frameSize, int pictType) {
    if (!state.vstats) {
        state.vstats = std::fopen(options.vstatsFile.c_str(), "w");
        if (!state.vstats) Fail("fopen fail: " + options.vstatsFile);
    }
    AVCodecContext* c = os->enc.get();
    double q = os->lastQuality / double(FF_QP2LAMBDA);
    // Pre-increment, so the first line is frame 1.
    std::fprintf(state.vstats, "frame= %5d q= %2.1f ", ++os->statsFrames, q);
    std::fprintf(state.vstats, "f_size= %6d ", frameSize);
    double ti = os->nextPts * av_q2d(c->time_base);
    if (ti < 0.01) ti = 0.01;
    // The per-frame rate assumes each frame lasts one time-base tick. Example: 5000 bytes at 1/25
    // gives 1000 kbit/s.
    double bitrate = ti > 0 ? frameSize * 8 / av_q2d(c->time_base) / 1000.0 : 0;
    double avg = state.videoSize * 8.0 / ti / 1000.0;
    std::fprintf(state.vstats, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 state.videoSize / 1024.0, ti, bitrate, avg);
    // A pictType of 0 prints '?'.
    char type = pictType ? ff::avutil.av_get_picture_type_char(static_cast<AVPictureType>(pictType)) : '?';
    std::fprintf(state.vstats, "type= %c\n", type);
}

}  // namespace vexlo
