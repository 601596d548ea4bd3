// Files of other kinds: sound only, bitmap subtitles, no sound device, damaged files; and
// the sound output's volume and mute.
#include <cstdlib>
#include <fstream>
#include <random>

#include "PlayerHelpers.h"
#include "SubtitleFixture.h"

using namespace vexlo;
using namespace vexlo::test;

TEST_F(PlayerTest, SoundOnlyFilesDrawTheWaveformAndRepeatTheirEnd) {
    MemorySurface surface(200, 100);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(AudioOnlyClip(), &surface, false)) << player.LastError();
    // With no picture stream, the file-open event reports a width and height of -1.
    EXPECT_EQ(rec.frameWidth, -1);
    EXPECT_EQ(rec.frameHeight, -1);
    // The duration is in microseconds and must be 1.5 s, give or take 0.1 s.
    EXPECT_NEAR(static_cast<double>(rec.duration), 1500000.0, 100000.0);
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    const int ends = rec.Count(psEnd);
    PumpSome(300);
    EXPECT_GT(rec.Count(psEnd), ends);  // reported again at every position update
    auto shown = surface.All();
    ASSERT_GE(shown.size(), 20u);
    // Waveform pictures carry PTS -1 and cover the whole 200 x 100 surface.
    EXPECT_EQ(shown.back().PTS, -1);
    EXPECT_EQ(shown.back().Width, 200);
    EXPECT_EQ(shown.back().Height, 100);
    // A 440 Hz tone draws a wave: some of the surface is white, most is black.
    double maxLuma = 0;
    for (const auto& s : shown) maxLuma = std::max(maxLuma, s.MeanLuma);
    // Above 5 shows that something was drawn; below 200 shows that the surface is not all white.
    EXPECT_GT(maxLuma, 5.0);
    EXPECT_LT(maxLuma, 200.0);
    // The last position reported lies within 0.15 s below the duration and never past it.
    EXPECT_LE(rec.positions.back(), rec.duration);
    EXPECT_GE(rec.positions.back(), rec.duration - 150000);
    EXPECT_EQ(player.CurrentFrame()->Width(), 0);  // no pictures in the file
}

