// The clocks of a playback, in seconds.
#include <chrono>
#include <cmath>

#include "player/Playback.h"

namespace vexlo {

int64_t WallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Microseconds over one million, on the steady clock, so it measures spans only.
double WallClock() { return WallClockUs() / 1000000.0; }

double TPlayback::AudioClock() const { return audioClockNow_.At(WallClock()); }

// Paused, it is the last shown pts; before any picture (drift 0), the start time; otherwise the
// drift (pts minus the wall time when shown) plus now, so it runs on in wall time.
double TPlayback::VideoClock() const {
    if (paused_) return videoCurrentPts_;
    const double drift = videoCurrentPtsDrift_;
    if (drift == 0) return startTime_ / 1000000.0;
    return drift + WallClock();
}

// With a sound stream the sound clock leads; otherwise the pictures do.
double TPlayback::MasterClock() const { return audioIndex_ >= 0 ? AudioClock() : VideoClock(); }

bool TPlayback::SoundClockRuns() const { return audioIndex_ >= 0 && !audioSilent_ && !audioAwaitsPicture_; }

// NaN when no sound clock runs, so callers must test it with isnan.
double TPlayback::SyncDiff() const { return SoundClockRuns() ? VideoClock() - AudioClock() : NAN; }

}  // namespace vexlo
