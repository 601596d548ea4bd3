// When pictures are shown against the sound: the play thread's pacing of the picture queue,
// the sound's clock as heard, and the start of a file where both begin together.
#include <cmath>
#include <vector>

#include "PlayerHelpers.h"
#include "player/AudioClock.h"
#include "player/AudioDevice.h"
#include "player/PicturePacer.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr double kPicture = 1.0 / 30;

// A display thread with three pictures always queued, each shown in `showTimes[i]` seconds
// (the surface's copy), woken exactly when the pacer says. Returns the actions taken.
std::vector<TPicturePacer::TAction> Consume(const std::vector<double>& showTimes) {
    TPicturePacer pacer;
    pacer.SetNominalDuration(kPicture);
    std::vector<TPicturePacer::TAction> actions;
    double now = 100.0;
    size_t picture = 0;
    while (picture < showTimes.size()) {
        const double pts = picture * kPicture;
        const double next = (picture + 1) * kPicture;
        const TPicturePacer::TDecision d = pacer.Decide(now, pts, next, NAN, true);
        if (d.Action == TPicturePacer::paWait) {
            now += d.Wait;
            continue;
        }
        actions.push_back(d.Action);
        if (d.Action == TPicturePacer::paShow) now += showTimes[picture];
        ++picture;
    }
    return actions;
}

}  // namespace