TEST_F(PlayerTest, BitmapSubtitlesAreBlendedOnThePicture) {
    const std::string subs = dir.file("subs.mkv");
    // The checked windows stay 0.1 s clear of the 0.6 s and 1.4 s passed here, so pictures near
    // the edges are not judged. The box values 120 and 40 multiply to 4800, which is 1/16 of 320 x
    // 240.
    ASSERT_TRUE(WriteDvdSubtitles(subs, 320, 240, {100, 150, 120, 40}, 0.6, 1.4));
    const std::string video = MediaFixture(
        "player_black.mkv",
        {"-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "2"});
    const std::string movie = dir.file("movie.mkv");
    int status = -1;
    // The -c copy option muxes the black video and the subtitle stream into one file without
    // re-encoding either.
    RunProgram({"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", video, "-i", subs, "-map",
                "0:v", "-map", "1:s", "-c", "copy", movie},
               &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(FfprobeValue(movie, "stream=codec_name", "s"), "dvd_subtitle");

    MemorySurface surface(320, 240);
    PlayerRecord rec;
    TFFPlayer player;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(movie, &surface, false)) << player.LastError();
    ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    int withBox = 0;
    for (const auto& s : surface.All()) {
        // Black is 0; the white box covers 1/16 of the picture.
        if (s.PTS < 500000 || s.PTS > 1500000) {
            EXPECT_LT(s.MeanLuma, 3.0) << s.PTS;
        }
        if (s.PTS > 700000 && s.PTS < 1300000) {
            // Here 255 / 16 is about 15.9, and up to 2 either way is allowed.
            EXPECT_NEAR(s.MeanLuma, 255.0 / 16, 2.0) << s.PTS;
            ++withBox;
        }
    }
    EXPECT_GE(withBox, 3);  // of 15; a slow (sanitizer) build drops some
}

TEST_F(PlayerTest, WithoutASoundDeviceTheFilePlaysOnTheVideoClock) {
    LogRecord log;
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MemorySurface surface(320, 240);
    PlayerRecord rec;
    {
        // The braces destroy the player before the variable is unset and before the checks.
        TFFPlayer player;
        Prepare(player, rec);
        // This replaces the dummy output that Prepare set, so that SDL's choice, and its failure,
        // take effect.
        player.SetAudioDriver(adDefault);
        ASSERT_TRUE(player.Open(AvClip(), &surface, false)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
    }
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(log.Contains("SDL_OpenAudio() failed: "));
    EXPECT_GE(surface.Count(), 10u);
    // A position of at least 1.9 s in the 2 s clip shows that the clock still advanced without
    // sound.
    EXPECT_GE(rec.positions.back(), 1900000);
}

TEST_F(PlayerTest, MuteWritesSilenceAndTheVolumeScalesTheSound) {
    struct Case {
        bool mute;
        int volume;
    };
    int64_t peaks[3] = {0, 0, 0};
    // Each case runs with a fresh player. The tap sees the samples after mute and volume are
    // applied, so the first case sets the reference peak.
    const Case cases[] = {{false, 128}, {false, 32}, {true, 128}};
    for (int i = 0; i < 3; ++i) {
        MemorySurface surface(160, 120);
        PlayerRecord rec;
        TFFPlayer player;
        Prepare(player, rec);
        player.SetMute(cases[i].mute);
        player.SetAudioVolume(cases[i].volume);
        std::atomic<int> peak{0};
        player.SetOnAudioTap([&](const int16_t* s, int frames, int channels, int64_t) {
            for (int k = 0; k < frames * channels; ++k) peak = std::max(peak.load(), std::abs(static_cast<int>(s[k])));
        });
        ASSERT_TRUE(player.Open(AudioOnlyClip(), &surface, false)) << player.LastError();
        ASSERT_TRUE(PumpFor([&] { return rec.Has(psEnd); }));
        player.Stop(true);
        peaks[i] = peak;
    }
    EXPECT_GT(peaks[0], 1000);
    // A volume of 32 of 128 should give a quarter of the full peak; for example, with a full peak
    // of 16000, the quieter peak must be 4000 ± 800.
    EXPECT_NEAR(static_cast<double>(peaks[1]), peaks[0] / 4.0, peaks[0] / 20.0);
    // Muted output must be exact zeros, not merely quiet.
    EXPECT_EQ(peaks[2], 0);
}

TEST_F(PlayerTest, DamagedFilesPlayWhatCanBeDecodedAndEnd) {
    const std::string source = StandardClip("ts");
    const std::string data = ReadFile(source);
    ASSERT_GT(data.size(), 10000u);
    const std::string truncated = dir.file("truncated.ts");
    // Only the first 60 % of the transport stream is kept.
    WriteFile(truncated, data.substr(0, data.size() * 6 / 10));
    std::string garbled = data;
    // The fixed seed makes the garbled bytes the same in every run; every 97th byte from a quarter
    // to half the file is replaced.
    std::mt19937 rng(7);
    for (size_t i = garbled.size() / 4; i < garbled.size() / 2; i += 97) garbled[i] = static_cast<char>(rng());
    const std::string corrupt = dir.file("corrupt.ts");
    WriteFile(corrupt, garbled);
    const std::string halfMkv = dir.file("half.mkv");
    const std::string mkv = ReadFile(StandardClip("mkv"));
    WriteFile(halfMkv, mkv.substr(0, mkv.size() / 2));
    for (const std::string& file : {truncated, corrupt, halfMkv}) {
        // A fresh LogRecord per file means a read error logged for one file cannot satisfy the
        // next.
        LogRecord log;
        MemorySurface surface(320, 240);
        PlayerRecord rec;
        TFFPlayer player;
        Prepare(player, rec);
        ASSERT_TRUE(player.Open(file, &surface, false)) << file << ": " << player.LastError();
        // A file passes if it either reaches its end or logs a read error, as long as more than
        // five pictures were shown.
        EXPECT_TRUE(PumpFor([&] { return rec.Has(psEnd) || log.Contains("while reading file"); })) << file;
        EXPECT_GT(surface.Count(), 5u) << file;
    }
}
