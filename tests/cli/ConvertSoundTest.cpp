// The sound of a conversion: where it starts when the source's sound starts late, DV's
// picture-paced sound, and the level of a surround source mixed down, across profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CliSupport.h"
#include "support/SoundMeasure.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

std::string ConvertOne(const TempDir& dir, int profile, const std::string& source, std::string* errors = nullptr) {
    TCliRun run = RunCli(dir, {"convert", "--profile", std::to_string(profile), "--out", dir.path(), source});
    if (errors) *errors = run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = Destinations(run.out);
    return run.status == 0 && out.size() == 1 ? out[0] : "";
}

struct TLateCase {
    const char* source;  // extension of LateSoundClip
    int profile;
    double slack = 0.04;  // seconds
};

// 604 and 700 lost the gap; the rest is one profile of every other container. WMA alone in
// ASF decodes 2048 samples late (the ffmpeg program's own WMA files as well).
const TLateCase kLateCases[] = {
    {"mp4", 604}, {"mkv", 604}, {"ts", 604},  {"mp4", 700}, {"mkv", 700},       {"ts", 700},
    {"mp4", 603}, {"mp4", 200}, {"mp4", 605}, {"mp4", 600}, {"ts", 608},        {"mp4", 701},
    {"mp4", 702}, {"mp4", 704}, {"mp4", 705}, {"mp4", 706}, {"mkv", 703, 0.07},
};

void PrintTo(const TLateCase& c, std::ostream* os) { *os << c.source << " to profile " << c.profile; }

class LateSound : public testing::TestWithParam<TLateCase> {};

TEST_P(LateSound, StaysTwoSecondsAfterThePicturesStart) {
    const TLateCase& c = GetParam();
    TempDir dir;
    const std::string source = LateSoundClip(c.source);
    ASSERT_FALSE(source.empty());
    const std::string out = ConvertOne(dir, c.profile, source);
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(ToneOnset(out), 2.0, c.slack) << c.source << " -> " << c.profile;
    // A file of sound alone keeps the source's whole time line, silence first.
    EXPECT_NEAR(SoundEnd(out), 6.0, 0.25) << c.source << " -> " << c.profile;
}

INSTANTIATE_TEST_SUITE_P(Profiles, LateSound, testing::ValuesIn(kLateCases),
                         [](const testing::TestParamInfo<TLateCase>& info) {
                             return std::string(info.param.source) + "To" + std::to_string(info.param.profile);
                         });

// Sources DV refused: Opus and Vorbis sound (in WebM), a phone's variable frame rate with
// sound starting a little after the picture, sound starting 2 s late; and a song with its
// cover, whose one picture is shown for the whole song.
std::string DvSource(const std::string& kind) {
    if (kind == "opus" || kind == "vorbis")
        return MediaFixture("dv-" + kind + ".webm",
                            {"-f",        "lavfi",    "-i",        "testsrc2=size=320x240:rate=25:duration=4",
                             "-f",        "lavfi",    "-i",        "sine=frequency=1000:sample_rate=48000:duration=4",
                             "-ac",       "2",        "-c:v",      "libvpx",
                             "-deadline", "realtime", "-cpu-used", "8",
                             "-b:v",      "300k",     "-c:a",      kind == "opus" ? "libopus" : "libvorbis"});
    if (kind == "vfr")
        return MediaFixture(
            "dv-vfr.mp4",
            {"-f",
             "lavfi",
             "-i",
             "testsrc2=size=320x240:rate=30:duration=4,select='not(between(t,1,1.5))*not(eq(mod(n,7),3))'",
             "-itsoffset",
             "0.07",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=1000:sample_rate=44100:duration=4",
             "-map",
             "0:v",
             "-map",
             "1:a",
             "-ac",
             "2",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-pix_fmt",
             "yuv420p",
             "-fps_mode",
             "vfr",
             "-c:a",
             "aac"});
    if (kind == "cover")
        return MediaFixture("dv-cover.mp3", {"-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=1000:sample_rate=44100:duration=3",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "color=c=red:s=200x200:d=1",
                                             "-map",
                                             "0:a",
                                             "-map",
                                             "1:v",
                                             "-frames:v",
                                             "1",
                                             "-ac",
                                             "2",
                                             "-c:a",
                                             "libmp3lame",
                                             "-c:v",
                                             "mjpeg",
                                             "-disposition:v",
                                             "attached_pic"});
    return LateSoundClip("mp4");
}

