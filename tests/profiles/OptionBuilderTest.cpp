/*
 * Checks how stored profile values, a job record and facts about the source video become converter
 * output options, with every result compared as text. The BuilderTest fixture writes a one-section
 * format file and clears the stored profile. It then stores the case's values, reads profile 1
 * back and runs BuildOutputOptions, so each case starts from an empty profile. Fields flattens the
 * output and input option structs into one string map, so a case lists only the fields it cares
 * about. PadForBox and PanScanCrop are called directly with worked sizes.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "edit/JobRecord.h"
#include "platform/Prompts.h"
#include "profiles/OptionBuilder.h"
#include "ProfileFixture.h"

using namespace vexlo;

namespace {

// The fields the builder may set, as text.
std::map<std::string, std::string> Fields(const TOutputOptions& o, const TInputOptions& in) {
    // Every numeric or flag field goes through std::to_string, so flags compare as "0" or "1" and
    // numbers compare in their plain decimal form, such as "-1" or "512000".
    auto s = [](auto v) { return std::to_string(v); };
    return {{"TargetType", s(o.TargetType)},
            {"TargetNorm", s(o.TargetNorm)},
            {"AspectRatio", o.AspectRatio},
            {"VideoCodec", o.VideoCodec},
            {"VideoPreset", o.VideoPreset},
            {"DisableVideo", s(o.DisableVideo)},
            {"VideoBitrate", s(o.VideoBitrate)},
            {"FrameRate", o.FrameRate},
            {"FileFormat", o.FileFormat},
            {"FrameSize", o.FrameSize},
            {"Crop", s(o.CropTop) + "," + s(o.CropLeft) + "," + s(o.CropBottom) + "," + s(o.CropRight)},
            {"VideoFilters", o.VideoFilters},
            {"AudioCodec", o.AudioCodec},
            {"DisableAudio", s(o.DisableAudio)},
            {"AudioChannels", s(o.AudioChannels)},
            {"Volume", s(o.Volume)},
            {"AudioSampleRate", s(o.AudioSampleRate)},
            {"AudioBitrate", s(o.AudioBitrate)},
            {"DisableSubtitle", s(o.DisableSubtitle)},
            {"ExtOptions", in.ExtOptions}};
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;

class BuilderTest : public vexlo::test::ProfileFixture {
protected:
    // Builds code 1 with the given format keyword and stored values.
    std::map<std::string, std::string> Build(const std::string& format, const KeyValues& stored,
                                             const TSourceVideoFacts& source, const TlvFilesRecord& record,
                                             const std::string& presetFilters = "") {
        // The format file gets a single section whose Format line is the case's keyword, with the
        // encoder line fixed, so the keyword is the only part of the format file that changes
        // between cases.
        WriteFormatFile("[formatInfo1]\nFormat=" + format + "\nVideoEncoder=MPEG-4\n");
        // Every case uses code 1, so the stored section is erased first to keep values from an
        // earlier case out of this one.
        Settings().EraseSection("formatInfo1");
        Store("1", "Description", "test profile");
        for (const auto& [k, v] : stored) Store("1", k, v);
        TOutputOptions out;
        // The caller's own filter chain is set before building; the builder appends its filters
        // after it with a comma, as FiltersAreAppendedToTheCallersChain checks.
        out.VideoFilters = presetFilters;
        TInputOptions in;
        BuildOutputOptions(record, ReadProfile(1), out, source, in);
        return Fields(out, in);
    }
    // Job makes a record for a fixed source path with the given zoom keyword; the crop sides
    // default to zero.
    static TlvFilesRecord Job(const std::string& zoom, int top = 0, int left = 0, int bottom = 0, int right = 0) {
        TlvFilesRecord r = NewJobRecord("/src/a.avi", zoom);
        r.CropTop = top, r.CropLeft = left, r.CropBottom = bottom, r.CropRight = right;
        return r;
    }
    // Any prompt the code under test shows is recorded here instead of appearing, so a test can
    // assert that none was shown.
    ScriptedPrompts prompts;
    ScopedPrompts scoped{prompts};
};

const KeyValues kMpeg4{{"paraVideoEncoder", "mpeg4"}, {"paraAudioEncoder", "libfaac"}};
// base is taken by value, so kMpeg4 itself is never changed by adding keys.
KeyValues With(KeyValues base, const KeyValues& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

}  // namespace

// Each case gives the source size, the target box and the expected left and top padding. For
// example, 1280x720 into 320x240 scales to 320x180 and leaves (240-180)/2 = 30 on top. 1920x800
// into 352x288 gives a 146.67-high picture, and its 70.67 margin is expected as 70. 720x576 into
// 176x144 leaves a 1.6 margin, expected as 2, so margins land on an even number. A zero in the
// source or target size gives no margin.
TEST(PadForBox, MarginsAreEvenAndKeepTheShape) {
    struct Case {
        int sW, sH, tW, tH, L, T;
    } cases[] = {
        {1280, 720, 320, 240, 0, 30}, {720, 480, 720, 480, 0, 0},   {480, 640, 320, 240, 70, 0},
        {640, 480, 320, 240, 0, 0},   {1920, 800, 352, 288, 0, 70}, {720, 576, 176, 144, 0, 2},
        {10000, 2, 320, 240, 0, 118}, {2, 10000, 320, 240, 158, 0}, {0, 480, 320, 240, 0, 0},
        {640, 480, 0, 240, 0, 0},
    };
    for (const auto& c : cases) {
        TBoxMargins m = PadForBox(c.sW, c.sH, c.tW, c.tH);
        EXPECT_EQ(m.Left, c.L) << c.sW << "x" << c.sH << " -> " << c.tW << "x" << c.tH;
        EXPECT_EQ(m.Top, c.T) << c.sW << "x" << c.sH << " -> " << c.tW << "x" << c.tH;
    }
}

// Only the shape of the whole source frame decides the cut. A 1280x720 frame needs a width of 960
// for 4:3, so 320 goes, 160 from each side. A 480x640 frame needs a height of 360, so 280 goes,
// 140 at top and bottom. An existing crop larger than needed is kept and mirrored, so 200 becomes
// 200 on both sides. An odd crop is raised to even, 181 to 182. A 4:3 frame gets no cut even when
// its own crop changes the shape.
TEST(PanScan, CutsOneAxisEvenlyTowardFourToThree) {
    struct Case {
        const char* name;
        int sW, sH, top, left, bottom, right;
        TPanScanCrop expected;
    } cases[] = {
        {"16:9", 1280, 720, 0, 0, 0, 0, {160, 160, 0, 0}},
        {"3:4", 480, 640, 0, 0, 0, 0, {0, 0, 140, 140}},
        {"4:3", 640, 480, 0, 0, 0, 0, {}},
        {"16:9 cropped more on the left than needed", 1280, 720, 0, 200, 0, 0, {200, 200, 0, 0}},
        {"16:9 with an odd margin", 1280, 720, 0, 181, 0, 0, {182, 182, 0, 0}},
        {"16:9 cropped less than needed", 1280, 720, 0, 40, 0, 40, {160, 160, 0, 0}},
        {"4:3 cropped at the top turns wide", 960, 720, 60, 0, 60, 0, {}},
        {"4:3 cropped at the sides turns tall", 640, 480, 0, 100, 0, 100, {0, 0, 0, 0}},
        {"3:4 with its own top margin", 480, 640, 150, 0, 0, 0, {0, 0, 150, 150}},
        {"sliver", 4000, 2, 0, 0, 0, 0, {1998, 1998, 0, 0}},
        {"unknown size", 0, 0, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        TPanScanCrop got = PanScanCrop(c.sW, c.sH, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(got.Left, c.expected.Left) << c.name;
        EXPECT_EQ(got.Right, c.expected.Right) << c.name;
        EXPECT_EQ(got.Top, c.expected.Top) << c.name;
        EXPECT_EQ(got.Bottom, c.expected.Bottom) << c.name;
        // Both cuts must be even; with non-negative values the sum is zero only when each is.
        EXPECT_EQ(got.Left % 2 + got.Top % 2, 0) << c.name;
    }
}

// Letterbox fits the source shape into the target and pads the rest: 1280x720 into 320x240 gives
// FrameSize 320x180 and pad=320:240:0:30. With a crop, the crop moves into the filter chain, so
// the Crop field stays 0,0,0,0 and FrameSize is empty. The scale still follows the uncropped
// shape, as in crop=100:0:1120:720,scale=320:180, where 1120 is 1280 less the 100 and 60 side
// cuts.
TEST_F(BuilderTest, PictureCases) {
    // For disc and DV targets the scaled size follows the shape the target is shown at. An NTSC
    // DVD at 16:9 shows its pixels 32:27 wide, so a 3:2 source 480 high takes 720*27/32 = 607.5
    // pixels, expected as 608 and padded by (720-608)/2 = 56. Its aspect 608*32/27:480 reduces to
    // 608:405. NTSC DV at 4:3 has 8:9 pixels, so a 16:9 source fills 720x360 and is padded by 60;
    // PAL DV 720x576 gives 720x432 and 72.
    struct Case {
        const char* name;
        const char* format;
        KeyValues stored;
        // When a fifth value is given it is the pixel shape: 32/27 makes a 720x480 source a 16:9
        // picture, so pan and scan keeps 540 of its 720 columns and cuts 90 on each side.
        TSourceVideoFacts source;
        TlvFilesRecord record;
        // Only the listed fields are compared. For h263, 400x300 and 200x150 are expected to
        // become 704x576 and 352x288, while 176x144, 100x80 and any h263p size stay as stored. An
        // "as source" size of 641x361 comes out as the even 640x360, and an unknown zoom word sets
        // no picture field.
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"letterbox without crop",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 1280, 720, 0},
         Job("lbox"),
         {{"FrameSize", "320x180"},
          {"AspectRatio", "320:180"},
          {"VideoFilters", "pad=320:240:0:30"},
          {"Crop", "0,0,0,0"}}},
        {"letterbox with crop",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 640, 480, 0},
         Job("lbox", 10, 10, 10, 10),
         {{"FrameSize", ""},
          {"AspectRatio", "320:240"},
          {"VideoFilters", "crop=10:10:620:460,scale=320:240,pad=320:240:0:0"},
          {"Crop", "0,0,0,0"}}},
        {"letterbox crop keeps the uncropped margins",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 1280, 720, 0},
         Job("lbox", 0, 100, 0, 60),
         {{"VideoFilters", "crop=100:0:1120:720,scale=320:180,pad=320:240:0:30"}, {"AspectRatio", "320:180"}}},
        {"letterbox of the same shape",
         "null",
         With(kMpeg4, {{"paraVideoSize", "720x480"}}),
         {1, 720, 480, 0},
         Job("lbox"),
         {{"FrameSize", "720x480"}, {"AspectRatio", "720:480"}, {"VideoFilters", "pad=720:480:0:0"}}},
        {"full screen",
         "null",
         With(kMpeg4, {{"paraVideoSize", "640x480"}}),
         {1, 1280, 720, 0},
         Job("full"),
         {{"FrameSize", "640x480"}, {"AspectRatio", "640:480"}, {"Crop", "0,0,0,0"}, {"VideoFilters", ""}}},
        {"full screen with crop",
         "null",
         With(kMpeg4, {{"paraVideoSize", "640x480"}}),
         {1, 1280, 720, 0},
         Job("full", 4, 8, 12, 16),
         {{"Crop", "4,8,12,16"}, {"FrameSize", "640x480"}}},
        {"h263 snaps 400x300",
         "3gp",
         {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "400x300"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"FrameSize", "704x576"}, {"VideoCodec", "h263"}, {"FileFormat", "3gp"}}},
        {"h263 keeps 176x144",
         "3gp",
         {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "176x144"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"FrameSize", "176x144"}}},
        {"h263 snaps 200x150",
         "3gp",
         {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "200x150"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"FrameSize", "352x288"}}},
        {"h263 keeps a small 100x80",
         "3gp",
         {{"paraVideoEncoder", "h263"}, {"paraVideoSize", "100x80"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"FrameSize", "100x80"}}},
        {"h263p is not snapped",
         "3gp",
         {{"paraVideoEncoder", "h263p"}, {"paraVideoSize", "400x300"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"FrameSize", "400x300"}}},
        {"ntsc dvd wide, zoom keeps target aspect",
         "ntsc-dvd",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x480"}},
         {1, 720, 480, 0},
         Job("none"),
         {{"TargetType", "3"}, {"TargetNorm", "2"}, {"AspectRatio", "16:9"}, {"FrameSize", ""}}},
        // A wide disc shows its 720x480 at 16:9: the 3:2 source keeps its 3:2 inside it.
        {"ntsc dvd letterbox overwrites the aspect",
         "NTSC-DVD",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x480"}},
         {1, 720, 480, 0},
         Job("lbox"),
         {{"TargetType", "3"},
          {"AspectRatio", "608:405"},
          {"FrameSize", "608x480"},
          {"VideoFilters", "pad=720:480:56:0"}}},
        // DV shows its frames at 4:3: a 16:9 source letterboxed into it stays 16:9 as shown.
        {"ntsc dv letterbox of 16:9",
         "null",
         {{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x480"}},
         {1, 640, 360, 0},
         Job("lbox"),
         {{"FrameSize", "720x360"}, {"AspectRatio", "16:9"}, {"VideoFilters", "pad=720:480:0:60"}}},
        {"pal dv letterbox of 16:9",
         "null",
         {{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x576"}},
         {1, 640, 360, 0},
         Job("lbox"),
         {{"FrameSize", "720x432"}, {"AspectRatio", "16:9"}, {"VideoFilters", "pad=720:576:0:72"}}},
        {"ntsc dv letterbox with crop",
         "null",
         {{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x480"}},
         {1, 640, 360, 0},
         Job("lbox", 0, 10, 0, 10),
         // without a frame size the aspect is that of the source's 640x360 in 8:9 pixels
         {{"FrameSize", ""},
          {"AspectRatio", "128:81"},
          {"VideoFilters", "crop=10:0:620:360,scale=720:360,pad=720:480:0:60"}}},
        {"ntsc dv full screen",
         "null",
         {{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x480"}},
         {1, 640, 360, 0},
         Job("full"),
         {{"FrameSize", "720x480"}, {"AspectRatio", "4:3"}}},
        {"ntsc dv pan and scan of 16:9",
         "null",
         {{"paraVideoEncoder", "dvvideo"}, {"paraVideoSize", "720x480"}},
         {1, 640, 360, 0},
         Job("pan"),
         {{"Crop", "0,80,0,80"}, {"FrameSize", "720x480"}, {"AspectRatio", "4:3"}}},
        // A 720x480 source whose pixels are shown 32:27 wide is a 16:9 picture.
        {"letterbox of wide pixels",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 720, 480, 0, 32.0 / 27},
         Job("lbox"),
         {{"FrameSize", "320x180"}, {"AspectRatio", "320:180"}, {"VideoFilters", "pad=320:240:0:30"}}},
        {"pan and scan of wide pixels",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 720, 480, 0, 32.0 / 27},
         Job("pan"),
         {{"Crop", "0,90,0,90"}}},
        {"pal dvd wide",
         "pal-dvd",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}},
         {1, 720, 576, 0},
         Job("none"),
         {{"TargetType", "3"}, {"TargetNorm", "1"}, {"AspectRatio", "16:9"}}},
        {"pal dvd other size",
         "pal-dvd",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "352x576"}},
         {1, 720, 576, 0},
         Job("none"),
         {{"AspectRatio", "4:3"}}},
        {"pal svcd",
         "pal-svcd",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "480x576"}},
         {1, 720, 576, 0},
         Job("none"),
         {{"TargetType", "3"}, {"TargetNorm", "1"}, {"AspectRatio", "4:3"}}},
        {"ntsc vcd",
         "ntsc-vcd",
         {{"paraVideoEncoder", "mpeg1video"}, {"paraVideoSize", "352x240"}},
         {1, 720, 480, 0},
         Job("none"),
         {{"TargetType", "1"}, {"TargetNorm", "2"}, {"VideoCodec", "mpeg1video"}}},
        {"mpeg2video without a disc",
         "null",
         {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}},
         {1, 720, 576, 0},
         Job("none"),
         {{"TargetType", "3"}, {"TargetNorm", "0"}}},
        {"pan and scan of 16:9",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 1280, 720, 0},
         Job("pan"),
         {{"Crop", "0,160,0,160"}, {"FrameSize", "320x240"}, {"AspectRatio", "320:240"}, {"VideoFilters", ""}}},
        {"pan and scan of 3:4",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 480, 640, 0},
         Job("pan"),
         {{"Crop", "140,0,140,0"}, {"FrameSize", "320x240"}}},
        {"center of a small source",
         "null",
         With(kMpeg4, {{"paraVideoSize", "640x480"}}),
         {1, 320, 240, 0},
         Job("center"),
         {{"VideoFilters", "pad=640:480:160:120:black"}, {"FrameSize", "640x480"}, {"AspectRatio", "640:480"}}},
        {"center of a large source",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 1280, 720, 0},
         Job("center"),
         {{"VideoFilters", "scale=320:180,pad=320:240:0:30:black"}, {"FrameSize", "320x240"}}},
        {"as source",
         "null",
         With(kMpeg4, {{"paraVideoSize", "as source"}}),
         {1, 640, 360, 0},
         Job("full"),
         {{"FrameSize", "640x360"}}},
        {"odd source as source",
         "null",
         With(kMpeg4, {{"paraVideoSize", "as source"}}),
         {1, 641, 361, 0},
         Job("full"),
         {{"FrameSize", "640x360"}}},
        {"unknown zoom sets no picture fields",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 640, 480, 0},
         Job("zoom"),
         {{"FrameSize", ""}, {"AspectRatio", ""}, {"VideoFilters", ""}, {"Crop", "0,0,0,0"}}},
        {"container forced",
         "AVI",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 640, 480, 0},
         Job("full"),
         {{"FileFormat", "AVI"}}},
        {"no container for mp4",
         "null",
         With(kMpeg4, {{"paraVideoSize", "320x240"}}),
         {1, 640, 480, 0},
         Job("full"),
         {{"FileFormat", ""}, {"VideoCodec", "mpeg4"}}},
        {"container word as encoder",
         "null",
         {{"paraVideoEncoder", "wmv3"}, {"paraVideoSize", "320x240"}},
         {1, 640, 480, 0},
         Job("full"),
         {{"VideoCodec", ""}, {"DisableVideo", "0"}, {"FrameSize", "320x240"}}},
    };
    // Build rewrites the format file and the stored profile for each case, so the cases share
    // nothing but code 1.
    for (const auto& c : cases) {
        auto got = Build(c.format, c.stored, c.source, c.record);
        // The case name and the field both go into the failure text, since one case checks several
        // fields.
        for (const auto& [field, value] : c.expected) EXPECT_EQ(got[field], value) << c.name << ": " << field;
    }
    // No picture case may show a prompt, not even one whose size is snapped or ignored.
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(BuilderTest, RatesCodecsAndAudio) {
    // The source carries a 900000 bit rate. The video bit rate falls back to it when the stored
    // value is "as source", not a number or too large, while a missing key gives 512000.
    const TSourceVideoFacts source{1, 640, 480, 900000};
    struct Case {
        const char* name;
        const char* format;
        KeyValues stored;
        // Stored video bit rates are in kilobits, so 1500 becomes 1500000. 9999999 would need
        // 9999999000, more than the field holds, so the source rate is used, and 0 gives -1. Audio
        // bit rates keep three decimals by truncation, 12.3456 to 12345, and a huge one gives -1
        // rather than the source rate. Volume 256 comes out as -1, and 512 is kept. A blank video
        // encoder turns off video, subtitles and crop and adds vn=1 to the input options.
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"defaults of missing keys",
         "null",
         {{"paraVideoEncoder", "mpeg4"}},
         {{"VideoBitrate", "512000"},
          {"FrameRate", "29.97"},
          {"AudioCodec", ""},
          {"DisableAudio", "1"},
          {"AudioChannels", "2"},
          {"AudioSampleRate", "44100"},
          {"AudioBitrate", "128000"},
          {"Volume", "-1"}}},
        {"video bit rate as source",
         "null",
         With(kMpeg4, {{"paraVideoBitRate", "as source"}}),
         {{"VideoBitrate", "900000"}}},
        {"video bit rate not a number",
         "null",
         With(kMpeg4, {{"paraVideoBitRate", "fast"}}),
         {{"VideoBitrate", "900000"}}},
        {"video bit rate too large for the field",
         "null",
         With(kMpeg4, {{"paraVideoBitRate", "9999999"}}),
         {{"VideoBitrate", "900000"}}},
        {"video bit rate zero", "null", With(kMpeg4, {{"paraVideoBitRate", "0"}}), {{"VideoBitrate", "-1"}}},
        {"video bit rate", "null", With(kMpeg4, {{"paraVideoBitRate", "1500"}}), {{"VideoBitrate", "1500000"}}},
        {"frame rate as source", "null", With(kMpeg4, {{"paraFrameRate", "as source"}}), {{"FrameRate", ""}}},
        {"frame rate zero", "null", With(kMpeg4, {{"paraFrameRate", "0"}}), {{"FrameRate", ""}}},
        {"frame rate", "null", With(kMpeg4, {{"paraFrameRate", "23.976"}}), {{"FrameRate", "23.976"}}},
        {"x264 for psp",
         "psp",
         {{"paraVideoEncoder", "libx264"}},
         {{"VideoCodec", "libx264"}, {"VideoPreset", "libx264-psp"}, {"FileFormat", "psp"}}},
        {"x264 for ipod", "iPod", {{"paraVideoEncoder", "libx264"}}, {{"VideoPreset", "libx264-ipod"}}},
        {"x264 for ps3",
         "ps3",
         {{"paraVideoEncoder", "libx264"}},
         {{"VideoPreset", "libx264-ps3"}, {"FileFormat", ""}}},
        {"x264 elsewhere", "null", {{"paraVideoEncoder", "libx264"}}, {{"VideoPreset", "libx264-mp4"}}},
        {"encoder names are case-sensitive", "null", {{"paraVideoEncoder", "MPEG4"}}, {{"VideoCodec", ""}}},
        {"volume unchanged", "null", With(kMpeg4, {{"paraVolume", "256"}}), {{"Volume", "-1"}}},
        {"volume doubled", "null", With(kMpeg4, {{"paraVolume", "512"}}), {{"Volume", "512"}}},
        {"volume not a number", "null", With(kMpeg4, {{"paraVolume", "loud"}}), {{"Volume", "-1"}}},
        {"channels as source", "null", With(kMpeg4, {{"paraChannel", "as source"}}), {{"AudioChannels", "-1"}}},
        {"mono", "null", With(kMpeg4, {{"paraChannel", "1"}}), {{"AudioChannels", "1"}}},
        {"sample rate", "null", With(kMpeg4, {{"paraSampleRate", "22050"}}), {{"AudioSampleRate", "22050"}}},
        {"sample rate as source", "null", With(kMpeg4, {{"paraSampleRate", "as source"}}), {{"AudioSampleRate", "-1"}}},
        {"audio bit rate fraction", "null", With(kMpeg4, {{"paraAudioBitRate", "12.2"}}), {{"AudioBitrate", "12200"}}},
        {"audio bit rate truncated",
         "null",
         With(kMpeg4, {{"paraAudioBitRate", "12.3456"}}),
         {{"AudioBitrate", "12345"}}},
        {"audio bit rate as source",
         "null",
         With(kMpeg4, {{"paraAudioBitRate", "as source"}}),
         {{"AudioBitrate", "-1"}}},
        {"audio bit rate huge", "null", With(kMpeg4, {{"paraAudioBitRate", "99999999"}}), {{"AudioBitrate", "-1"}}},
        {"amr name of old settings",
         "null",
         {{"paraVideoEncoder", "h263"}, {"paraAudioEncoder", "libamr_nb"}},
         {{"AudioCodec", "libopencore_amrnb"}, {"DisableAudio", "0"}}},
        {"blank audio encoder",
         "null",
         {{"paraVideoEncoder", "h263"}, {"paraAudioEncoder", "  "}},
         {{"DisableAudio", "1"}}},
        {"audio only",
         "null",
         {{"paraVideoEncoder", " "},
          {"paraChannel", "1"},
          {"paraSampleRate", "8000"},
          {"paraAudioBitRate", "12.2"},
          {"paraVolume", "128"},
          {"paraVideoSize", "640x480"}},
         {{"AudioCodec", "libfaac"},
          {"AudioChannels", "1"},
          {"AudioSampleRate", "8000"},
          {"AudioBitrate", "12200"},
          {"Volume", "128"},
          {"ExtOptions", "vn=1"},
          {"DisableVideo", "1"},
          {"DisableSubtitle", "1"},
          {"FrameSize", ""},
          {"VideoBitrate", "-1"},
          {"Crop", "-1,-1,-1,-1"}}},
        {"audio only keeps its encoder and skips unusable values",
         "pal-dvd",
         {{"paraAudioEncoder", "libmp3lame"}, {"paraChannel", "0"}, {"paraSampleRate", "as source"}},
         {{"AudioCodec", "libmp3lame"},
          {"AudioChannels", "-1"},
          {"AudioSampleRate", "-1"},
          {"AudioBitrate", "128000"},
          {"TargetType", "3"},
          {"TargetNorm", "1"},
          {"AspectRatio", "4:3"}}},
    };
    // Every case uses a full-screen job and the same 4:3 source, so only the stored values and the
    // format keyword change.
    for (const auto& c : cases) {
        auto got = Build(c.format, c.stored, source, Job("full"));
        for (const auto& [field, value] : c.expected) EXPECT_EQ(got[field], value) << c.name << ": " << field;
    }
}

TEST_F(BuilderTest, SourceWithoutVideoSkipsThePictureSteps) {
    // Source facts of all zeros skip every picture step: no size, a crop of -1 on each side, no
    // filters and video disabled. The stored encoder name still reaches VideoCodec, and audio is
    // built as usual.
    auto got = Build("avi", With(kMpeg4, {{"paraVideoSize", "320x240"}, {"paraVideoBitRate", "800"}}), {0, 0, 0, 0},
                     Job("lbox", 5, 5, 5, 5));
    std::map<std::string, std::string> expected{
        {"DisableVideo", "1"},     {"VideoCodec", "mpeg4"}, {"VideoBitrate", "-1"},  {"FrameRate", ""},
        {"FileFormat", ""},        {"FrameSize", ""},       {"Crop", "-1,-1,-1,-1"}, {"VideoFilters", ""},
        {"AudioCodec", "libfaac"}, {"AudioChannels", "2"},  {"ExtOptions", ""}};
    for (const auto& [field, value] : expected) EXPECT_EQ(got[field], value) << field;
}

TEST_F(BuilderTest, FiltersAreAppendedToTheCallersChain) {
    auto stored = With(kMpeg4, {{"paraVideoSize", "320x240"}});
    // hflip stays first and the pad follows it; a full-screen job adds no filter, so the caller's
    // chain comes back unchanged.
    EXPECT_EQ(Build("null", stored, {1, 1280, 720, 0}, Job("lbox"), "hflip")["VideoFilters"], "hflip,pad=320:240:0:30");
    EXPECT_EQ(Build("null", stored, {1, 1280, 720, 0}, Job("full"), "hflip")["VideoFilters"], "hflip");
}

TEST_F(BuilderTest, UnreadableFrameSizeAsksNothingAndKeepsTheSourceSize) {
    // The question is the caller's, before the job is made; the builder never shows one.
    for (const char* size : {"640480", "x480", "640x", static_cast<const char*>(nullptr)}) {
        // A null size leaves the key unstored. For every unreadable or missing size the builder
        // keeps the source's 1280x720 instead of asking.
        KeyValues stored = kMpeg4;
        if (size) stored.push_back({"paraVideoSize", size});
        auto got = Build("null", stored, {1, 1280, 720, 0}, Job("full"));
        EXPECT_EQ(got["FrameSize"], "1280x720") << (size ? size : "missing");
        // UsableFrameSize rejects the same texts; a missing size is checked as the text "null",
        // which is rejected too.
        EXPECT_FALSE(UsableFrameSize(size ? size : "null"));
    }
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(UsableFrameSize("as source"));
    // Both "as source" and "a x b" are expected to pass, so the check does not require digits.
    EXPECT_TRUE(UsableFrameSize("a x b"));
}

// Each size is tried with invalid rates, a job whose crop sides are negative or oversized, and
// sources that are odd, empty or extreme. The output must still have an even, positive frame size
// and no negative number in the filters, aspect or crop. The rates and the volume must come out
// unset.
TEST_F(BuilderTest, HandEditedNonsenseNeverGivesANegativeOrOddSize) {
    const char* sizes[] = {"-320x240", "321x241",      "99999x99999", "0x0", "1x1", "3x-7",
                           "axb",      "2147483647x3", "as source",   "x",   "-x-"};
    const char* zooms[] = {"full", "lbox", "pan", "center"};
    struct Source {
        int w, h;
    } sources[] = {{1280, 720}, {641, 359}, {0, 0}, {3, 5000}};
    // size pulls the two numbers out of a FrameSize; number finds every integer, sign included, in
    // the joined filter, aspect and crop text.
    const std::regex size(R"((\d+)x(\d+))"), number(R"(-?\d+)");
    for (const char* sz : sizes) {
        // one profile per size; every zoom mode and source is built from it
        Build("null",
              With(kMpeg4, {{"paraVideoSize", sz},
                            {"paraVideoBitRate", "-5"},
                            {"paraFrameRate", "-1"},
                            {"paraAudioBitRate", "-2"},
                            {"paraSampleRate", "abc"},
                            {"paraChannel", "-1"},
                            {"paraVolume", "-9"}}),
              {1, 640, 480, 0}, Job("full"));
        // The profile stored just above is read back for every pairing of zoom and source.
        for (const char* zoom : zooms)
            for (const auto& src : sources) {
                // Any prompt is answered No, so a question about the size cannot change the
                // result.
                ScriptedPrompts p({PromptResult::No});
                ScopedPrompts s(p);
                TOutputOptions out;
                TInputOptions in;
                // Crop sides of -3, 9999, 2 and -1 and a source bit rate of -4 are all out of
                // range.
                BuildOutputOptions(Job(zoom, -3, 9999, 2, -1), ReadProfile(1), out,
                                   TSourceVideoFacts{1, src.w, src.h, -4}, in);
                auto got = Fields(out, in);
                std::string where =
                    std::string(sz) + " " + zoom + " " + std::to_string(src.w) + "x" + std::to_string(src.h);
                std::smatch m;
                if (!got["FrameSize"].empty()) {
                    // ASSERT ends this pairing's checks when the size is not digits x digits,
                    // since the stoi calls below need both matches.
                    ASSERT_TRUE(std::regex_match(got["FrameSize"], m, size)) << where << ": " << got["FrameSize"];
                    int w = std::stoi(m[1]), h = std::stoi(m[2]);
                    EXPECT_TRUE(w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) << where << ": " << got["FrameSize"];
                }
                std::string filters = got["VideoFilters"] + " " + got["AspectRatio"] + " " + got["Crop"];
                for (auto it = std::sregex_iterator(filters.begin(), filters.end(), number);
                     it != std::sregex_iterator(); ++it)
                    EXPECT_GE(std::stol(it->str()), 0) << where << ": " << filters;
                // Every stored rate here is negative or not a number (-5, -1, -2, -9), so each
                // must come out unset.
                EXPECT_EQ(got["VideoBitrate"], "-1") << where;
                EXPECT_EQ(got["FrameRate"], "") << where;
                EXPECT_EQ(got["AudioBitrate"], "-1") << where;
                EXPECT_EQ(got["Volume"], "-1") << where;
            }
    }
}

// With the shipped format file and nothing stored, profile 0 converts with its defaults, and the
// encoder default ends up stored. 1280x720 letterboxed into 480x320 gives a picture 270 high with
// 25 rows to spare on each side, expected as the even 24.
TEST_F(BuilderTest, AFreshInstallConvertsWithTheProfilesDefaults) {
    UseShippedFormatFile();
    TOutputOptions out;
    TInputOptions in;
    BuildOutputOptions(Job("lbox"), ReadProfile(0), out, TSourceVideoFacts{1, 1280, 720, 0}, in);
    EXPECT_EQ(out.VideoCodec, "mpeg4");
    EXPECT_EQ(out.AudioCodec, "libfaac");
    EXPECT_FALSE(out.DisableVideo);
    EXPECT_FALSE(out.DisableAudio);
    EXPECT_EQ(out.FileFormat, "ipod");
    EXPECT_EQ(out.VideoFilters, "pad=480:320:0:24");
    EXPECT_EQ(Stored("0", "paraVideoEncoder"), "mpeg4");
    EXPECT_TRUE(prompts.shown().empty());
}
