// Exact seeks, stepping while paused and redrawing the paused picture, on a clip whose every
// picture carries its own number.
#include <string>

#include "PlayerHelpers.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

constexpr int kBits = 10;
constexpr int kBlock = 32;   // pixels per bit, left to right from the lowest bit
constexpr int kBitRow = 60;  // the bits fill the top half; the bottom half is mid grey

// 12 s at 30 pictures a second, key pictures at 0 s and 10 s only, B-pictures between, and
// a tone. Picture n shows n in binary as black and white blocks.
std::string NumberedClip() {
    return MediaFixture("player_numbered.mp4", {"-f",
                                                "lavfi",
                                                "-i",
                                                "color=black:size=320x240:rate=30:duration=12,format=gray,"
                                                "geq=lum='if(lt(Y,120),255*mod(floor(N/pow(2,floor(X/32))),2),128)'",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:sample_rate=44100:duration=12",
                                                "-c:v",
                                                "libx264",
                                                "-g",
                                                "300",
                                                "-keyint_min",
                                                "300",
                                                "-sc_threshold",
                                                "0",
                                                "-qp",
                                                "12",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-c:a",
                                                "aac",
                                                "-shortest"});
}

int64_t PictureTime(int n) { return (static_cast<int64_t>(n) * 1000000 + 15) / 30; }
int PictureAt(int64_t pts) { return static_cast<int>(std::llround(pts * 30.0 / 1000000.0)); }

// The number drawn on the last picture the surface showed (shown at 320 x 240).
int ShownNumber(const MemorySurface& surface) {
    const std::vector<uint32_t> px = surface.LastPixels();
    const auto last = surface.Last();
    if (last.Width != 320 || px.size() < static_cast<size_t>(320 * 240)) return -1;
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit)
        if (MemorySurface::Luma(px[static_cast<size_t>(kBitRow) * 320 + bit * kBlock + kBlock / 2]) > 128)
            n |= 1 << bit;
    return n;
}

// The same from a hook's 24-bit picture.
int HookNumber(const TBitmap& b) {
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit)
        if (b.ScanLine(kBitRow)[(bit * kBlock + kBlock / 2) * 3 + 1] > 128) n |= 1 << bit;
    return n;
}

class ExactSeek : public PlayerTest {
protected:
    // Opens the numbered clip paused and waits for its first pictures to be out.
    void OpenPaused() {
        Prepare(player, rec);
        ASSERT_TRUE(player.Open(NumberedClip(), &surface, true)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause) && surface.Count() > 0; }));
        WaitUntilSettled(surface);
    }
    // Waits until the surface shows picture n and the position reads its time.
    ::testing::AssertionResult Shows(int n) {
        PumpFor([&] { return ShownNumber(surface) == n && player.CurrentPosition() == PictureTime(n); }, 20);
        WaitUntilSettled(surface);
        const int shown = ShownNumber(surface);
        if (shown != n) return ::testing::AssertionFailure() << "shows picture " << shown << ", not " << n;
        if (surface.Last().PTS != PictureTime(n))
            return ::testing::AssertionFailure() << "the shown picture's time is " << surface.Last().PTS;
        if (player.CurrentPosition() != PictureTime(n))
            return ::testing::AssertionFailure() << "the position reads " << player.CurrentPosition();
        return ::testing::AssertionSuccess();
    }
    MemorySurface surface{320, 240};
    PlayerRecord rec;
    TFFPlayer player;
};

}  // namespace

