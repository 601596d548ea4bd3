#pragma once
// When the pictures of the queue are shown, decided on the play thread as each comes up (not
// when it is queued, which is up to a queue's length earlier): the time between two pictures,
// shortened or lengthened by how far the shown picture is from the sound, and a late picture
// dropped only when the one after it is queued and due as well.
#include <cmath>

namespace vexlo {

class TPicturePacer {
public:
    enum TAction { paWait, paShow, paDrop };
    struct TDecision {
        TAction Action = paWait;
        double Wait = 0;  // paWait: seconds until the picture is due
    };

    // The length of a picture whose own time tells none (the stream's frame rate).
    void SetNominalDuration(double seconds) { nominal_ = seconds > 0 ? seconds : 0.04; }
    // The next picture is shown at once and the times run on from it (a start, a seek).
    void Restart() { restart_ = true; }
    // A picture shown out of turn (while paused): the times run on from it.
    void Shown(double now, double pts);
    // Moves the schedule on by `seconds` (the time spent paused).
    void Shift(double seconds) { frameTimer_ += seconds; }

    // headPts: the picture up next; nextPts: the one queued after it, NAN without one; diff:
    // the shown picture's clock minus the sound's, NAN when there is no sound to follow.
    TDecision Decide(double now, double headPts, double nextPts, double diff, bool mayDrop);

    // The wait after a picture lasting `duration` for pictures `diff` ahead of the sound.
    static double TargetDelay(double duration, double diff);

private:
    double Duration(double from, double to) const;

    bool restart_ = true;
    double frameTimer_ = 0;  // wall clock (s) at which the last picture was due
    double lastPts_ = NAN;
    double nominal_ = 0.04;
};

}  // namespace vexlo
