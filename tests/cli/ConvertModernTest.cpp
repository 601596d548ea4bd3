// The formats for today's phones, sharing and the web, with their stored defaults: codecs,
// tags, pictures players decode, sizes never above the source's, the source's frame rate,
// stereo sound, the index in front of MP4 and M4A files, and the share format's size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "CliSupport.h"
#include "profiles/FormatCatalogue.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// One row per format code, giving the expected extension, ffprobe names, and whether the MP4 box
// order is checked.
struct TModernCase {
    int code;
    const char* ext;
    const char* video;  // ffprobe codec name, "" for none
    const char* tag;    // codec_tag_string of the video, "" when not checked
    const char* audio;
    // When true, the test walks the top-level boxes and requires moov before mdat.
    bool indexInFront;  // MP4 and M4A
};

// TheTableCoversTheNewCategory compares codes as vectors, so the rows must match the catalogue's
// codes from 800 up, in the same order. An empty video name marks the audio-only formats 806-808;
// an empty tag skips the tag check.
const TModernCase kModern[] = {
    {800, "mp4", "h264", "avc1", "aac", true}, {801, "mp4", "h264", "avc1", "aac", true},
    {802, "mp4", "hevc", "hvc1", "aac", true}, {803, "webm", "vp9", "", "opus", false},
    {804, "webm", "av1", "", "opus", false},   {805, "mp4", "h264", "avc1", "aac", true},
    {806, "m4a", "", "", "aac", true},         {807, "opus", "", "", "opus", false},
    {808, "flac", "", "", "flac", false},
};

struct TClip {
    const char* name;
    int width, height;
};
// Short and small enough for the slow encoders, large enough to be today's pictures.
const TClip kClips[] = {{"landscape", 1280, 720}, {"portrait", 720, 1280}};