// The clip's pictures carry their numbers as the ffmpeg program decodes them, and the player
// opens on picture 0.
TEST_F(ExactSeek, TheClipsPicturesCarryTheirNumbers) {
    for (int n : {1, 192, 299, 300}) {
        int status = -1;
        const std::string gray = test::RunProgram(
            {"ffmpeg", "-v", "error", "-i", NumberedClip(), "-vf", "select=eq(n\\," + std::to_string(n) + ")",
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
            &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(gray.size(), 320u * 240u);
        int decoded = 0;
        for (int bit = 0; bit < kBits; ++bit)
            if (static_cast<uint8_t>(gray[static_cast<size_t>(kBitRow) * 320 + bit * kBlock + kBlock / 2]) > 128)
                decoded |= 1 << bit;
        EXPECT_EQ(decoded, n);
    }
    // A paused start shows its first pictures; the position reads the last one's time.
    OpenPaused();
    EXPECT_LE(ShownNumber(surface), 1);
    EXPECT_EQ(ShownNumber(surface), PictureAt(surface.Last().PTS));
    EXPECT_EQ(player.CurrentPosition(), surface.Last().PTS);
}

// Every exact seek shows the picture at (or just after) the target, never the key picture
// before it, and the position reads that picture's time; the sound and pictures play on from
// there.
TEST_F(ExactSeek, APausedExactSeekShowsThePictureAtTheTargetAndPlaysOnFromIt) {
    std::mutex m;
    std::vector<std::pair<int64_t, int>> hooked;  // time, number drawn
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t pts) {
        std::lock_guard<std::mutex> lock(m);
        hooked.emplace_back(pts, HookNumber(*b));
    });
    OpenPaused();
    struct Case {
        int64_t target;
        int picture;
    };
    const Case cases[] = {
        {6400000, 192},   // mid-way between the key pictures
        {6410000, 193},   // between two pictures: the next one
        {6433000, 193},   // a time shown in milliseconds names its picture
        {500000, 15},     // backwards
        {10100000, 303},  // just past the second key picture
        {9966667, 299},   // the last picture before it
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        {
            std::lock_guard<std::mutex> lock(m);
            hooked.clear();
        }
        surface.Clear();
        player.Seek(c.target, 0, true);
        EXPECT_TRUE(Shows(c.picture));
        // Nothing before the target reached the hook or the surface.
        for (const auto& s : surface.All()) EXPECT_EQ(s.PTS, PictureTime(c.picture));
        std::lock_guard<std::mutex> lock(m);
        ASSERT_FALSE(hooked.empty());
        for (const auto& [pts, number] : hooked) {
            EXPECT_EQ(pts, PictureTime(number));
            EXPECT_GE(number, c.picture);
        }
    }
    EXPECT_EQ(rec.Count(psPause), 1);
    EXPECT_FALSE(rec.Has(psResume));

    // Playing on from 6.400 s decodes 193, 194, 195 ... and shows them in order.
    player.Seek(6400000, 0, true);
    ASSERT_TRUE(Shows(192));
    {
        std::lock_guard<std::mutex> lock(m);
        hooked.clear();
    }
    surface.Clear();
    player.Resume();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 10; }));
    player.Pause();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(hooked.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hooked[static_cast<size_t>(i)].second, 193 + i);
        EXPECT_EQ(hooked[static_cast<size_t>(i)].first, PictureTime(193 + i));
    }
    const auto shown = surface.All();
    EXPECT_GE(PictureAt(shown.front().PTS), 193);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i].PTS, shown[i - 1].PTS);
}

// A key-picture seek stays available for dragging: it shows the key picture before the
// target at once.
TEST_F(ExactSeek, AKeyPictureSeekLandsOnTheKeyPictureBeforeTheTarget) {
    OpenPaused();
    player.Seek(6400000, AVSEEK_FLAG_BACKWARD, true, smKeyFrame);
    EXPECT_TRUE(Shows(0));
    player.Seek(11000000, AVSEEK_FLAG_BACKWARD, true, smKeyFrame);
    EXPECT_TRUE(Shows(300));
    // A relative exact seek moves by exactly its seconds from the shown picture.
    player.SeekBy(-1.0, 0, true);
    EXPECT_TRUE(Shows(270));
}

// Seeks asked for faster than they are done: the last one wins.
TEST_F(ExactSeek, TheLastOfSeveralQuickSeeksIsTheOneShown) {
    OpenPaused();
    player.Seek(3000000, 0, false);
    player.Seek(9000000, 0, false);
    player.Seek(8000000, 0, false);
    EXPECT_TRUE(Shows(240));
}

// Stepping while paused: the next picture is decoded on, the previous one is an exact seek
// one picture back; playing on continues from the shown picture.
TEST_F(ExactSeek, StepsWhilePausedShowTheNextAndThePreviousPicture) {
    OpenPaused();
    player.Seek(6400000, 0, true);
    ASSERT_TRUE(Shows(192));
    player.StepForward();
    EXPECT_TRUE(Shows(193));
    player.StepForward();
    EXPECT_TRUE(Shows(194));
    player.StepBack(true);
    EXPECT_TRUE(Shows(193));
    player.StepBack(true);
    EXPECT_TRUE(Shows(192));
    player.StepBack(true);
    EXPECT_TRUE(Shows(191));
    player.StepForward();
    EXPECT_TRUE(Shows(192));
    // Across the key picture at 10 s, both ways.
    player.Seek(PictureTime(299), 0, true);
    ASSERT_TRUE(Shows(299));
    player.StepForward();
    EXPECT_TRUE(Shows(300));
    player.StepBack(true);
    EXPECT_TRUE(Shows(299));
    EXPECT_EQ(rec.Count(psPause), 1);
    EXPECT_FALSE(rec.Has(psResume));
    // Playing on from a step back.
    player.StepBack(true);
    ASSERT_TRUE(Shows(298));
    surface.Clear();
    player.Resume();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() >= 3; }));
    player.Pause();
    const auto shown = surface.All();
    EXPECT_GE(PictureAt(shown.front().PTS), 299);
    EXPECT_LE(PictureAt(shown.front().PTS), 301);
}

