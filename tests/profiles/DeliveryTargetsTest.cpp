// The shipped profiles for today's phones, sharing and the web: what the builder makes of
// their defaults for sources of several shapes, rates and lengths.
#include <gtest/gtest.h>

#include "edit/JobRecord.h"
#include "platform/Prompts.h"
#include "profiles/DeliveryTargets.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ParameterBoxes.h"
#include "ProfileFixture.h"

using namespace vexlo;

namespace {

class DeliveryTest : public vexlo::test::ProfileFixture {
protected:
    void SetUp() override {
        ProfileFixture::SetUp();
        UseShippedFormatFile();
    }
    // Runs BuildOutputOptions with the code's stored profile, the given source facts and the job,
    // and returns only the output options; the input options are discarded.
    TOutputOptions Build(int code, const TSourceVideoFacts& source, const TlvFilesRecord& record) {
        TOutputOptions out;
        TInputOptions in;
        BuildOutputOptions(record, ReadProfile(code), out, source, in);
        return out;
    }
    // Every job letterboxes with lbox, which the pad filter checks below rely on.
    static TlvFilesRecord Job() { return NewJobRecord("/src/a.mp4", "lbox"); }
    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
};

// Both sides are wrapped in newlines, so only a whole line matches; for example, passes=2 is not
// found in passes=20.
bool HasLine(const std::string& lines, const std::string& line) {
    return ("\n" + lines + "\n").find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// Code 800's bound is 1920x1080: larger pictures shrink to it, smaller ones are not enlarged, and
// a portrait source gets the bound turned to 1080x1920. Below the bound, the rate scales with the
// area: 1280x720 is 4/9 of 1920x1080, so 6000000 x 4/9 = 2666666, and 640x360 is 1/9, giving
// 666666. Sources above 60 fps come down to "60", while rates within the limit leave FrameRate
// empty.
TEST_F(DeliveryTest, PicturesFitTheirBoundWithoutGrowingAndGetWhatPlayersNeed) {
    struct Case {
        int code;
        int sW, sH;
        double fps;
        const char *size, *rate, *codec, *tag;
        int bitRate;
    } cases[] = {
        {800, 1920, 1080, 30, "1920x1080", "", "libx264", "", 6000000},
        {800, 3840, 2160, 30, "1920x1080", "", "libx264", "", 6000000},
        {800, 1280, 720, 30, "1280x720", "", "libx264", "", 2666666},    // a smaller picture needs less
        {800, 1080, 1920, 30, "1080x1920", "", "libx264", "", 6000000},  // portrait: the bound turned
        {800, 2160, 3840, 120, "1080x1920", "60", "libx264", "", 6000000},
        {800, 641, 361, 60, "640x360", "", "libx264", "", 666666},  // odd sides become even
        {801, 1920, 1080, 50, "1280x720", "", "libx264", "", 3500000},
        {801, 720, 1280, 240, "720x1280", "60", "libx264", "", 3500000},
        {802, 1920, 1080, 30, "1920x1080", "", "libx265", "hvc1", 4000000},
        {803, 1920, 1080, 30, "1280x720", "", "libvpx-vp9", "", 2000000},
        {804, 720, 1280, 30, "720x1280", "", "libsvtav1", "", 1500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.sW) + "x" + std::to_string(c.sH));
        TOutputOptions out = Build(c.code, TSourceVideoFacts{1, c.sW, c.sH, 0, 1.0, c.fps, 5000000}, Job());
        EXPECT_EQ(out.FrameSize, c.size);
        EXPECT_EQ(out.FrameRate, c.rate);
        EXPECT_EQ(out.VideoCodec, c.codec);
        EXPECT_EQ(out.VideoTag, c.tag);
        EXPECT_EQ(out.VideoPreset, "") << "the classic presets cap the rate";
        EXPECT_EQ(out.VideoBitrate, c.bitRate);
        EXPECT_TRUE(HasLine(out.ExtOptions, "pix_fmt=yuv420p")) << out.ExtOptions;
        // Every format except 803 and 804 gets movflags=+faststart. The pad filter uses the output
        // size with ":" in place of "x", so 1280x720 gives pad=1280:720:0:0.
        EXPECT_EQ(HasLine(out.ExtOptions, "movflags=+faststart"), c.code != 803 && c.code != 804) << out.ExtOptions;
        // The shape is kept, so letterboxing adds no bands.
        EXPECT_EQ(out.VideoFilters,
                  "pad=" + std::string(c.size).replace(std::string(c.size).find('x'), 1, ":") + ":0:0");
        EXPECT_EQ(out.AudioChannels, 2) << "phone and web formats mix the sound down to stereo";
        EXPECT_FALSE(HasLine(out.ExtOptions, "passes=2"));
    }
}

// Audio formats switch video off. For FLAC (808), the builder gives -1 channels and a -1 sample
// rate, and only 806, the AAC format, gets faststart.
TEST_F(DeliveryTest, AudioFormatsGetTheirCodecsAndM4aItsIndexInFront) {
    struct Case {
        int code;
        const char* codec;
        int channels, sampleRate, bitRate;
        bool fastStart;
    } cases[] = {{806, "libfaac", 2, -1, 256000, true},
                 {807, "libopus", 2, 48000, 128000, false},
                 {808, "libflac", -1, -1, 128000, false}};  // a rate FLAC has no use for
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TOutputOptions out = Build(c.code, TSourceVideoFacts{1, 1280, 720, 0}, Job());
        EXPECT_TRUE(out.DisableVideo);
        EXPECT_EQ(out.AudioCodec, c.codec);
        EXPECT_EQ(out.AudioChannels, c.channels);
        EXPECT_EQ(out.AudioSampleRate, c.sampleRate);
        EXPECT_EQ(out.AudioBitrate, c.bitRate);
        EXPECT_EQ(HasLine(out.ExtOptions, "movflags=+faststart"), c.fastStart);
    }
}