// The fixture name carries the size, so each clip shape gets its own file. The 30 fps rate and
// stereo 48 kHz sound are what the r_frame_rate, channels and sample_rate checks expect.
std::string ClipOf(const TClip& c) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    return MediaFixture("cli-modern-" + size + "-2s.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=2", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

using TFacts = std::map<std::string, std::map<std::string, std::string>>;  // first stream of each type, and format

TFacts Probe(const std::string& file) {
    TFacts facts;
    std::map<std::string, std::string> section;
    // The default writer prints [STREAM]...[/STREAM] and [FORMAT]...[/FORMAT] blocks of key=value
    // lines.
    std::istringstream text(RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_type,codec_name,codec_tag_string,profile,pix_fmt,width,height,"
                                        "r_frame_rate,sample_rate,channels:format=duration,size",
                                        "-of", "default", file}));
    for (std::string line; std::getline(text, line);) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            // Clears the keys left over from the previous block.
            section.clear();
        } else if (line == "[/STREAM]") {
            // Only the first stream of each codec_type is kept; later streams of that type are
            // ignored.
            if (!facts.count(section["codec_type"])) facts[section["codec_type"]] = section;
        } else if (line == "[/FORMAT]") {
            facts["format"] = section;
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            // The line is split at the first '=', so a value that itself holds '=' stays whole.
            section[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return facts;
}

// Top-level MP4 boxes in file order.
std::vector<std::string> TopLevelBoxes(const std::string& file) {
    const std::string data = ReadFile(file);
    std::vector<std::string> boxes;
    // A box header needs 8 bytes: a 4-byte size, then a 4-byte type.
    for (size_t at = 0; at + 8 <= data.size();) {
        uint64_t size = 0;
        // The size is read big-endian.
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(data[at + i]);
        const std::string type = data.substr(at + 4, 4);
        // A size of 1 means a 64-bit size follows the type. It is only read when those 16 header
        // bytes exist; otherwise size stays 1 and the check below ends the walk.
        if (size == 1 && at + 16 <= data.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(data[at + i]);
        } else if (size == 0) {
            // A size of 0 means the box runs to the end of the file.
            size = data.size() - at;
        }
        boxes.push_back(type);
        // A size under 8 cannot cover its own header. Continuing would leave at unmoved and loop
        // forever, for example when a 64-bit size reads as 0.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

size_t IndexOf(const std::vector<std::string>& v, const std::string& item) {
    // Returns v.size() when the item is absent, so comparing the result with size() tells
    // presence.
    return static_cast<size_t>(std::find(v.begin(), v.end(), item) - v.begin());
}

// Files of a folder beside the output and the settings: statistics of a first pass, a part file.
std::vector<std::string> LeftBeside(const std::string& output) {
    // Lists the output's folder, skipping the output itself and any .ini settings file. The tests
    // expect nothing else there.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(output).parent_path()))
        if (e.path() != output && e.path().extension() != ".ini") names.push_back(e.path().filename().string());
    return names;
}

// These overloads let gtest name parameters readably in failure messages instead of dumping bytes.
void PrintTo(const TModernCase& p, std::ostream* os) { *os << "format " << p.code; }
void PrintTo(const TClip& c, std::ostream* os) { *os << c.name << " " << c.width << "x" << c.height; }

// Each test gets one (format, clip) pair from the Combine below.
class ConvertModern : public testing::TestWithParam<std::tuple<TModernCase, TClip>> {};

TEST_P(ConvertModern, GivesWhatTodaysPlayersTake) {
    const auto& [p, c] = GetParam();
    const std::string clip = ClipOf(c);
    ASSERT_FALSE(clip.empty());
    TempDir dir;
    TCliRun run = RunCli(dir, {"convert", "--profile", std::to_string(p.code), "--out", dir.path(), clip});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = Destinations(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    EXPECT_EQ(std::filesystem::path(out[0]).extension().string(), std::string(".") + p.ext);
    // Nothing else may remain beside the output, such as first-pass statistics or a part file.
    EXPECT_EQ(LeftBeside(out[0]), std::vector<std::string>{});

    TFacts f = Probe(out[0]);
    // *p.video is false for the empty name, which marks audio-only formats.
    if (*p.video) {
        auto& v = f["video"];
        EXPECT_EQ(v["codec_name"], p.video);
        if (*p.tag) {
            EXPECT_EQ(v["codec_tag_string"], p.tag);
        }
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        // The defaults are bounds the clip fits: it keeps its size, portrait stays portrait.
        EXPECT_EQ(v["width"], std::to_string(c.width));
        EXPECT_EQ(v["height"], std::to_string(c.height));
        EXPECT_EQ(v["r_frame_rate"], "30/1");
    } else {
        // count() is used because operator[] would insert an empty "video" entry.
        EXPECT_FALSE(f.count("video")) << "audio formats carry no picture";
    }
    EXPECT_EQ(f["audio"]["codec_name"], p.audio);
    EXPECT_EQ(f["audio"]["channels"], "2");
    EXPECT_EQ(f["audio"]["sample_rate"], "48000");
    EXPECT_NEAR(std::atof(f["format"]["duration"].c_str()), 2.0, 0.2);
    if (p.indexInFront) {
        const auto boxes = TopLevelBoxes(out[0]);
        // Without mdat, IndexOf would return size() and the moov check below would pass whenever
        // moov exists. This assertion stops that.
        ASSERT_LT(IndexOf(boxes, "mdat"), boxes.size());
        // The moov index in front of mdat lets a player start before the whole file has arrived.
        EXPECT_LT(IndexOf(boxes, "moov"), IndexOf(boxes, "mdat")) << "fast start";
    }
}

// 9 formats times 2 clips gives 18 tests.
INSTANTIATE_TEST_SUITE_P(ModernDevicesAndWeb, ConvertModern,
                         testing::Combine(testing::ValuesIn(kModern), testing::ValuesIn(kClips)),
                         [](const testing::TestParamInfo<ConvertModern::ParamType>& info) {
                             // Gives names such as Code800_landscape; gtest allows only letters,
                             // digits and underscores.
                             return "Code" + std::to_string(std::get<0>(info.param).code) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(ConvertModernFormats, TheTableCoversTheNewCategory) {
    std::vector<int> codes, expected;
    for (const auto& p : kModern) codes.push_back(p.code);
    for (int code : CatalogueCodes(TEdition::Mobile))
        if (code >= 800) expected.push_back(code);
    EXPECT_EQ(codes, expected);
}

// What phones cannot take as it is: 10-bit 4:2:2 pictures, 5.1 and 7.1 sound, odd sides.
TEST(ConvertModernFormats, PhoneFormatTurnsWhatPhonesCannotPlayIntoWhatTheyCan) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* size;
    } cases[] = {
        {"cli-modern-10bit-422-1s.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=1", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
          "yuv422p10le", "-c:a", "aac", "-shortest"},
         "640x360"},
        {"cli-modern-51-1s.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=1", "-af", "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0", "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest"},
         "640x360"},
        {"cli-modern-71-odd-1s.mkv",
         {"-f", "lavfi", "-i", "testsrc2=size=641x361:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=1", "-af", "pan=7.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0|SL=c0|SR=c0",
          "-c:v", "ffv1", "-c:a", "flac", "-shortest"},
         "640x360"},
    };
    for (const auto& c : cases) {
        // Failure messages carry the fixture's name, so each case can be told apart.
        SCOPED_TRACE(c.name);
        const std::string clip = MediaFixture(c.name, c.args);
        ASSERT_FALSE(clip.empty());
        TempDir dir;
        TCliRun run = RunCli(dir, {"convert", "--profile", "800", "--out", dir.path(), clip});
        ASSERT_EQ(run.status, 0) << run.err;
        // at(0) throws when nothing was written, and gtest reports that as a failure.
        TFacts f = Probe(Destinations(run.out).at(0));
        EXPECT_EQ(f["video"]["codec_name"], "h264");
        EXPECT_EQ(f["video"]["pix_fmt"], "yuv420p");
        EXPECT_EQ(f["video"]["profile"], "High");
        // The odd 641x361 source must come out even at 640x360, as yuv420p needs; the other
        // sources keep 640x360.
        EXPECT_EQ(f["video"]["width"] + "x" + f["video"]["height"], c.size);
        EXPECT_EQ(f["audio"]["codec_name"], "aac");
        EXPECT_EQ(f["audio"]["channels"], "2");
    }
}

// 1 MB for 8 s of 720p is the rate of 8 MB for a minute of 1080p: the file never exceeds
// the limit and lands within 5 % below it.
TEST(ConvertModernFormats, ShareFormatFitsItsSizeLimit) {
    // Per-frame noise keeps the picture costly to compress, so the encoder has to spend up to the
    // size limit.
    const std::string clip =
        MediaFixture("cli-modern-share-1280x720-8s.mp4",
                     {"-f",       "lavfi",     "-i",   "testsrc2=size=1280x720:rate=30:duration=8,noise=alls=8:allf=t",
                      "-f",       "lavfi",     "-i",   "sine=frequency=440:sample_rate=48000:duration=8",
                      "-ac",      "2",         "-c:v", "libx264",
                      "-preset",  "ultrafast", "-crf", "26",
                      "-pix_fmt", "yuv420p",   "-c:a", "aac",
                      "-shortest"});
    ASSERT_FALSE(clip.empty());
    TempDir dir;
    TCliRun run =
        RunCli(dir, {"convert", "--profile", "805", "--set", "paraVideoBitRate=1", "--out", dir.path(), clip});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = Destinations(run.out).at(0);
    const auto size = std::filesystem::file_size(out);
    // The limit is in decimal bytes. 950000 to 1000000 is the 5 % band below it.
    EXPECT_LE(size, 1000000u);
    EXPECT_GE(size, 950000u);
    // Profile 805 encodes in two passes.
    EXPECT_EQ(LeftBeside(out), std::vector<std::string>{}) << "the first pass's statistics are removed";
    EXPECT_NEAR(std::atof(FfprobeValue(out, "format=duration").c_str()), 8.0, 0.2);
}

}  // namespace

// 70 s of sound alone fill 1 MB: the job is refused by name, and no file above the limit is
// written.
TEST(ConvertModernFormats, ShareJobThatCannotFitIsRefusedSayingWhy) {
    // 160x120 at 5 fps keeps the picture cheap, so the 70 s of sound alone decide whether the job
    // fits.
    const std::string clip = MediaFixture(
        "cli-modern-share-160x120-70s.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=5:duration=70", "-f", "lavfi", "-i",
         "sine=sample_rate=22050:duration=70", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(clip.empty());
    TempDir dir;
    // The output folder does not exist yet; the last check allows it to stay absent.
    const std::string out = dir.path() + "out";
    TCliRun run = RunCli(dir, {"convert", "--profile", "805", "--set", "paraVideoBitRate=1", "--out", out, clip});
    EXPECT_EQ(run.status, 1) << run.err;
    // 70 s is shown as 0:01:10.
    EXPECT_NE(run.err.find("0:01:10 of video and sound does not fit in 1 MB"), std::string::npos) << run.err;
    EXPECT_EQ(Destinations(run.out), std::vector<std::string>{});
    // A refused job may create the folder, but nothing may be written into it.
    EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out));
}
