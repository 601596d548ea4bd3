// Files of shapes real recordings have: a cover picture beside the sound, a stream with a
// single key picture, extreme picture sides, many sound channels, very low sample rates.
#include <string>

#include "PlayerHelpers.h"
#include "player/AudioDevice.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

std::string CoverClip(const std::string& ext, const std::string& audioCodec, const std::string& pictureCodec) {
    return MediaFixture("player_cover." + ext, {"-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:sample_rate=44100:duration=3",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc=size=64x64:rate=1:duration=1",
                                                "-map",
                                                "0:a",
                                                "-map",
                                                "1:v",
                                                "-frames:v",
                                                "1",
                                                "-c:a",
                                                audioCodec,
                                                "-c:v",
                                                pictureCodec,
                                                "-disposition:v",
                                                "attached_pic"});
}

// 4 s of H.264 in MPEG-TS whose only key picture is the first.
std::string SingleKeyPictureClip() {
    return MediaFixture("player_onekey.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f",
                                             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v",
                                             "libx264", "-g", "1000", "-c:a", "aac"});
}

// A tone on every one of `channels` channels of no named layout.
std::string ManyChannelClip(int channels) {
    std::string expr = "0.5*sin(440*2*PI*t)";
    for (int i = 1; i < channels; ++i) expr += "|0.5*sin(440*2*PI*t)";
    return MediaFixture("player_" + std::to_string(channels) + "ch.wav",
                        {"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=8000:d=1.5", "-c:a", "pcm_s16le"});
}

}  // namespace

// The cover is the only picture: it shows at once, and the sound's clock gives the position.
TEST_F(PlayerTest, CoverPicturesShowAtOnceWhileThePositionFollowsTheSound) {
    const std::string clips[] = {CoverClip("mp3", "libmp3lame", "mjpeg"), CoverClip("m4a", "aac", "png")};
    for (const std::string& clip : clips) {
        for (bool paused : {false, true}) {
            SCOPED_TRACE(clip + (paused ? " paused" : " playing"));
            MemorySurface surface(320, 240);
            PlayerRecord rec;
            TFFPlayer player;
            Prepare(player, rec);
            ASSERT_TRUE(player.Open(clip, &surface, paused)) << player.LastError();
            EXPECT_EQ(rec.frameWidth, 64);
            ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0 || rec.Has(psEnd); }));
            ASSERT_GT(surface.Count(), 0u);
            EXPECT_EQ(surface.Last().Width, 240);
            EXPECT_EQ(surface.Last().Height, 240);
            if (paused) {
                ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause); }));
                player.Resume();
            }
            EXPECT_FALSE(rec.Has(psEnd));
            ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
            ASSERT_GE(rec.positions.size(), 10u);
            EXPECT_TRUE(std::is_sorted(rec.positions.begin(), rec.positions.end()));
            EXPECT_GE(rec.positions.back(), rec.duration - 200000);
            // A seek shows the cover again and the position follows.
            surface.Clear();
            player.Seek(1000000, 1, true);
            EXPECT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
            EXPECT_TRUE(PumpFor([&] {
                const int64_t position = player.CurrentPosition();
                return position >= 800000 && position < 1500000;
            })) << player.CurrentPosition();
        }
    }
}

// After a seek the decoder finds no key picture before the end: the pictures are decoded
// from the key picture before the target instead, and playing goes on.
TEST_F(PlayerTest, SeeksInAStreamWithOneKeyPictureShowThePictureOfTheTarget) {
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(SingleKeyPictureClip(), &surface, true)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psPause) && surface.Count() > 0; }));
    WaitUntilSettled(surface);
    for (int64_t target : {2000000, 1000000, 3000000}) {
        SCOPED_TRACE(target);
        surface.Clear();
        player.Seek(target, 1, true);
        ASSERT_TRUE(PumpFor([&] { return surface.Count() > 0; }));
        EXPECT_NEAR(static_cast<double>(surface.All().front().PTS), static_cast<double>(target), 80000.0);
        EXPECT_TRUE(PumpFor([&] { return std::llabs(player.CurrentPosition() - target) < 80000; }))
            << player.CurrentPosition();
    }
    // Playing on from there reaches the end.
    player.Resume();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    EXPECT_GE(surface.Last().PTS, 3800000);
}

// A picture far wider or taller than the surface keeps at least two pixels on its short side.
TEST_F(PlayerTest, ExtremelyNarrowPicturesStillShow) {
    struct Case {
        const char* size;
        int width, height;
    };
    const Case cases[] = {{"4096x16", 320, 2}, {"16x4096", 2, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string clip =
            MediaFixture(std::string("player_") + c.size + ".mkv",
                         {"-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=25:duration=0.4", "-c:v",
                          "libx264", "-pix_fmt", "yuv420p"});
        MemorySurface surface(320, 240);
        PlayerRecord rec;
        TFFPlayer player;
        Prepare(player, rec);
        ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
        ASSERT_GT(surface.Count(), 0u);
        const auto last = surface.Last();
        EXPECT_EQ(last.Width, c.width);
        EXPECT_EQ(last.Height, c.height);
        EXPECT_EQ(last.X, (320 - c.width) / 2);
        EXPECT_EQ(last.Y, (240 - c.height) / 2);
    }
}

// Sound of more channels than the device has, in no named layout, is mixed down; sound of
// a very low rate is resampled. Both are heard for their whole length.
TEST_F(PlayerTest, SoundOfManyUnnamedChannelsOrALowRateIsHeardToTheEnd) {
    const std::string lowRate =
        MediaFixture("player_1khz.wav",
                     {"-f", "lavfi", "-i", "sine=frequency=100:sample_rate=1000:duration=1.5", "-c:a", "pcm_s16le"});
    for (const std::string& clip : {ManyChannelClip(32), lowRate}) {
        SCOPED_TRACE(clip);
        LogRecord log;
        MemorySurface surface(160, 120);
        PlayerRecord rec;
        TFFPlayer player;
        Prepare(player, rec);
        std::atomic<int64_t> loudFrames{0}, frames{0};
        player.SetOnAudioTap([&](const int16_t* s, int n, int channels, int64_t) {
            for (int i = 0; i < n; ++i) {
                frames += 1;
                if (std::abs(s[i * channels]) > 1000) loudFrames += 1;
            }
        });
        ASSERT_TRUE(player.Open(clip, &surface, false)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
        player.Stop(true);
        EXPECT_FALSE(log.Contains("Rematrix"));
        EXPECT_FALSE(log.Contains("Cannot convert"));
        ASSERT_GE(rec.positions.size(), 10u);
        EXPECT_TRUE(std::is_sorted(rec.positions.begin(), rec.positions.end()));
        // A tone crosses the threshold on most of its samples.
        EXPECT_GT(loudFrames.load(), frames.load() / 2);
    }
}

// Closing a sound device waits for about three of its buffers, and Stop waits for that: a
// buffer stays short whatever the source's rate, and the device never plays below it.
TEST(PlayerAudioDevice, TheBufferStaysShortAtEverySampleRate) {
    const double longest = 1024.0 / 44100.0;
    for (int rate : {1000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000}) {
        for (int channels : {1, 2, 32}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
            const TAudioDeviceRequest r = AudioDeviceRequest(rate, channels);
            EXPECT_GE(r.Rate, rate);
            EXPECT_GT(r.Samples, 0);
            EXPECT_LE(static_cast<double>(r.Samples) / r.Rate, longest);
            EXPECT_EQ(r.Channels, channels == 1 ? 1 : 2);
        }
    }
}
