/*
 * Converts one standard clip into many containers through TCustomFFmpeg, then reads the written
 * files back with probe queries to check codecs, picture size, frame rate, sample rate, duration
 * and stream start times. Each test starts with the media libraries loaded by the fixture's SetUp
 * and writes into its own TempDir. A parameter table gives one test per target, named after its
 * output file. A second test checks that the async option places a late sound correctly in two
 * containers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "support/MediaFixtures.h"
#include "support/SoundMeasure.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

class Transcode : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp keeps the test body from running when the libraries fail to load, and
        // the loader's last error is appended to the failure.
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries)) << TFFmpegLoader::Instance().LastError();
    }
    TempDir dir;
};

// An empty probe answer becomes -1, so a missing duration or start time lands outside the
// EXPECT_NEAR ranges instead of reading as 0.
double Num(const std::string& s) { return s.empty() ? -1 : std::atof(s.c_str()); }

// Converts input to output with the given output options; returns the task's error text.
std::string Convert(const std::string& input, const std::string& output, const std::string& outOptions,
                    const std::string& inOptions = "") {
    TCustomFFmpeg task;
    task.SetVerbosity(0);
    // Each SetOptions call comes right before the open it goes with, so input options and output
    // options are given separately.
    task.SetOptions(inOptions);
    if (!task.OpenInputFile(input)) return "input: " + task.LastError();
    task.SetOptions(outOptions);
    // OpenInputFile answers a bool, while OpenOutputFile answers an int where a negative value
    // means failure.
    if (task.OpenOutputFile(output) < 0) return "output: " + task.LastError();
    task.Start(false);
    // Finished is read as soon as Start(false) returns. The prefix on each error tells which stage
    // failed, and an empty string means success, which is what callers ASSERT against.
    if (!task.Finished()) return "run: " + task.ErrorMessage();
    return "";
}

// One target per row. An empty vcodec together with a width and height of 0 marks audio-only
// output, and sampleRate is kept as text because it is compared with the probe's answer.
struct FormatCase {
    const char* file;
    const char* options;
    const char* vcodec;  // "" = no video expected
    const char* acodec;
    int width, height;
    const char* sampleRate;
};

}  // namespace

// Options are newline-separated lines, either key=value or a bare key such as vn. Rows without s=
// expect 320x240, and the wav row gives no options, so its codec comes from the container alone.
const FormatCase kFormatCases[] = {
    {"out.mp4", "vcodec=libx264\nacodec=libfaac\ns=176x144\nb=300000\nab=64000", "h264", "aac", 176, 144, "44100"},
    {"out.avi", "vcodec=mpeg4\nacodec=libmp3lame\nab=64000", "mpeg4", "mp3", 320, 240, "44100"},
    {"out.3gp", "vcodec=h263\nacodec=libfaac\ns=176x144\nar=8000\nac=1", "h263", "aac", 176, 144, "8000"},
    {"out.wmv", "vcodec=wmv2\nacodec=wmav2", "wmv2", "wmav2", 320, 240, "44100"},
    {"out.mpg", "vcodec=mpeg1video\nacodec=mp2", "mpeg1video", "mp2", 320, 240, "44100"},
    {"out2.mpg", "f=vob\nvcodec=mpeg2video\nacodec=ac3\nar=48000", "mpeg2video", "ac3", 320, 240, "48000"},
    {"out.flv", "vcodec=flv\nacodec=libmp3lame\nar=22050", "flv1", "mp3", 320, 240, "22050"},
    {"out.mp3", "vn\nacodec=libmp3lame", "", "mp3", 0, 0, "44100"},
    {"out.wav", "", "", "pcm_s16le", 0, 0, "44100"},
    {"out.ogg", "vn\nacodec=vorbis", "", "vorbis", 0, 0, "44100"},
    {"out.ac3", "acodec=ac3", "", "ac3", 0, 0, "44100"},
};

class TranscodeFormat : public Transcode, public ::testing::WithParamInterface<FormatCase> {};

// Every target: the expected codecs, size, rate and sample rate; the duration of the input;
// audio and video starting together.
TEST_P(TranscodeFormat, ConvertsTheStandardClip) {
    std::string input = StandardClip("mp4");
    {
        const FormatCase& c = GetParam();
        std::string out = dir.file(c.file);
        ASSERT_EQ(Convert(input, out, c.options), "");
        // Only the first character is tested: an empty vcodec selects the audio-only branch.
        if (*c.vcodec) {
            EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "v:0"), c.vcodec);
            EXPECT_EQ(FfprobeValue(out, "stream=width", "v:0"), std::to_string(c.width));
            EXPECT_EQ(FfprobeValue(out, "stream=height", "v:0"), std::to_string(c.height));
            EXPECT_EQ(FfprobeValue(out, "stream=avg_frame_rate", "v:0"), "25/1");
        } else {
            EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "v:0"), "");
        }
        EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "a:0"), c.acodec);
        EXPECT_EQ(FfprobeValue(out, "stream=sample_rate", "a:0"), c.sampleRate);
        double dur = Num(FfprobeValue(out, "format=duration"));
        EXPECT_NEAR(dur, 2.0, 0.15);
        if (*c.vcodec) {
            // If neither stream reports a start time, both values become -1 and still match.
            double vs = Num(FfprobeValue(out, "stream=start_time", "v:0"));
            double as = Num(FfprobeValue(out, "stream=start_time", "a:0"));
            EXPECT_NEAR(vs, as, 0.1);
        }
    }
}

// Test names may only hold letters, digits and underscores, so for example "out2.mpg" becomes
// "out2_mpg".
INSTANTIATE_TEST_SUITE_P(Targets, TranscodeFormat, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// With "async" the gap before a late sound is filled with silence from the output's start,
// in containers that keep a start time as in those that do not.
TEST_F(Transcode, AudioSyncFillsALateStartOnce) {
    const std::string input = LateSoundClip("mp4");
    for (const char* file : {"async.mp4", "async.avi"}) {
        const std::string out = dir.file(file);
        // The message after the ASSERT names the container, so a failure says which of the two
        // files broke.
        ASSERT_EQ(Convert(input, out, "vcodec=mpeg4\nacodec=libmp3lame\nasync=1"), "") << file;
        EXPECT_NEAR(ToneOnset(out), 2.0, 0.04) << file;
        EXPECT_NEAR(SoundEnd(out), 6.0, 0.1) << file;
    }
}