// While paused the hook can be run again on the shown picture as it was decoded: a moved
// drawing leaves no trace where it was, nothing is decoded and the position stays.
TEST_F(ExactSeek, RefreshPausedRedrawsTheShownPictureWithTheHooksNewDrawing) {
    std::atomic<int> squareX{0};
    std::atomic<int> hookCalls{0};
    std::atomic<int64_t> lastHookPts{-1};
    player.SetHook(true);
    player.SetOnHook([&](TCustomPlayer*, TBitmap* b, int64_t pts) {
        // A black square in the grey bottom half, where squareX says.
        for (int y = 160; y < 200; ++y)
            std::fill(b->ScanLine(y) + squareX * 3, b->ScanLine(y) + (squareX + 40) * 3, uint8_t{0});
        lastHookPts = pts;
        ++hookCalls;
    });
    OpenPaused();
    player.Seek(6400000, 0, true);
    ASSERT_TRUE(Shows(192));
    auto luma = [&](int x, int y) {
        return MemorySurface::Luma(surface.LastPixels()[static_cast<size_t>(y) * 320 + x]);
    };
    EXPECT_LT(luma(20, 180), 30.0);
    EXPECT_GT(luma(220, 180), 100.0);
    const int callsBefore = hookCalls;
    const size_t shownBefore = surface.Count();
    squareX = 200;
    player.RefreshPaused();
    ASSERT_TRUE(PumpFor([&] { return surface.Count() > shownBefore; }, 20));
    WaitUntilSettled(surface);
    EXPECT_GT(luma(20, 180), 100.0);  // the old square is gone
    EXPECT_LT(luma(220, 180), 30.0);
    EXPECT_EQ(ShownNumber(surface), 192);
    EXPECT_EQ(surface.Last().PTS, PictureTime(192));
    EXPECT_EQ(player.CurrentPosition(), PictureTime(192));
    EXPECT_EQ(hookCalls - callsBefore, 1);
    EXPECT_EQ(lastHookPts, PictureTime(192));
    // With the hook off the picture shows as decoded.
    player.SetHook(false);
    player.RefreshPaused();
    ASSERT_TRUE(PumpFor([&] { return luma(220, 180) > 100.0; }, 20));
    EXPECT_GT(luma(20, 180), 100.0);
    EXPECT_EQ(player.CurrentPosition(), PictureTime(192));
    // Snapshots take the redrawn picture too.
    TBitmap* frame = player.CurrentFrame();
    ASSERT_EQ(frame->Width(), 320);
    EXPECT_GT(frame->ScanLine(180)[220 * 3 + 1], 100);
}

// The sound after an exact seek starts at the target too: loud before 6.4 s and quiet after,
// nothing loud is heard when playing from 6.400 s, while the quiet tone is.
TEST_F(ExactSeek, TheSoundAfterAnExactSeekStartsAtTheTarget) {
    const std::string clip =
        MediaFixture("player_loud_then_quiet.mkv",
                     {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=8", "-f", "lavfi", "-i",
                      "aevalsrc=if(lt(t\\,6.4)\\,0.5\\,0.05)*sin(440*2*PI*t):s=44100:d=8", "-c:v", "libx264", "-g",
                      "300", "-keyint_min", "300", "-sc_threshold", "0", "-c:a", "pcm_s16le", "-shortest"});
    std::atomic<bool> listening{false};
    std::atomic<int> loudest{0};
    player.SetOnAudioTap([&](const int16_t* s, int n, int channels, int64_t) {
        if (!listening) return;
        for (int i = 0; i < n * channels; ++i) loudest = std::max(loudest.load(), std::abs(static_cast<int>(s[i])));
    });
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(clip, &surface, true)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause) && surface.Count() > 0; }));
    WaitUntilSettled(surface);
    player.Seek(6400000, 0, true);
    ASSERT_TRUE(PumpFor([&] { return player.CurrentPosition() == PictureTime(192); }));
    WaitUntilSettled(surface);
    listening = true;
    player.Resume();
    ASSERT_TRUE(PumpFor([&] { return player.CurrentPosition() >= 7000000 || rec.Has(psEnd); }));
    player.Stop(true);
    EXPECT_GT(loudest.load(), 800);   // the quiet tone, 0.05 of full scale
    EXPECT_LT(loudest.load(), 4000);  // never the loud one, 0.5
}
