// Pausing, resuming and seeking while a file plays.
#include <thread>

#include "PlayerHelpers.h"
#include "player/EventRing.h"

using namespace vexlo;
using namespace vexlo::test;

// A Resume while playing posts nothing, and two Pauses post one psPause. Two Resumes then post one
// psResume and the clip plays to its end.
TEST_F(PlayerTest, PauseTwiceReportsOnePauseAndResumeOnlyActsWhenPaused) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(AvClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 3; }));
    player.Resume();  // playing: nothing
    player.Pause();
    player.Pause();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause); }));
    // Waits long enough that a second pause event, if one were posted, would be counted.
    PumpSome(300);
    EXPECT_EQ(rec.Count(psPause), 1);
    EXPECT_EQ(rec.Count(psResume), 0);
    // Paused: no new pictures, the position stands.
    const size_t shown = surface.Count();
    const int64_t position = player.CurrentPosition();
    PumpSome(300);
    EXPECT_LE(surface.Count(), shown + 2);  // what was queued before the pause
    // Positions are in microseconds, so 80000 allows at most 80 ms of drift while paused.
    EXPECT_LE(player.CurrentPosition() - position, 80000);
    player.Resume();
    player.Resume();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    EXPECT_EQ(rec.Count(psResume), 1);
    // More than ten new pictures prove that playback really went on after the resume.
    EXPECT_GT(surface.Count(), shown + 10);
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureOfTheNewPositionAndStaysPaused) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    // Opened paused, so psPause arrives without any Pause call.
    ASSERT_TRUE(player.Open(SeekClip(), &surface, true)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause); }));
    WaitUntilSettled(surface);
    surface.Clear();
    // A key-picture seek while paused shows at most two pictures and posts no resume event.
    player.Seek(1300000, 1, true, smKeyFrame);
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
    PumpSome(300);
    auto shown = surface.All();
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 2u);
    // A backward key-picture seek lands on the key picture at or before the target (one every
    // 200 ms).
    EXPECT_LE(shown.front().PTS, 1300000);
    EXPECT_GE(shown.front().PTS, 1100000);
    EXPECT_EQ(rec.Count(psPause), 1);
    EXPECT_FALSE(rec.Has(psResume));
    // Exact seeks (any-frame ones too) land on the picture itself.
    surface.Clear();
    // An exact seek to 2.1 s: the first picture, the player's position and the last posted
    // position must all be within 80 ms of it.
    player.Seek(2100000, 4, true);
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
    PumpSome(200);
    EXPECT_NEAR(static_cast<double>(surface.All().front().PTS), 2100000.0, 80000.0);
    EXPECT_NEAR(static_cast<double>(player.CurrentPosition()), 2100000.0, 80000.0);
    EXPECT_NEAR(static_cast<double>(rec.positions.back()), 2100000.0, 80000.0);
    EXPECT_EQ(rec.Count(psPause), 1);
}

TEST_F(PlayerTest, SeeksClampToTheEndAndReturnToTheFirstFrameAfterTheEnd) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(VideoOnlyClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 3; }));
    // A target past the end is clamped, so the last posted position lies within 100 ms before the
    // duration.
    player.Seek(60000000, 0, true);  // a minute into a 2 s clip
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    EXPECT_LE(rec.positions.back(), rec.duration);
    EXPECT_GE(rec.positions.back(), rec.duration - 100000);
    EXPECT_GE(surface.Last().PTS, 1500000);
    // After the end, an any-frame seek to 0 shows the first picture again and plays on.
    surface.Clear();
    // Seeking after psEnd restarts playback without a Resume call, so a second psEnd follows.
    player.Seek(0, 4, false);
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
    EXPECT_EQ(surface.All().front().PTS, 0);
    ASSERT_TRUE(PumpFor([&] { return rec.Count(psEnd) >= 2; }));
}

// SeekBy takes seconds. +1.0 and then -0.5 leave the position 0.5 s after the start point.
TEST_F(PlayerTest, SeekByMovesByTheGivenSeconds) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(SeekClip(), &surface, true)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause); }));
    WaitUntilSettled(surface);
    const int64_t before = player.CurrentPosition();
    surface.Clear();
    player.SeekBy(1.0, 4, true);
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
    PumpSome(200);
    EXPECT_NEAR(static_cast<double>(player.CurrentPosition() - before), 1000000.0, 80000.0);
    surface.Clear();
    player.SeekBy(-0.5, 4, true);
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
    PumpSome(200);
    EXPECT_NEAR(static_cast<double>(player.CurrentPosition() - before), 500000.0, 80000.0);
}

// Consecutive posts of one kind keep only the newest. Five positions become one with PTS 500, and
// pause followed by resume leaves only resume.
TEST(PlayerEventRing, ABurstOfOneKindCollapsesToItsNewestAndAFullRingDropsItsOldest) {
    TEventRing ring;
    for (int i = 1; i <= 5; ++i) ring.Post({TEventRing::ekPosition, psPlay, i * 100});
    ring.Post({TEventRing::ekState, psPause, 0});
    ring.Post({TEventRing::ekState, psResume, 0});
    ring.Post({TEventRing::ekPosition, psPlay, 900});
    auto a = ring.Take(), b = ring.Take(), c = ring.Take();
    EXPECT_EQ(a.Kind, TEventRing::ekPosition);
    EXPECT_EQ(a.PTS, 500);
    EXPECT_EQ(b.Kind, TEventRing::ekState);
    EXPECT_EQ(b.State, psResume);
    EXPECT_EQ(c.PTS, 900);
    // Alternating kinds never collapse; the eleventh entry pushes out the first.
    for (int i = 0; i < 11; ++i) ring.Post({i % 2 ? TEventRing::ekState : TEventRing::ekPosition, psPlay, i});
    std::vector<int64_t> taken;
    for (int i = 0; i < 9; ++i) taken.push_back(ring.Take().PTS);
    // Only PTS 2 through 10 remain after eleven posts, so the oldest entries were pushed out.
    EXPECT_EQ(taken.front(), 2);
    EXPECT_EQ(taken.back(), 10);
}

// The handler sleeps 500 ms on its first call. The pictures shown meanwhile must reach the next
// call as just the newest position, at least three 40 ms frames on.
TEST_F(PlayerTest, PositionsWithinOneDeliveryCollapseToTheNewest) {
    MemorySurface surface(320, 240);
    TFFPlayer player;
    player.SetAudioDriver(adDummy);
    std::vector<int64_t> positions;
    player.SetOnPosition([&](TCustomPlayer*, int64_t pts) {
        positions.push_back(pts);
        // A slow handler: the pictures shown meanwhile become one delivery.
        if (positions.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    ASSERT_TRUE(player.Open(VideoOnlyClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return positions.size() >= 2; }));
    const size_t shownDuringSleep = surface.Count();
    // At least four pictures must be shown during the sleep, or the collapse check would prove
    // nothing.
    ASSERT_GE(shownDuringSleep, 4u);
    // The second delivery is the newest position, several pictures on, not the next one.
    EXPECT_GE(positions[1] - positions[0], 3 * 40000);
    player.Stop(true);
}
