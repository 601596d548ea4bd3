// OnHook: the handler's changes reach the surface, its exceptions do not, and CurrentFrame
// returns what was shown.
#include "PlayerHelpers.h"

using namespace vexlo;
using namespace vexlo::test;

TEST_F(PlayerTest, HookChangesReachTheShownPictureAndCurrentFrame) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    std::vector<int64_t> hookTimes;
    std::mutex m;
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t pts) {
        EXPECT_FALSE(MainThread::Instance().IsMainThread());
        EXPECT_EQ(b->Width(), 320);
        EXPECT_EQ(b->Height(), 240);
        for (int y = 0; y < b->Height(); ++y) std::fill(b->ScanLine(y), b->ScanLine(y) + b->Width() * 3, uint8_t{255});
        std::lock_guard<std::mutex> lock(m);
        hookTimes.push_back(pts);
    });
    ASSERT_TRUE(player.Open(AvClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 10; }));
    player.Pause();
    PumpSome(200);
    for (const auto& s : surface.All()) EXPECT_GT(s.MeanLuma, 250.0) << s.PTS;
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_GE(hookTimes.size(), 10u);
        EXPECT_EQ(hookTimes.front(), 0);
        EXPECT_TRUE(std::is_sorted(hookTimes.begin(), hookTimes.end()));
    }
    TBitmap* frame = player.CurrentFrame();
    ASSERT_EQ(frame->Width(), 320);
    ASSERT_EQ(frame->Height(), 240);
    EXPECT_EQ(player.CurrentFramePTS(), surface.Last().PTS);
    for (int y : {0, 120, 239})
        for (int x : {0, 160, 319}) EXPECT_GT(frame->ScanLine(y)[x * 3 + 1], 245) << x << "," << y;
}

TEST_F(PlayerTest, AnExceptionInTheHookShowsThePictureUnchangedAndIsLogged) {
    LogRecord log;
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t) {
        for (int y = 0; y < b->Height(); ++y) std::fill(b->ScanLine(y), b->ScanLine(y) + b->Width() * 3, uint8_t{255});
        throw std::runtime_error("the effect failed");
    });
    ASSERT_TRUE(player.Open(BlackThenWhiteClip(), &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 5; }));
    player.Stop(true);
    EXPECT_TRUE(log.Contains("Error occurs OnHook: the effect failed"));
    // The clip starts black; the hook's white never got through.
    for (const auto& s : surface.All()) {
        if (s.PTS < 900000) {
            EXPECT_LT(s.MeanLuma, 40.0) << s.PTS;
        }
    }
}

TEST_F(PlayerTest, OddSizesAreShownAtTheNextEvenSizeDownInTheirOwnAspect) {
    const std::string odd = MediaFixture(
        "player_odd.mkv", {"-f", "lavfi", "-i", "testsrc=size=161x121:rate=25:duration=0.5", "-c:v", "ffv1"});
    MemorySurface surface(400, 100);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(odd, &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    // 160 x 120 into 400 x 100: full height, bars left and right.
    auto last = surface.Last();
    EXPECT_EQ(last.Height, 100);
    EXPECT_EQ(last.Width, 132);  // 100 * 160 / 120 = 133.3, down to even
    EXPECT_EQ(last.X, (400 - 132) / 2);
    EXPECT_EQ(last.Y, 0);
    TBitmap* frame = player.CurrentFrame();
    EXPECT_EQ(frame->Width(), 161);
    EXPECT_EQ(frame->Height(), 121);
    // Stretched over the whole surface.
    player.SetAspectRatio(-1);
    ASSERT_TRUE(PumpFor([&] { return surface.Last().Width == 400; }));
    EXPECT_EQ(surface.Last().Height, 100);
    // The host's surface shrinks and asks to be drawn again: the last picture, at the new size.
    player.SurfaceResized(200, 50);
    player.SurfaceExposed();
    ASSERT_TRUE(PumpFor([&] { return surface.Last().Width == 200; }));
    EXPECT_EQ(surface.Last().Height, 50);
    EXPECT_EQ(surface.Last().SurfaceWidth, 200);
    EXPECT_EQ(player.ScreenWidth(), 200);
}

// A phone clip stored 568x320 (white top half) with a display matrix: the hook and the
// surface get the upright picture the conversion writes, so the edit windows place their
// margins and watermarks where the file will have them.
TEST_F(PlayerTest, RotatedClipsAreShownUpright) {
    const struct {
        int rotation;
        bool whiteRight;  // a clockwise quarter turn brings the top to the right
    } cases[] = {{90, true}, {270, false}};
    for (const auto& c : cases) {
        MemorySurface surface(400, 400);
        PlayerRecord rec;
        TFFPlayer player;
        Prepare(player, rec);
        std::mutex m;
        int hookW = 0, hookH = 0;
        double left = 0, right = 0;
        player.SetHook(true);
        player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t) {
            auto mean = [&](int x0, int x1) {
                double sum = 0;
                for (int y = 0; y < b->Height(); y += 8)
                    for (int x = x0; x < x1; x += 8) sum += b->ScanLine(y)[x * 3 + 1];
                return sum / ((b->Height() + 7) / 8) / ((x1 - x0 + 7) / 8);
            };
            std::lock_guard<std::mutex> lock(m);
            hookW = b->Width();
            hookH = b->Height();
            left = mean(8, b->Width() / 2 - 8);
            right = mean(b->Width() / 2 + 8, b->Width() - 8);
        });
        ASSERT_TRUE(player.Open(PhoneClip(c.rotation), &surface, false)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 3; }));
        player.Stop(true);
        EXPECT_EQ(rec.frameWidth, 320) << c.rotation;
        EXPECT_EQ(rec.frameHeight, 568) << c.rotation;
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(hookW, 320) << c.rotation;
        EXPECT_EQ(hookH, 568) << c.rotation;
        EXPECT_EQ(right > 200, c.whiteRight) << c.rotation << ": left " << left << ", right " << right;
        EXPECT_EQ(left > 200, !c.whiteRight) << c.rotation << ": left " << left << ", right " << right;
        // Shown in its upright shape: taller than wide.
        EXPECT_GT(surface.Last().Height, surface.Last().Width) << c.rotation;
    }
}