struct TDvCase {
    const char* source;
    int profile;
    double fps;
    double seconds;  // the source's picture
};

const TDvCase kDvCases[] = {
    {"opus", 608, 30000 / 1001.0, 4},  {"opus", 609, 25, 4}, {"vorbis", 608, 30000 / 1001.0, 4}, {"vorbis", 609, 25, 4},
    {"vfr", 608, 30000 / 1001.0, 4},   {"vfr", 609, 25, 4},  {"late", 608, 30000 / 1001.0, 6},   {"late", 609, 25, 6},
    {"cover", 608, 30000 / 1001.0, 3},
};

void PrintTo(const TDvCase& c, std::ostream* os) { *os << c.source << " to profile " << c.profile; }

class DvSound : public testing::TestWithParam<TDvCase> {};

// Every picture carries its share of 48 kHz sound: frames at a constant rate over the whole
// source, sound exactly as long, the tone in it.
TEST_P(DvSound, FillsEveryFrameOverTheWholePicture) {
    const TDvCase& c = GetParam();
    TempDir dir;
    const std::string source = DvSource(c.source);
    ASSERT_FALSE(source.empty());
    const std::string out = ConvertOne(dir, c.profile, source);
    ASSERT_FALSE(out.empty());
    std::string errors;
    RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", out, "-f", "null", "-"}, nullptr, &errors);
    EXPECT_EQ(errors, "") << "decoding " << out;
    const int frames = std::atoi(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", out})
                                     .c_str());
    EXPECT_NEAR(frames, c.seconds * c.fps, 2) << c.source << " -> " << c.profile;
    TDecodedSound sound = DecodeSound(out);
    EXPECT_EQ(sound.rate, 48000);
    EXPECT_NEAR(static_cast<double>(sound.Frames()), frames * 48000 / c.fps, 2) << "samples for " << frames;
    const double onset = std::string(c.source) == "late" ? 2.0 : std::string(c.source) == "vfr" ? 0.07 : 0;
    EXPECT_NEAR(ToneOnset(out), onset, 0.04);
    // The source's mono tone made stereo: 0.125 x 0.707 in each side.
    EXPECT_NEAR(ToneLevel(sound, 0, 1000, onset + 0.5), -24, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Sources, DvSound, testing::ValuesIn(kDvCases),
                         [](const testing::TestParamInfo<TDvCase>& info) {
                             return std::string(info.param.source) + "To" + std::to_string(info.param.profile);
                         });

// A second without sound in the middle of the source stays a second of silence, and the
// sound after it stays with its pictures.
TEST(DvSound, AGapInTheSourcesSoundStaysInItsPlace) {
    const std::string source =
        MediaFixture("gap-sound-1s.mkv", {"-f",       "lavfi",
                                          "-i",       "testsrc2=size=320x240:rate=25:duration=5",
                                          "-f",       "lavfi",
                                          "-i",       "sine=frequency=1000:sample_rate=48000:duration=5",
                                          "-af",      "aselect='not(between(t,2,3))'",
                                          "-ac",      "2",
                                          "-c:v",     "libx264",
                                          "-preset",  "ultrafast",
                                          "-pix_fmt", "yuv420p",
                                          "-c:a",     "aac"});
    for (int profile : {608, 609}) {
        TempDir dir;
        const std::string out = ConvertOne(dir, profile, source);
        ASSERT_FALSE(out.empty());
        TDecodedSound sound = DecodeSound(out);
        EXPECT_NEAR(ToneLevel(sound, 0, 1000, 0.5), -24, 1.5) << profile;
        EXPECT_LT(ToneLevel(sound, 0, 1000, 2.05), -40) << profile;
        // the step back in at 3 s: half a second of tone in this second
        EXPECT_NEAR(ToneLevel(sound, 0, 1000, 2.5), -24 - 6.02, 1.5) << profile;
        EXPECT_NEAR(SoundEnd(out), 5.0, 0.05) << profile;
    }
}

TEST(DvSound, ASourceWithoutPictureIsRefusedForWhatItLacks) {
    const std::string sound = MediaFixture(
        "sound-only-2s.m4a", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2", "-c:a", "aac"});
    for (int profile : {608, 609}) {
        TempDir dir;
        TCliRun run = RunCli(dir, {"convert", "--profile", std::to_string(profile), "--out", dir.path(), sound});
        EXPECT_EQ(run.status, 1) << profile;
        EXPECT_NE(run.err.find("DV needs a picture"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("50Mbps"), std::string::npos) << run.err;
    }
}

// NTSC DV carries 48 kHz only: the profile's other rate is resampled instead of refused.
TEST(DvSound, NtscTakesItsSoundAt48kHzWhateverRateIsChosen) {
    TempDir dir;
    TCliRun run = RunCli(
        dir, {"convert", "--profile", "608", "--set", "SampleRate=32000", "--out", dir.path(), StandardClip("mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FfprobeValue(Destinations(run.out).at(0), "stream=sample_rate", "a:0"), "48000");
}

// Tones of -21 dBFS in the front channels only: 400 Hz left, 1 kHz right, 2.5 kHz centre.
std::string SurroundClip(const std::string& layout) {
    const int channels = layout == "7.1" ? 8 : 6;
    std::string exprs = "0.125*sin(2*PI*400*t)|0.125*sin(2*PI*1000*t)|0.125*sin(2*PI*2500*t)";
    for (int i = 3; i < channels; ++i) exprs += "|0";
    return MediaFixture("surround-" + layout + ".mkv",
                        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                         "aevalsrc=exprs='" + exprs + "':channel_layout=" + layout + ":sample_rate=48000:duration=3",
                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac"});
}

struct TDownmixCase {
    const char* layout;
    int profile;
};

const TDownmixCase kDownmixCases[] = {
    {"5.1", 1},   {"5.1", 603}, {"5.1", 604}, {"5.1", 605}, {"5.1", 600}, {"5.1", 608},
    {"5.1", 700}, {"5.1", 703}, {"5.1", 705}, {"5.1", 706}, {"7.1", 1},   {"7.1", 603},
    {"7.1", 604}, {"7.1", 605}, {"7.1", 600}, {"7.1", 700}, {"7.1", 608},
};

void PrintTo(const TDownmixCase& c, std::ostream* os) { *os << c.layout << " to profile " << c.profile; }

class Downmix : public testing::TestWithParam<TDownmixCase> {};

// The standard stereo matrix at the same level for every encoder: a front side's tone as it
// was in its own channel, the centre's 3 dB down in both.
TEST_P(Downmix, KeepsEachFrontChannelsLevel) {
    const TDownmixCase& c = GetParam();
    TempDir dir;
    const std::string source = SurroundClip(c.layout);
    ASSERT_FALSE(source.empty());
    const std::string out = ConvertOne(dir, c.profile, source);
    ASSERT_FALSE(out.empty());
    TDecodedSound sound = DecodeSound(out);
    ASSERT_EQ(sound.channels, 2);
    const double side = 20 * std::log10(0.125 / std::sqrt(2.0)), centre = side - 3.01;
    EXPECT_NEAR(ToneLevel(sound, 0, 400), side, 1.0) << "left";
    EXPECT_NEAR(ToneLevel(sound, 1, 1000), side, 1.0) << "right";
    EXPECT_NEAR(ToneLevel(sound, 0, 2500), centre, 1.0) << "centre in the left";
    EXPECT_NEAR(ToneLevel(sound, 1, 2500), centre, 1.0) << "centre in the right";
    EXPECT_LT(ToneLevel(sound, 1, 400), side - 30) << "left tone in the right";
}

INSTANTIATE_TEST_SUITE_P(Profiles, Downmix, testing::ValuesIn(kDownmixCases),
                         [](const testing::TestParamInfo<TDownmixCase>& info) {
                             std::string layout = info.param.layout;
                             return (layout == "7.1" ? "Surround71To" : "Surround51To") +
                                    std::to_string(info.param.profile);
                         });

}  // namespace
