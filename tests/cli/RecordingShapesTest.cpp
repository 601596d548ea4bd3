// Shapes real recordings have that plain test clips lack: a picture size that changes mid-stream,
// a source cut off before its stated end, a seek that finds no key frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "CliSupport.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// `seconds` of moving picture of `size` at 25 fps with a 440 Hz stereo tone.
std::string Clip(const std::string& name, const std::string& size, int seconds,
                 const std::vector<std::string>& codecs) {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f",  "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d,
                                     "-f",  "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d,
                                     "-ac", "2"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    return MediaFixture(name, args);
}

std::string Part(const std::string& name, const std::string& size, const std::vector<std::string>& codecs) {
    return Clip(name, size, 1, codecs);
}

// A browser or video-call recording: VP9 in WebM going from 640x360 to 320x240.
std::string ChangingWebm() {
    const std::vector<std::string> vp9 = {"-c:v",      "libvpx-vp9", "-deadline", "realtime",
                                          "-cpu-used", "8",          "-c:a",      "libopus"};
    const std::string a = Part("sizes-a.webm", "640x360", vp9), b = Part("sizes-b.webm", "320x240", vp9);
    const std::string list = std::filesystem::path(a).parent_path() / "sizes-webm.txt";
    std::ofstream(list) << "file '" << a << "'\nfile '" << b << "'\n";
    return MediaFixture("sizes.webm", {"-f", "concat", "-safe", "0", "-i", list, "-c", "copy"});
}

// A broadcast or screen capture joined from parts: 640x360, 320x240, then 1280x720 H.264.
std::string ChangingTs() {
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    const std::string a = Part("sizes-a.ts", "640x360", h264), b = Part("sizes-b.ts", "320x240", h264),
                      c = Part("sizes-c.ts", "1280x720", h264);
    return MediaFixture("sizes.ts", {"-i", "concat:" + a + "|" + b + "|" + c, "-c", "copy"});
}

struct TDecoded {
    std::set<std::string> sizes;  // "WxH" of every decoded picture
    int frames = 0;
    std::string errors;
};

TDecoded DecodeVideo(const std::string& file) {
    TDecoded d;
    std::istringstream lines(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=width,height", "-of", "default=nw=1:nk=1", file},
                                        nullptr, &d.errors));
    for (std::string w, h; std::getline(lines, w) && std::getline(lines, h);) d.sizes.insert(w + "x" + h), ++d.frames;
    return d;
}

// The encoder is opened at the first picture's size; later sizes used to reach it unchanged.
TEST(RecordingShapes, APictureSizeThatChangesMidStreamKeepsTheOutputsSize) {
    struct TCase {
        int code;
        std::vector<std::string> edits;
        const char* size;  // the output's one size
    };
    // As-source sizes of the MPEG-4, H.264, AVI and WMV families, scaled ones (MPEG-1/2, 3GP, DV), crops.
    const TCase cases[] = {
        {602, {}, "640x360"},
        {603, {}, "640x360"},
        {604, {}, "640x360"},
        {605, {}, "640x360"},
        {1, {}, "480x272"},
        {600, {}, "352x240"},
        {601, {}, "720x480"},
        {200, {}, "176x144"},
        {608, {}, "720x480"},
        {604, {"--crop", "10,20,10,20"}, "640x360"},
        {603, {"--zoom", "lbox", "--crop", "0,40,0,40"}, "640x360"},
        // Two passes: the first, which writes nothing, must meet the very pictures of the second.
        {805, {}, "640x360"},
    };
    for (const std::string& source : {ChangingWebm(), ChangingTs()}) {
        ASSERT_FALSE(source.empty());
        for (const TCase& c : cases) {
            SCOPED_TRACE(source + " -> " + std::to_string(c.code) + (c.edits.empty() ? "" : " " + c.edits[0]));
            TempDir dir;
            std::vector<std::string> args = {"convert", "--profile", std::to_string(c.code), "--out", dir.path()};
            args.insert(args.end(), c.edits.begin(), c.edits.end());
            args.push_back(source);
            TCliRun run = RunCli(dir, args);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            const std::vector<std::string> out = Destinations(run.out);
            ASSERT_EQ(out.size(), 1u) << run.out;
            TDecoded d = DecodeVideo(out[0]);
            EXPECT_EQ(d.errors, "");
            EXPECT_EQ(d.sizes, std::set<std::string>{c.size});
            EXPECT_GT(d.frames, 0);
            // Every part is there: 2 s of the WebM, 3 s of the transport stream.
            const double seconds = source.find(".ts") != std::string::npos ? 3.0 : 2.0;
            EXPECT_NEAR(std::atof(FfprobeValue(out[0], "format=duration").c_str()), seconds, 0.3);
        }
    }
}

// A download cut off at a third: what is there converts, and the job says that it ended early.
TEST(RecordingShapes, ASourceThatEndsEarlyFinishesWithAWarning) {
    const std::string whole = Clip("shapes-long30.mkv", "160x120", 30,
                                   {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac"});
    ASSERT_FALSE(whole.empty());
    TempDir dir;
    const std::string cut = dir.file("cut30.mkv");
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 3);
    TCliRun run = RunCli(dir, {"convert", "--profile", "604", "--out", dir.path(), cut});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("done in "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", warning: the source ended at 00:00:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of 00:00:30.0"), std::string::npos) << run.err;

    // The whole source ends where it says: no warning.
    TCliRun full = RunCli(dir, {"convert", "--profile", "604", "--trim", "25", "--out", dir.path(), whole});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err.find("the source ended"), std::string::npos) << full.err;
}

// A transport stream with its only key frame at the start: a trim's seek finds no picture to
// start from; the job fails by name instead of reporting an empty file as done.
TEST(RecordingShapes, AVideoOutputThatGotNoPictureFailsTheJob) {
    const std::string source = Clip("shapes-onekey.ts", "320x240", 10,
                                    {"-c:v", "libx264", "-preset", "ultrafast", "-g", "1000", "-c:a", "aac"});
    ASSERT_FALSE(source.empty());
    for (int code : {603, 604}) {
        TempDir settings, out;
        TCliRun run = RunCli(
            settings, {"convert", "--profile", std::to_string(code), "--trim", "5,3", "--out", out.path(), source});
        EXPECT_NE(run.status, 0) << code;
        EXPECT_NE(run.err.find("failed: Output stream #0.0 (video) received no picture"), std::string::npos)
            << code << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(out.path())) << code;
    }
}

}  // namespace
