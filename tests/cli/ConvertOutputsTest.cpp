// vexlo-cli convert and its output files: stop signals, a run killed outright, runs side by
// side on one folder. A file under a final name is always whole, and none is replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "CliSupport.h"
#include "batch/PartFile.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

double Duration(const std::string& file) { return std::atof(FfprobeValue(file, "format=duration").c_str()); }

// Opens and decodes to its end.
bool Playable(const std::string& file) {
    int status = -1;
    std::string errors;
    RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"}, &status, &errors);
    return status == 0 && errors.empty() && Duration(file) > 0;
}

}  // namespace

// A logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl-C (SIGINT) stop the run as Cancel
// does: the file is completed and named, or there is none; never a broken file, never a
// part file left behind.
TEST(ConvertOutputs, StopSignalsLeaveAWholeFileOrNone) {
    struct Case {
        int signal;
        int status;
        const char* profile;
        const char* ext;
    };
    // 805 is stopped in the first of its two passes, which writes no file.
    const Case cases[] = {{SIGINT, 130, "3", "mp4"},   {SIGTERM, 143, "3", "mp4"},   {SIGHUP, 129, "3", "mp4"},
                          {SIGINT, 130, "604", "avi"}, {SIGTERM, 143, "604", "avi"}, {SIGHUP, 129, "604", "avi"},
                          {SIGTERM, 143, "805", "mp4"}};
    const std::string clip = LongClip();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", ." + c.ext);
        TempDir dir;
        const std::string out = dir.file("out/");
        TSignalledRun run = RunCliWithSignal(dir, {"convert", "--profile", c.profile, "--out", out, clip}, c.signal);
        ASSERT_TRUE(run.sent) << run.err;
        ASSERT_TRUE(WIFEXITED(run.wait)) << "the signal must not kill the program";
        EXPECT_EQ(WEXITSTATUS(run.wait), c.status) << run.err;
        const std::vector<std::string> names = FolderNames(out);
        ASSERT_LE(names.size(), 1u) << testing::PrintToString(names);
        if (std::string(c.profile) == "805") {
            EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
        }
        if (names.empty()) {
            EXPECT_TRUE(Destinations(run.out).empty()) << run.out;
            // Without a file there is no place where it ends to name.
            EXPECT_NE(run.err.find("[1/1] cli-long-120s.mp4  Stopped\n"), std::string::npos) << run.err;
            continue;
        }
        const std::string file = out + "cli-long-120s_(new)." + c.ext;
        EXPECT_EQ(names[0], ExtractFileName(file));
        EXPECT_EQ(Destinations(run.out), std::vector<std::string>{file});
        EXPECT_TRUE(Playable(file));
        EXPECT_LT(Duration(file), 100.0);
        EXPECT_NE(run.err.find("[1/1] cli-long-120s.mp4  Stopped at 00:0"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" of 00:02:00\n"), std::string::npos) << run.err;
    }
}

// Killed outright, the program leaves only its hidden part file, which the next run writing
// into that folder removes.
TEST(ConvertOutputs, AKilledRunLeavesOnlyAPartFileThatTheNextRunRemoves) {
    TempDir dir;
    const std::string out = dir.file("out/");
    TSignalledRun killed = RunCliWithSignal(dir, {"convert", "--profile", "3", "--out", out, LongClip()}, SIGKILL);
    ASSERT_TRUE(killed.sent) << killed.err;
    ASSERT_TRUE(WIFSIGNALED(killed.wait));
    const std::vector<std::string> left = FolderNames(out);
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_EQ(left[0].rfind(".cli-long-120s_(new).mp4.", 0), 0u) << left[0];
    EXPECT_GT(PartFileOwner(left[0]), 0) << left[0];
    EXPECT_TRUE(Destinations(killed.out).empty());

    TCliRun next = RunCli(dir, {"convert", "--out", out, StandardClip("mp4")});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(FolderNames(out), std::vector<std::string>{"standard_(new).mp4"});
}

// Two runs of one source into one folder, side by side: both plan the same name; each file
// takes the first name free when it is named.
TEST(ConvertOutputs, TwoRunsOnOneSourceAndFolderWriteTwoFiles) {
    TempDir dir;
    const std::string out = dir.file("out/");
    const std::string clip = ProfileClip();
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    auto convert = [&] {
        TCliRun run;
        run.out = RunProgram({Cli(), "convert", "--profile", "3", "--out", out, clip}, &run.status, &run.err);
        return run;
    };
    auto first = std::async(std::launch::async, convert), second = std::async(std::launch::async, convert);
    const TCliRun a = first.get(), b = second.get();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(Destinations(a.out).size(), 1u);
    ASSERT_EQ(Destinations(b.out).size(), 1u);
    EXPECT_NE(Destinations(a.out)[0], Destinations(b.out)[0]);
    EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"cli-640x360-5s_(new).mp4", "cli-640x360-5s_(new_1).mp4"}));
    for (const std::string& name : FolderNames(out)) {
        EXPECT_TRUE(Playable(out + name)) << name;
        EXPECT_NEAR(Duration(out + name), 5.0, 0.3) << name;
    }
}