// For 805, paraVideoBitRate holds megabytes rather than a rate. Lengths are in microseconds, and
// the kept part is the trim length when set, otherwise the length after the trim start. For 8 MB,
// 60 s and 128 kbit/s, the file may spend 64,000,000 bits over 60 s, about 1,066,667 bit/s, so the
// bounds below place the video rate between about 874,667 and 917,333 bit/s.
TEST_F(DeliveryTest, TheShareFormatsRateComesFromTheSizeTheKeptLengthAndTheSound) {
    struct Case {
        const char* megabytes;
        int64_t length, trimStart, trimLength;
        int audio;  // paraAudioBitRate, kbit/s
    } cases[] = {{"8", 60000000, 0, 0, 128},         {"25", 60000000, 0, 0, 128},        {"8", 120000000, 0, 0, 96},
                 {"8", 600000000, 0, 60000000, 128}, {"10", 90000000, 30000000, 0, 128}, {"3", 5000000, 0, 0, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.megabytes) + " MB");
        EnsureProfileDefaults("805");
        Store("805", "paraVideoBitRate", c.megabytes);
        Store("805", "paraAudioBitRate", std::to_string(c.audio));
        TlvFilesRecord job = Job();
        job.TrimStart = c.trimStart;
        job.TrimLength = c.trimLength;
        TOutputOptions out = Build(805, TSourceVideoFacts{1, 1920, 1080, 0, 1.0, 30, c.length}, job);
        const int64_t kept = c.trimLength > 0 ? c.trimLength : c.length - c.trimStart;
        int mb = std::stoi(c.megabytes);
        EXPECT_EQ(out.VideoBitrate, SizeLimitVideoBitRate(mb, kept, c.audio * 1000));
        // Everything the rates spend over the kept length fits the size, with a little room.
        const double bytes = (double(out.VideoBitrate) + c.audio * 1000) * kept / 1e6 / 8;
        EXPECT_LT(bytes, mb * 1e6 * 0.98);
        EXPECT_GT(bytes, mb * 1e6 * 0.94);
        EXPECT_TRUE(HasLine(out.ExtOptions, "passes=2"));
        EXPECT_EQ(out.FrameSize, "1280x720");
        EXPECT_TRUE(HasLine(out.ExtOptions, "movflags=+faststart"));
    }
}

// Only the start of a refusal is compared. A length of 0 means the length is unknown, and only 805
// refuses it. Ten minutes at 8 MB is refused, but trimming to one minute fits.
TEST_F(DeliveryTest, AShareJobThatCannotKeepItsSizeSaysWhy) {
    struct Case {
        int code;
        const char* megabytes;
        int64_t length, trimLength;
        const char* refusal;  // "" when the job can be made
    } cases[] = {
        {805, "8", 60000000, 0, ""},
        // The sound alone fills 8 MB in ten minutes; the part kept decides.
        {805, "8", 600000000, 0, "0:10:00 of video and sound does not fit in 8 MB"},
        {805, "8", 600000000, 60000000, ""},
        {805, "8", 0, 0, "The size limit of 8 MB needs the length of the source, which is not known."},
        // Other formats have no limit to keep.
        {800, "8", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + ", " + std::to_string(c.length));
        EnsureProfileDefaults(std::to_string(c.code));
        if (c.code == 805) Store("805", "paraVideoBitRate", c.megabytes);
        TlvFilesRecord job = Job();
        job.TrimLength = c.trimLength;
        const TSourceVideoFacts source{1, 1920, 1080, 0, 1.0, 30, c.length};
        const TOutputOptions out = Build(c.code, source, job);
        const std::string refusal = SizeLimitRefusal(job, ReadProfile(c.code), out, source);
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
}

// A length or size of zero gives a rate of 0, and so does a sound rate that alone fills the size.
TEST(SizeLimit, NoRateWithoutALengthOrRoomForAPicture) {
    EXPECT_EQ(SizeLimitVideoBitRate(8, 0, 128000), 0);
    EXPECT_EQ(SizeLimitVideoBitRate(0, 60000000, 128000), 0);
    // 8 MB hold under 110 kbit/s for ten minutes: the sound alone fills them.
    EXPECT_EQ(SizeLimitVideoBitRate(8, 600000000, 128000), 0);
}

// Classic keywords and the empty keyword have no delivery target. hevc has one, and its hvc1 tag
// is the tag code 802 puts on its output.
TEST(DeliveryTargets, ClassicKeywordsHaveNone) {
    for (const char* keyword : {"null", "ipod", "psp", "mov", "3gp", ""}) EXPECT_EQ(DeliveryTargetOf(keyword), nullptr);
    ASSERT_NE(DeliveryTargetOf("hevc"), nullptr);
    EXPECT_STREQ(DeliveryTargetOf("hevc")->VideoTag, "hvc1");
}
