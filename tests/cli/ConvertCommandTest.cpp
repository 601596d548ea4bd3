// vexlo-cli convert: failures, trimming, cropping into a letterbox, names, stopping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CliSupport.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The container's duration in seconds as ffprobe reports it; atof gives 0 when the value is
// missing or unreadable.
double Duration(const std::string& file) { return std::atof(FfprobeValue(file, "format=duration").c_str()); }

// 30 s whose picture brightness tells the time: luma = 16 + 6 x seconds.
std::string RampClip() {
    // The tone is 30 s long too, and -shortest ends the file with the shorter stream, so picture
    // and sound both last 30 s.
    return MediaFixture("cli-ramp-30s.mp4",
                        {"-f", "lavfi", "-i", "color=c=black:s=160x120:r=10:d=30,geq=lum='16+6*T':cb=128:cr=128", "-f",
                         "lavfi", "-i", "sine=sample_rate=22050:duration=30", "-c:v", "libx264", "-preset", "ultrafast",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

TEST(ConvertCommand, BadFilesAreReportedByNameAndTheOthersStillConvert) {
    TempDir dir;
    // Three bad inputs: a text file with a video extension, a path that does not exist, and a
    // folder named like a video.
    const std::string text = dir.file("notes.avi"), missing = dir.file("missing.mp4"), folder = dir.file("folder.mp4");
    WriteFile(text, "this is not a video\n");
    std::filesystem::create_directory(folder);
    const std::string clip = StandardClip("mp4");
    TCliRun run =
        RunCli(dir, {"convert", "--out", dir.path() + "out", text, clip, missing, folder, StandardClip("avi")});
    // One failed job is enough to make the whole run end with status 1.
    EXPECT_EQ(run.status, 1);
    for (const std::string& bad : {text, missing, folder}) {
        size_t at = run.err.find(bad + ": ");
        ASSERT_NE(at, std::string::npos) << bad << " not reported in:\n" << run.err;
        // The message is the rest of the error line after "NAME: "; it must be non-empty and must
        // not name the file again.
        std::string message = run.err.substr(at + bad.size() + 2, run.err.find('\n', at) - at - bad.size() - 2);
        EXPECT_FALSE(message.empty()) << bad;
        EXPECT_EQ(message.find(bad), std::string::npos) << "named twice: " << message;
    }
    std::vector<std::string> out = Destinations(run.out);
    // Only the two good clips produce "SOURCE -> DESTINATION" lines, each within 0.3 s of 2 s.
    ASSERT_EQ(out.size(), 2u) << run.out;
    for (const auto& file : out) EXPECT_NEAR(Duration(file), 2.0, 0.3) << file;
}

TEST(ConvertCommand, TrimKeepsTheChosenPart) {
    TempDir dir;
    const std::string clip = RampClip();
    // Letterbox into 320x240 keeps the picture whole, so its brightness is the source's.
    TCliRun run = RunCli(dir, {"convert", "--profile", "2", "--out", dir.path(), "--trim", "10,5", clip});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = Destinations(run.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(Duration(out[0]), 5.0, 0.3);
    // The ramp's luma is the same over the whole frame, so any area inside the picture serves; at
    // second 10 it is 16 + 6 x 10 = 76, and the tolerance of 8 allows for encoding loss.
    const double first = RegionLuma(out[0], 100, 100, 120, 40);
    EXPECT_NEAR(first, 16 + 6 * 10, 8) << "the first frame shows second 10";
}

TEST(ConvertCommand, ATrimStartPastTheEndIsRefusedByName) {
    TempDir dir;
    const std::string clip = RampClip();
    // A single --trim value is a start alone; 31 s lies past the end of the 30 s clip.
    TCliRun run = RunCli(dir, {"convert", "--out", dir.path(), "--trim", "31", clip});
    EXPECT_EQ(run.status, 1);
    // Only the prefix up to the whole seconds of the source's length is checked, leaving its
    // fraction free.
    EXPECT_NE(run.err.find(clip + ": The trim start 00:00:31.000 is past the end of the file (00:00:30."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Destinations(run.out).empty()) << run.out;
    // The output folder is the temp folder itself, which must still be empty: the refused job
    // leaves no destination file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no empty file is left";
}

TEST(ConvertCommand, AnUntrimmedRunConvertsTheWholeSource) {
    TempDir dir;
    TCliRun run = RunCli(dir, {"convert", "--out", dir.path(), RampClip()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = Destinations(run.out);
    ASSERT_EQ(out.size(), 1u);
    // Without --trim all 30 s are kept, within half a second.
    EXPECT_NEAR(Duration(out[0]), 30.0, 0.5);
}

TEST(ConvertCommand, CropIntoALetterboxCropsScalesAndPads) {
    TempDir dir;
    const std::string clip = ProfileClip();
    // The crop 0,80,0,80 (top, left, bottom, right) cuts 80 pixels from each side of the 640x360
    // clip, leaving 480x360 starting at x 80.
    const std::vector<std::string> job = {"--profile", "2",      "--out", dir.path(), "--crop",
                                          "0,80,0,80", "--zoom", "lbox",  clip};
    std::vector<std::string> options = {"options"};
    options.insert(options.end(), job.begin(), job.end());
    TCliRun dry = RunCli(dir, options);
    ASSERT_EQ(dry.status, 0) << dry.err;
    // Worked through: 480x360 scaled to fit 320 wide is 320x180, and padding it to 320x240 puts
    // (240 - 180) / 2 = 30 rows above it.
    EXPECT_NE(dry.out.find("TOutputOptions.VideoFilters = \"crop=80:0:480:360,scale=320:180,pad=320:240:0:30\""),
              std::string::npos)
        << dry.out;

    // The same job behind convert must give the output the dry run promised.
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), job.begin(), job.end());
    TCliRun run = RunCli(dir, convert);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = Destinations(run.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(FfprobeValue(out[0], "stream=width", "v:0"), "320");
    EXPECT_EQ(FfprobeValue(out[0], "stream=height", "v:0"), "240");
    // The bands are 30 rows each; 28-row strips stay inside them, and a luma under 24 means black.
    EXPECT_LT(RegionLuma(out[0], 0, 0, 320, 28), 24) << "top band is padding";
    EXPECT_LT(RegionLuma(out[0], 0, 212, 320, 28), 24) << "bottom band is padding";
    // Rows 40 to 199 lie inside the picture, which fills rows 30 to 209.
    EXPECT_GT(RegionLuma(out[0], 0, 40, 320, 160), 40) << "the picture is between the bands";
}

TEST(ConvertCommand, SourcesWithOneNameGetDistinctDestinations) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    // One clip copied under the same name into two folders, both converted into one output folder.
    std::filesystem::copy_file(StandardClip("mp4"), dir.file("a/clip.mp4"));
    std::filesystem::copy_file(StandardClip("mp4"), dir.file("b/clip.mp4"));
    TCliRun run = RunCli(dir, {"convert", "--out", dir.path(), dir.file("a/clip.mp4"), dir.file("b/clip.mp4")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Jobs side by side name their files in the order they end.
    EXPECT_EQ(SortedDestinations(run.out),
              (std::vector<std::string>{dir.file("clip_(new).mp4"), dir.file("clip_(new_1).mp4")}));
}

TEST(ConvertCommand, LocalNamesWithAColonAreFilesNotProtocols) {
    TempDir dir;
    // Each name has a colon, before which a protocol could be read, "http" among them.
    const std::vector<std::string> names = {"clip: final.mp4", "a:b.mp4", "http:local.mp4"};
    for (const std::string& name : names) std::filesystem::copy_file(StandardClip("mp4"), dir.file(name));
    // Relative names, as typed in a terminal: nothing before the colon says "this is a path".
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory changes so that the names are relative; it is restored before any
    // assertion, since a failing ASSERT returns early and would leave it changed.
    std::filesystem::current_path(dir.path());
    // The output folder's own name is relative and holds a colon too; it is resolved against the
    // temp folder.
    std::vector<std::string> args = {"convert", "--out", "out:put"};
    args.insert(args.end(), names.begin(), names.end());
    TCliRun run = RunCli(dir, args);
    // A missing relative name with a colon must fail as a missing file, with the system's message.
    TCliRun missing = RunCli(dir, {"convert", "--out", dir.path(), "no: such.mp4"});
    std::filesystem::current_path(before);
    ASSERT_EQ(run.status, 0) << run.err;
    // Destinations are printed as full paths under the temp folder's out:put.
    EXPECT_EQ(SortedDestinations(run.out),
              (std::vector<std::string>{dir.file("out:put/a:b_(new).mp4"), dir.file("out:put/clip: final_(new).mp4"),
                                        dir.file("out:put/http:local_(new).mp4")}));
    for (const std::string& file : Destinations(run.out)) EXPECT_NEAR(Duration(file), 2.0, 0.3) << file;
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no: such.mp4: No such file or directory"), std::string::npos) << missing.err;
}

// A phone clip stored 568x320 with a display matrix: the conversion turns it upright as the
// ffmpeg program does, letterboxes the upright 320x568 into the profile's 480x272, and leaves
// no turn in the output for a player to apply again.
TEST(ConvertCommand, RotatedPhoneClipsComeOutUpright) {
    for (int rotation : {90, 270}) {
        TempDir dir;
        const std::string phone = PhoneClip(rotation);
        TCliRun options = RunCli(dir, {"options", "--zoom", "lbox", "--out", dir.path(), phone});
        ASSERT_EQ(options.status, 0) << options.err;
        // Upright the clip is 320x568; fitting it to 272 high gives about 153 wide, printed as
        // 152, and the pad centres it with (480 - 152) / 2 = 164 pixels on the left.
        EXPECT_NE(options.out.find("TOutputOptions.FrameSize = \"152x272\"\n"), std::string::npos) << options.out;
        EXPECT_NE(options.out.find("TOutputOptions.VideoFilters = \"pad=480:272:164:0\"\n"), std::string::npos)
            << options.out;

        TCliRun run = RunCli(dir, {"convert", "--zoom", "lbox", "--out", dir.path(), phone});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string out = Destinations(run.out).at(0);
        EXPECT_EQ(FfprobeValue(out, "stream=width", "v:0"), "480");
        EXPECT_EQ(FfprobeValue(out, "stream=height", "v:0"), "272");
        EXPECT_EQ(Ffprobe(out, "stream_side_data:stream_tags=rotate", "v:0"), "") << "no turn left in the output";

        // The ffmpeg program's own automatic rotation says on which side the white half belongs.
        const std::string upright = MediaFixture("phone-rotated-" + std::to_string(rotation) + "-upright.mp4",
                                                 {"-i", phone, "-an", "-c:v", "libx264", "-preset", "ultrafast"});
        ASSERT_EQ(FfprobeValue(upright, "stream=width", "v:0"), "320");
        // The reference is 320 wide; strips at x 20 and x 200 sample its left and right halves,
        // and exactly one of them must be white (luma over 128).
        const bool whiteLeft = RegionLuma(upright, 20, 100, 100, 360) > 128;
        EXPECT_EQ(RegionLuma(upright, 200, 100, 100, 360) > 128, !whiteLeft);
        // In the output the picture stands between x = 164 and 316.
        EXPECT_EQ(RegionLuma(out, 172, 40, 56, 190) > 128, whiteLeft) << rotation;
        EXPECT_EQ(RegionLuma(out, 252, 40, 56, 190) > 128, !whiteLeft) << rotation;
        // The left pillar, x 0 to 159, ends before the picture starts at 164 and must be dark.
        EXPECT_LT(RegionLuma(out, 0, 0, 160, 272), 20) << "black pillars";
    }
}

TEST(ConvertCommand, WrongUsageGivesStatusTwoAndTheUsage) {
    TempDir dir;
    // Each case is wrong usage: no file, an unknown profile, brightness out of range, an
    // unreadable trim, a crop of three values, an unknown zoom, an unknown --set key, an unknown
    // option and an unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", "--profile", "99", StandardClip("mp4")},
        {"convert", "--brightness", "600", StandardClip("mp4")},
        {"convert", "--trim", "ten", StandardClip("mp4")},
        {"convert", "--crop", "1,2,3", StandardClip("mp4")},
        {"convert", "--zoom", "wide", StandardClip("mp4")},
        {"convert", "--set", "Colour=red", StandardClip("mp4")},
        {"convert", "--frobnicate", "1", StandardClip("mp4")},
        {"nonsense"},
    };
    for (const auto& args : cases) {
        TCliRun run = RunCli(dir, args);
        // args.back() names the case in a failure message.
        EXPECT_EQ(run.status, 2) << args.back();
        // Only convert's own cases are checked for convert's usage; "nonsense" is checked for its
        // status alone.
        if (args[0] == "convert") {
            EXPECT_NE(run.err.find("usage: vexlo-cli convert"), std::string::npos) << run.err;
        }
    }
    // None of the refused runs may write a settings file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("vexlomobilevideoconverter.ini"))) << "nothing is written";
}

// Ctrl-C stops the run as Cancel does: the output written so far is complete and named,
// the job not yet begun writes nothing.
TEST(ConvertCommand, InterruptStopsTheRunWithCompleteOutputs) {
    TempDir dir;
    // With --jobs 1 the two jobs run one after the other, so SIGINT at the first progress line
    // finds the long clip converting and the standard clip not yet begun.
    TSignalledRun run = RunCliWithSignal(
        dir, {"convert", "--jobs", "1", "--profile", "3", "--out", dir.path(), LongClip(), StandardClip("mp4")},
        SIGINT);
    ASSERT_TRUE(run.sent) << run.err;
    // WIFEXITED means the program ended by itself instead of being killed by the signal; 130 is
    // the status expected for a run stopped this way.
    ASSERT_TRUE(WIFEXITED(run.wait)) << "the first Ctrl-C must not kill the program";
    EXPECT_EQ(WEXITSTATUS(run.wait), 130) << run.err;
    // The stop time starts with 00:0, so it lies under ten minutes, and the long clip's full
    // length is given as 00:02:00.
    EXPECT_NE(run.err.find("[1/2] cli-long-120s.mp4  Stopped at 00:0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of 00:02:00\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[2/2] standard.mp4  stopped\n"), std::string::npos) << run.err;
    const std::string first = dir.file("cli-long-120s_(new).mp4");
    // Only the stopped first job prints a destination line; the second writes no file.
    EXPECT_EQ(Destinations(run.out), std::vector<std::string>{first});
    EXPECT_FALSE(FileExists(dir.file("standard_(new).mp4")));
    // The kept part lies between 0 and 100 s, so the run stopped well before the clip's 120 s end.
    const double kept = Duration(first);
    EXPECT_GT(kept, 0.0) << "the stopped output is a readable file";
    EXPECT_LT(kept, 100.0);
    int status = -1;
    // -f null - decodes every frame and discards it; with -v error, damage in the file shows up as
    // a failing status.
    RunProgram({"ffmpeg", "-v", "error", "-i", first, "-f", "null", "-"}, &status);
    EXPECT_EQ(status, 0) << "the stopped output decodes to its end";
}

}  // namespace

// Sources that hold nothing to convert (a transport stream of tables only, a WAV of its
// header only) fail by name with the reason, exit with 1 and leave no file, in a video and
// in an audio profile.
TEST(ConvertCommand, SourcesWithNothingToConvertFailAndLeaveNoFile) {
    const std::string tables = TransportStreamWith("tables-only.ts", {0x0000, 0x0011, 0x1000});
    // Zero audio frames leave a WAV that holds its header only.
    const std::string header = MediaFixture(
        "header-only.wav", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", "-frames:a", "0"});
    for (const char* profile : {"602", "700"}) {
        // SCOPED_TRACE adds the profile to every failure message inside the loop.
        SCOPED_TRACE(profile);
        TempDir dir;
        // Both empty sources go to the same out folder under the profile in turn.
        TCliRun run = RunCli(dir, {"convert", "--profile", profile, "--out", dir.path() + "out", tables, header});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Destinations(run.out).empty()) << "no file was written: " << run.out;
        // Each occurrence of the failure text is counted; the search resumes one past the last
        // match, so both sources must report it.
        size_t failures = 0;
        for (size_t at = 0;
             (at = run.err.find("failed: Output file #0 does not contain any stream", at)) != std::string::npos; ++at)
            ++failures;
        EXPECT_EQ(failures, 2u) << run.err;
        // No "done" may appear anywhere in stderr, so neither job is reported as finished.
        EXPECT_EQ(run.err.find("done"), std::string::npos) << run.err;
        // is_empty needs the out folder to exist, so the run must have created it even though
        // nothing was written into it.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "out"));
    }
}
