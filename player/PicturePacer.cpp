// The play thread's timing of pictures.
#include "player/PicturePacer.h"

#include <algorithm>

namespace vexlo {
namespace {
// Differences below this are left alone: correcting them would only shake the pictures' pace.
constexpr double kSyncThreshold = 0.01;
// Beyond this the two clocks are not of one timeline (a broken stamp): no correction.
constexpr double kNoSyncThreshold = 10.0;
// Further behind than this (a slow spell), the schedule starts again from now rather than
// rushing through the pictures it missed.
constexpr double kMaxLag = 0.1;
constexpr double kMaxPictureDuration = 10.0;
}  // namespace

void TPicturePacer::Shown(double now, double pts) {
    restart_ = false;
    frameTimer_ = now;
    lastPts_ = pts;
}

double TPicturePacer::Duration(double from, double to) const {
    const double d = to - from;
    return d > 0 && d < kMaxPictureDuration ? d : nominal_;
}

double TPicturePacer::TargetDelay(double duration, double diff) {
    if (std::isnan(diff) || std::fabs(diff) >= kNoSyncThreshold || std::fabs(diff) < kSyncThreshold) return duration;
    // The whole difference at once: halving it or doubling the delay overshoots and swings.
    return std::max(0.0, duration + diff);
}

TPicturePacer::TDecision TPicturePacer::Decide(double now, double headPts, double nextPts, double diff, bool mayDrop) {
    if (restart_) {
        Shown(now, headPts);
        return {paShow, 0};
    }
    const double delay = TargetDelay(Duration(lastPts_, headPts), diff);
    if (now < frameTimer_ + delay) return {paWait, frameTimer_ + delay - now};
    frameTimer_ += delay;
    if (delay > 0 && now - frameTimer_ > kMaxLag) frameTimer_ = now;
    lastPts_ = headPts;
    if (mayDrop && !std::isnan(nextPts) && now > frameTimer_ + Duration(headPts, nextPts)) return {paDrop, 0};
    return {paShow, 0};
}

}  // namespace vexlo
