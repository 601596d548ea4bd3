/*
 * Tests the info text a probe builds for a media file, first through its number and name forms,
 * then as whole texts of generated files, some checked against values read by ffprobe. Helpers
 * split a text into CR LF lines, find lines by prefix and reduce a text to the order of its
 * program and stream headings. Some tests change the opened context, swapping programs or setting
 * an aspect ratio, and call GetInfoText again, so the text reflects the context at each call.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <regex>

#include "media/TimeFormat.h"
#include "platform/Text.h"
#include "probe/AVProbe.h"
#include "probe/InfoText.h"
#include "probe/StreamFacts.h"
#include "ProbeFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The text's lines; fails the test when a line does not end in CR LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Every line must end in CR LF; a trailing piece without one is reported and dropped.
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated line: " << text.substr(start);
            break;
        }
        std::string line = text.substr(start, end - start);
        // A bare LF inside a line fails too, so a text with LF-only line ends cannot pass.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// Index of the first line starting with prefix, or -1.
int LineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 only matches at the start, which makes this a prefix test.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// Lines that start a program or a stream, shortened to "Program N" / "Stream #N".
std::vector<std::string> Outline(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // Only the heading word and number are kept, so "Stream #0[0x1](und), ..." becomes "Stream
    // #0"; indented metadata lines never match because of the anchor.
    std::regex head(R"(^(Program \d+|Stream #\d+))");
    for (const auto& l : lines) {
        std::smatch m;
        if (std::regex_search(l, m, head)) out.push_back(m[1]);
    }
    return out;
}

// A PCM WAV file of exactly `size` bytes (8-bit mono, 8 kHz).
std::string WavOfSize(const TempDir& dir, uint32_t size) {
    // The lambdas write little-endian fields; each char() keeps the low byte of its shifted value.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The header takes 44 bytes, so callers pass at least 44 and the rest becomes sample data.
    uint32_t data = size - 44;
    // The RIFF size counts everything after its first 8 bytes; the fmt block describes PCM, one
    // channel, 8000 Hz, 8000 bytes a second, 1-byte blocks and 8 bits.
    std::string wav = "RIFF" + le32(size - 8) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
                      le16(1) + le16(8) + "data" + le32(data) + std::string(data, char(0x80));
    std::string path = dir.file("size" + std::to_string(size) + ".wav");
    WriteFile(path, wav);
    return path;
}

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The comma operator stores the old value and marks it present in one statement.
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // The previous TZ is put back, or removed if there was none, and tzset makes the C library
    // read it again.
    ~ScopedTimeZone() {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

// ------------------------------------------------------------------------------------
// Number and name forms.

TEST(InfoTextForms, FileSizeSwitchesUnitsAfterEachPowerOf1024) {
    // Exactly 1024 of a unit stays in the smaller unit and one byte more switches: 1,048,576 shows
    // as "1024.00 KB" and 1,048,577 as "1.00 MB".
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5368709120LL, "5.00 GB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(FileSizeText(size), text) << size;
}

TEST(InfoTextForms, RatesUseDecimalsOnlyWhenNeededAndKForThousands) {
    const struct {
        double value;
        const char* label;
        const char* text;
    } cases[] = {
        {25, "fps", ", 25 fps"},
        {30000.0 / 1001, "fps", ", 29.97 fps"},
        {24000.0 / 1001, "tbr", ", 23.98 tbr"},
        {12.5, "fps", ", 12.50 fps"},
        {90000, "tbn", ", 90k tbn"},
        {1000, "tbn", ", 1k tbn"},
        {12800, "tbn", ", 12800 tbn"},
        {50, "tbc", ", 50 tbc"},
        {0.5, "fps", ", 0.50 fps"},
    };
    // Whole values print without decimals and others with two; whole thousands use k, so 90000
    // gives 90k, while 12800 stays as it is.
    for (const auto& c : cases) EXPECT_EQ(RateText(c.value, c.label), c.text) << c.value;
}

TEST(InfoTextForms, SecondsKeepSixDigitsAndOneSign) {
    // Microseconds become seconds with six decimals, and -21333 gives a single minus in -0.021333.
    EXPECT_EQ(SecondsText(0), "0.000000");
    EXPECT_EQ(SecondsText(1429089), "1.429089");
    EXPECT_EQ(SecondsText(3725500000LL), "3725.500000");
    EXPECT_EQ(SecondsText(-21333), "-0.021333");
}

TEST(InfoTextForms, Id3FrameKeysGetPlainNamesOthersStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"TALB", "album"},  {"TAL", "album"},   {"TIT2", "title"},      {"TT2", "title"},
        {"TPE1", "artist"}, {"TP1", "artist"},  {"TSOP", "authorsort"}, {"TYER", "year"},
        {"TRK", "track"},   {"TDRL", "date"},   {"TLAN", "language"},   {"TPUB", "publisher"},
        {"talb", "talb"},   {"ALBUM", "ALBUM"}, {"title", "title"},     {"", ""},
    };
    // Three- and four-letter frame ids both map; the lookup is case-sensitive, so lowercase,
    // unknown and empty keys come back unchanged.
    for (const auto& [key, name] : cases) EXPECT_EQ(MetadataKeyName(key), name) << key;
}

TEST(InfoTextForms, TimeStampIsLocalStandardTimeWithoutDaylightSaving) {
    // The zone is one hour ahead in standard time with summer time; 1625140800 is 12:00 UTC and
    // must show 13:00, not 14:00.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(TimeStampText(1625140800), "2021-07-01 13:00:00");  // summer: still +1 h
    EXPECT_EQ(TimeStampText(1609459200), "2021-01-01 01:00:00");
}

TEST_F(ProbeTest, CodecNamesWithoutDecoderFallBackToCodecNameThenTag) {
    // One parameter block is reused: each case overwrites its id and tag, and the block is freed
    // after the loop.
    AVCodecParameters* par = ff::avcodec.avcodec_parameters_alloc();
    ASSERT_NE(par, nullptr);
    const struct {
        AVCodecID id;
        uint32_t tag;
        const char* name;
    } cases[] = {
        {AV_CODEC_ID_MPEG2TS, 0, "mpeg2ts"},
        {AV_CODEC_ID_NONE, MKTAG('X', 'Y', 'Z', '1'), "XYZ1 / 0x315A5958"},
        {AV_CODEC_ID_NONE, 0x0002, "0x0002"},
        {AV_CODEC_ID_NONE, MKTAG('a', 'b', '\n', 'd'), "0x640a6261"},
        {AV_CODEC_ID_MP3, 0, "mp3float (MP3 (MPEG audio layer 3))"},
        {AV_CODEC_ID_BIN_DATA, 0, "bin_data"},
    };
    for (const auto& c : cases) {
        par->codec_id = c.id;
        par->codec_tag = c.tag;
        // A codec with a decoder shows the decoder name and the long name; without one, its codec
        // name; with no codec, the tag, printed as characters plus hex only when all four bytes
        // are printable.
        EXPECT_EQ(CodecNameOf(par), c.name) << c.name;
    }
    ff::avcodec.avcodec_parameters_free(&par);
}

// ------------------------------------------------------------------------------------
// Whole texts of real files.

using InfoText = ProbeTest;

TEST_F(InfoText, HeaderLinesOfTheStandardClipMatchFfprobe) {
    std::string file = StandardClip("mp4");
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(file));
    auto lines = Lines(probe.GetInfoText());
    ASSERT_GE(lines.size(), 8u);
    // Size and bit rate come from ffprobe, so the expected lines follow the file as it was
    // encoded.
    int64_t bitRate = std::stoll(FfprobeValue(file, "format=bit_rate"));
    int64_t size = std::stoll(FfprobeValue(file, "format=size"));
    EXPECT_EQ(lines[0], "File Name: " + file);
    EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(lines[2], "Format Long Name: QuickTime / MOV");
    EXPECT_EQ(lines[3], Format("File Size: %.2f KB", size / 1024.0));
    EXPECT_EQ(lines[4], "Duration: 00:00:02.000");
    EXPECT_EQ(lines[5], "StartTime: 0.000000");
    EXPECT_EQ(lines[6], Format("Bit Rate: %lld kb/s", static_cast<long long>(bitRate / 1000)));
    EXPECT_EQ(lines[7], "Metadata:");
    // The clip has no creation time, so it gets no Time Stamp line.
    EXPECT_EQ(LineStarting(lines, "Time Stamp:"), -1);

    // A stream heading reads "Stream #index[0xid](language), time base: kind: codec".
    int video = LineStarting(lines, "Stream #0[0x1](und), 1/12800: Video: h264 ");
    ASSERT_GE(video, 0) << probe.GetInfoText();
    EXPECT_THAT(lines[video], HasSubstr("320x240"));
    EXPECT_THAT(lines[video], HasSubstr(", 25 fps, 25 tbr, 12800 tbn, StartTime: 0.000000, Duration: 00:00:02.000"));
    EXPECT_EQ(lines[video + 1], "  Metadata:");
    EXPECT_THAT(lines[video + 2], ::testing::StartsWith("    handler_name    : "));
    int audio = LineStarting(lines, "Stream #1[0x2](und), 1/44100: Audio: aac (LC)");
    ASSERT_GE(audio, 0);
    EXPECT_THAT(lines[audio], HasSubstr("44100 Hz, stereo"));
    // Rates in fps belong only to video lines.
    EXPECT_THAT(lines[audio], Not(HasSubstr("fps")));
}

TEST_F(InfoText, ProgramsComeFirstWithTheirStreamsThenTheRest) {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(TwoProgramTs()));
    auto lines = Lines(probe.GetInfoText());
    // Streams print under their program in program order; stream 3 belongs to none and comes last.
    std::vector<std::string> expected = {"Program 7", "Stream #0", "Stream #1", "Program 3", "Stream #2", "Stream #3"};
    EXPECT_EQ(Outline(lines), expected);
    int program = LineStarting(lines, "Program 7 ");
    ASSERT_GE(program, 0);
    EXPECT_EQ(lines[program], "Program 7 FFmpeg@Seven");
    EXPECT_EQ(lines[program + 1], "  Metadata:");
    EXPECT_EQ(lines[program + 2], "    service_name    : Seven");

    // Streams carry their ids in MPEG-TS; a block holding only "language" is not shown.
    int audio = -1;
    // The last matching line wins; that eng audio is program 7's last stream, so the next line
    // starts program 3.
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::regex_search(lines[i], std::regex(R"(^Stream #\d+\[0x[0-9a-f]+\]\(eng\), 1/90000: Audio: mp2)")))
            audio = static_cast<int>(i);
    ASSERT_GE(audio, 0) << probe.GetInfoText();
    EXPECT_EQ(lines.at(audio + 1), "Program 3 FFmpeg@Three");
    // The language shows only as "(eng)" in the heading, never as a metadata key.
    EXPECT_THAT(probe.GetInfoText(), Not(HasSubstr("language")));
    // The MPEG-TS time base of 1/90000 prints as "90k tbn".
    EXPECT_THAT(lines[LineStarting(lines, "Stream #0")], HasSubstr(", 25 fps, 25 tbr, 90k tbn"));

    // Program order, not stream order, decides where a stream is shown.
    AVFormatContext* c = probe.Context();
    // Swapping the context's program pointers reorders the next text, while the stream in no
    // program still comes last.
    std::swap(c->programs[0], c->programs[1]);
    expected = {"Program 3", "Stream #2", "Program 7", "Stream #0", "Stream #1", "Stream #3"};
    EXPECT_EQ(Outline(Lines(probe.GetInfoText())), expected);
}

TEST_F(InfoText, MetadataKeysAreTranslatedAndTheCreationTimeShown) {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(MetadataMkv()));
    auto lines = Lines(probe.GetInfoText());
    int meta = LineStarting(lines, "Metadata:");
    ASSERT_GE(meta, 0);
    // Keys are padded to 16 characters before the colon, and the raw TALB key shows as album.
    EXPECT_EQ(lines[meta + 1], "  title           : Clip Title");
    EXPECT_EQ(lines[meta + 2], "  album           : Raw Album");
    int stamp = LineStarting(lines, "Time Stamp: ");
    ASSERT_GE(stamp, 0);
    // The expected stamp is built with the same function, so the check holds in any time zone.
    EXPECT_EQ(lines[stamp], "Time Stamp: " + TimeStampText(1625140800));
    // The Time Stamp line comes before the Metadata block.
    EXPECT_LT(stamp, meta);
    // Matroska states no per-stream duration.
    EXPECT_THAT(lines[LineStarting(lines, "Stream #0")], HasSubstr(", 1k tbn, StartTime: 0.000000, Duration: N/A"));
}

TEST_F(InfoText, LongDurationKeepsCountingHours) {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(LongMkv()));
    auto lines = Lines(probe.GetInfoText());
    // 3725.5 s is 1 h 2 min 5.5 s, so the hours field goes past zero.
    EXPECT_EQ(lines.at(4), "Duration: 01:02:05.500");
}

TEST_F(InfoText, FileSizeOf1024And1025ByteFiles) {
    TempDir dir;
    TAVProbe probe;
    // The same probe is opened again for the second file, crossing the 1024-byte unit edge on real
    // files.
    ASSERT_TRUE(probe.Open(WavOfSize(dir, 1024))) << probe.LastError();
    EXPECT_EQ(probe.FileSize(), 1024);
    EXPECT_EQ(Lines(probe.GetInfoText()).at(3), "File Size: 1024 Byte");
    ASSERT_TRUE(probe.Open(WavOfSize(dir, 1025))) << probe.LastError();
    EXPECT_EQ(Lines(probe.GetInfoText()).at(3), "File Size: 1.00 KB");
}

TEST_F(InfoText, WavWithoutStartTimeShowsNoStartTimes) {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(MonoWav()));
    auto lines = Lines(probe.GetInfoText());
    EXPECT_EQ(lines.at(4), "Duration: 00:00:01.000");
    EXPECT_EQ(lines.at(5),
              "Bit Rate: " + std::to_string(std::stoi(FfprobeValue(MonoWav(), "format=bit_rate")) / 1000) + " kb/s");
    EXPECT_EQ(LineStarting(lines, "StartTime"), -1);
    ASSERT_EQ(Outline(lines), std::vector<std::string>{"Stream #0"});
    // The stream line drops StartTime but keeps Duration; 22050 Hz × 16 bits gives 352,800 b/s,
    // shown as 352 kb/s.
    EXPECT_EQ(lines[LineStarting(lines, "Stream #0")],
              "Stream #0, 1/22050: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, mono, s16, "
              "352 kb/s, Duration: 00:00:01.000");
}

TEST_F(InfoText, SampleAspectDifferentFromTheCodecsIsShownWithItsDisplayAspect) {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(StandardClip("mp4")));
    // The text is rebuilt on each call so that a change to the context shows; stream 0 is the
    // video.
    auto line = [&] { return Lines(probe.GetInfoText()).at(LineStarting(Lines(probe.GetInfoText()), "Stream #0")); };
    EXPECT_THAT(line(), Not(HasSubstr("PAR")));
    // A 2:1 sample aspect on 320x240 gives a 640:240 display, which is 8:3; the video stream info
    // reports the same ratio.
    probe.Context()->streams[0]->sample_aspect_ratio = AVRational{2, 1};
    EXPECT_THAT(line(), HasSubstr(", PAR 2:1 DAR 8:3, 25 fps"));
    EXPECT_FLOAT_EQ(probe.GetVideoStreamInfo().AspectRatio, 8.0f / 3.0f);
}

}  // namespace