// A surface that takes most of a picture's time to copy, or now and then longer than one,
// still gets every picture: the late one is shown when the next is not yet due.
TEST(PlayerPacing, ASlowSurfaceDropsNoPictureThatIsStillOnTime) {
    struct Case {
        const char* name;
        std::vector<double> showTimes;
    } cases[] = {
        {"each copy takes 25 ms", std::vector<double>(90, 0.025)},
        {"every tenth copy takes 50 ms",
         [] {
             std::vector<double> v(90, 0.005);
             for (size_t i = 0; i < v.size(); i += 10) v[i] = 0.050;
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto actions = Consume(c.showTimes);
        EXPECT_EQ(std::count(actions.begin(), actions.end(), TPicturePacer::paDrop), 0);
    }
    // One stall of three pictures' time: only the pictures whose successor is due go.
    std::vector<double> stall(30, 0.005);
    stall[5] = 3 * kPicture + 0.005;
    const auto actions = Consume(stall);
    const auto drops = std::count(actions.begin(), actions.end(), TPicturePacer::paDrop);
    EXPECT_GE(drops, 1);
    EXPECT_LE(drops, 3);
}

// A picture is dropped for lateness only while the one after it is queued and due too; the
// last one queued is shown however late.
TEST(PlayerPacing, ALatePictureIsDroppedOnlyWhenTheNextIsDueToo) {
    struct Case {
        const char* name;
        double late;  // seconds after the picture was due
        bool nextQueued;
        bool mayDrop;
        TPicturePacer::TAction expected;
    } cases[] = {
        {"a little late, next queued", 0.010, true, true, TPicturePacer::paShow},
        {"most of a picture late, next queued", 0.030, true, true, TPicturePacer::paShow},
        {"more than a picture late, next queued", 0.050, true, true, TPicturePacer::paDrop},
        {"more than a picture late, nothing after it", 0.050, false, true, TPicturePacer::paShow},
        {"more than a picture late, dropping off (a live capture)", 0.050, true, false, TPicturePacer::paShow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicturePacer pacer;
        pacer.SetNominalDuration(kPicture);
        ASSERT_EQ(pacer.Decide(10.0, 1.0, NAN, NAN, true).Action, TPicturePacer::paShow);  // the first, at once
        const double due = 10.0 + kPicture;
        const auto d =
            pacer.Decide(due + c.late, 1.0 + kPicture, c.nextQueued ? 1.0 + 2 * kPicture : NAN, NAN, c.mayDrop);
        EXPECT_EQ(d.Action, c.expected);
    }
}

// The wait before the next picture takes up the whole difference to the sound beyond a small
// tolerance, and ignores differences that are not of one timeline.
TEST(PlayerPacing, TheWaitFollowsTheDifferenceToTheSound) {
    struct Case {
        const char* name;
        double diff;  // video clock minus the sound's
        double wait;
    } cases[] = {
        {"no sound to follow", NAN, kPicture},
        {"in step", 0.0, kPicture},
        {"within the tolerance", 0.005, kPicture},
        {"pictures 15 ms behind", -0.015, kPicture - 0.015},
        {"pictures 15 ms ahead", 0.015, kPicture + 0.015},
        {"pictures 300 ms ahead", 0.300, kPicture + 0.300},
        {"pictures more than a picture behind", -0.050, 0.0},
        {"a broken stamp", 20.0, kPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicturePacer pacer;
        pacer.SetNominalDuration(kPicture);
        ASSERT_EQ(pacer.Decide(10.0, 1.0, NAN, NAN, true).Action, TPicturePacer::paShow);
        const auto d = pacer.Decide(10.0, 1.0 + kPicture, NAN, c.diff, true);
        if (c.wait > 0) {
            ASSERT_EQ(d.Action, TPicturePacer::paWait);
            EXPECT_NEAR(d.Wait, c.wait, 1e-9);
        } else {
            EXPECT_EQ(d.Action, TPicturePacer::paShow);
        }
    }
}

// After a restart (a seek) the next picture shows at once and the one after it a picture's
// time later, whatever the schedule was; a pause moves the schedule by its length.
TEST(PlayerPacing, RestartAndPauseMoveTheSchedule) {
    TPicturePacer pacer;
    pacer.SetNominalDuration(kPicture);
    ASSERT_EQ(pacer.Decide(10.0, 1.0, NAN, NAN, true).Action, TPicturePacer::paShow);
    pacer.Restart();
    EXPECT_EQ(pacer.Decide(50.0, 7.0, NAN, NAN, true).Action, TPicturePacer::paShow);
    auto d = pacer.Decide(50.0, 7.0 + kPicture, NAN, NAN, true);
    ASSERT_EQ(d.Action, TPicturePacer::paWait);
    EXPECT_NEAR(d.Wait, kPicture, 1e-9);
    pacer.Shift(2.0);
    d = pacer.Decide(50.0, 7.0 + kPicture, NAN, NAN, true);
    ASSERT_EQ(d.Action, TPicturePacer::paWait);
    EXPECT_NEAR(d.Wait, 2.0 + kPicture, 1e-9);
}

// The clock tells the time of the sound being heard: what was handed over last is heard after
// the device's latency, and the clock runs on between two hand-overs.
TEST(PlayerAudioClock, TellsTheTimeHeardCorrectedByTheLatency) {
    const double block = 1024.0 / 48000;
    struct Case {
        const char* name;
        double latency;
        double after;  // seconds after the hand-over
        double heard;
    } cases[] = {
        {"at the hand-over, no latency", 0, 0, 10.0},
        {"half a block on, no latency", 0, block / 2, 10.0 + block / 2},
        {"at the hand-over, a block of latency", block, 0, 10.0 - block},
        {"half a block on, a block of latency", block, block / 2, 10.0 - block / 2},
        {"no hand-over for long: the end of what was handed", block, 1.0, 10.0 + block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioClock clock;
        clock.Handed(10.0, 10.0 + block, c.latency, 500.0);
        EXPECT_NEAR(clock.At(500.0 + c.after), c.heard, 1e-9);
    }
    TAudioClock clock;
    clock.Handed(10.0, 10.0 + block, 0, 500.0);
    clock.Stand(10.0 + block);
    EXPECT_DOUBLE_EQ(clock.At(600.0), 10.0 + block);
}

TEST(PlayerAudioDevice, TheLatencyIsABufferButForTheDriversThatTakeItAtOnce) {
    struct Case {
        const char* driver;
        double latency;
    } cases[] = {
        {"disk", 0}, {"dummy", 0}, {"pulseaudio", 1024.0 / 48000}, {"alsa", 1024.0 / 48000}, {nullptr, 1024.0 / 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "(none)");
        EXPECT_DOUBLE_EQ(AudioDeviceLatency(c.driver, 1024, 48000), c.latency);
    }
    EXPECT_DOUBLE_EQ(AudioDeviceLatency("alsa", 1024, 0), 0);
}

// The sound of a file waits for its first picture: started while the decoder still prepares
// that picture, it ran ahead, and the pictures then due at once were dropped.
TEST_F(PlayerTest, TheSoundStartsWithTheFirstPicture) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    std::mutex m;
    int64_t firstSound = -1;
    player.SetOnAudioTap([&](const int16_t* s, int frames, int channels, int64_t wall) {
        std::lock_guard<std::mutex> lock(m);
        if (firstSound >= 0) return;
        for (int i = 0; i < frames * channels; ++i)
            if (s[i] != 0) {
                firstSound = wall;
                return;
            }
    });
    ASSERT_TRUE(player.Open(AvClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return firstSound >= 0 && surface.Count() > 0;
    }));
    player.Stop(true);
    const int64_t firstPicture =
        std::chrono::duration_cast<std::chrono::microseconds>(surface.All().front().Wall.time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_GE(firstSound, firstPicture);
}
