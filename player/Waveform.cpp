// The sound's waveform, shown for files without pictures.
#include <climits>
#include <cstring>

#include "player/DisplaySurface.h"
#include "player/Playback.h"

namespace vexlo {
namespace {
// Number of ring slots scanned backwards from the estimated start when looking for a trigger
// point. The loop steps by the channel count, so with 2 channels it tests 500 candidate positions.
constexpr int kTriggerSearch = 1000;

// Fills column x from y0 to y1 inclusive, in either order, with the rows clamped to the buffer. x
// itself is not clamped, so callers keep it within the buffer width.
void VerticalLine(TSurfaceBuffer& b, int x, int y0, int y1, uint32_t color) {
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(0, y0);
    y1 = std::min(b.Height() - 1, y1);
    for (int y = y0; y <= y1; ++y)
        reinterpret_cast<uint32_t*>(b.Data() + static_cast<ptrdiff_t>(y) * b.Stride())[x] = color;
}
}  // namespace

void TPlayback::DrawWaveform() {
    TDisplaySurface* surface = settings_.DisableDisplay ? nullptr : host_.Surface();
    const int w = displayWidth_, h = displayHeight_;
    const int channels = audioChannels_;
    if (!surface || w <= 0 || h <= 0 || channels <= 0) return;
    waveBuffer_.Resize(w, h);
    if (!waveBuffer_.Data()) return;
    std::vector<int16_t> samples;
    int start;
    {
        std::lock_guard<std::mutex> lock(sampleMutex_);
        // Wraps any index into the ring, negative ones included. For example, -3 maps to
        // kSampleRing - 3, so the trigger search may reach back past slot 0.
        auto at = [&](int i) { return sampleRing_[((i % kSampleRing) + kSampleRing) % kSampleRing]; };
        if (!paused_) {
            // Estimates in frames how far playback lags the newest sample. Unplayed bytes are
            // divided by 2 * channels because samples are int16. Frames played since the last
            // callback are then subtracted, and 2 * w is added as margin.
            int64_t delay = audioUnplayed_ / (2 * channels);
            delay -= (WallClockUs() - lastCallbackTime_) * audioRate_ / 1000000;
            delay += 2 * w;
            // The window must start at least w frames back, so all w frames drawn lie behind
            // sampleIndex_.
            if (delay < w) delay = w;
            start = static_cast<int>((sampleIndex_ - delay * channels) % kSampleRing);
            if (start < 0) start += kSampleRing;
            int best = start, bestScore = INT_MIN;
            for (int i = 0; i < kTriggerSearch; i += channels) {
                int idx = start - i;
                // The offsets are multiples of the channel count, so all four reads come from the
                // same channel as idx.
                int a = at(idx), b = at(idx + 4 * channels), c = at(idx + 5 * channels), d = at(idx + 9 * channels);
                int score = a - d;
                // (b ^ c) < 0 holds when b and c differ in sign, which marks a zero crossing.
                // Among crossings, the one with the largest a - d drop wins, so successive
                // pictures line up.
                if (score > bestScore && (b ^ c) < 0) {
                    bestScore = score;
                    best = ((idx % kSampleRing) + kSampleRing) % kSampleRing;
                }
            }
            lastWaveStart_ = best;
        }
        // While paused, the start found last time is reused, so the picture stays frozen.
        start = lastWaveStart_;
        samples.resize(static_cast<size_t>(w) * channels);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = at(start + static_cast<int>(i));
    }
    for (int y = 0; y < h; ++y)
        std::memset(waveBuffer_.Data() + static_cast<ptrdiff_t>(y) * waveBuffer_.Stride(), 0,
                    static_cast<size_t>(w) * 4);
    const uint32_t white = 0xFFFFFFFFu;
    // Each channel gets a band of h / channels rows, with a peak reach of 45% of the band. For
    // example, h = 400 with 2 channels gives ch = 200 and half = 90, and a sample of 32767 maps to
    // (32767 * 90) >> 15 = 89 rows.
    const int ch = h / channels;
    const int half = ch * 9 / 20;
    for (int c = 0; c < channels; ++c) {
        const int centre = c * ch + ch / 2;
        for (int x = 0; x < w; ++x) {
            // Positive samples draw downward from the centre and negative ones upward.
            int y = (samples[static_cast<size_t>(x) * channels + c] * half) >> 15;
            VerticalLine(waveBuffer_, x, centre, centre + y, white);
        }
    }
    // Draws separator rows at the band boundaries, so nothing is drawn above the first band.
    for (int c = 1; c < channels; ++c) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(waveBuffer_.Data() + static_cast<ptrdiff_t>(c * ch) * waveBuffer_.Stride());
        for (int x = 0; x < w; ++x) row[x] = white;
    }
    TSurfacePicture p;
    p.Pixels = waveBuffer_.Data();
    p.Stride = waveBuffer_.Stride();
    p.Width = p.SurfaceWidth = w;
    p.Height = p.SurfaceHeight = h;
    // PTS -1 is passed with the picture.
    p.PTS = -1;
    surface->Show(p);
}

}  // namespace vexlo
