// vexlo-cli convert --save-jobs and run: a saved job list runs anywhere to the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CliSupport.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Lists the plain file names in a folder, sorted so that two folders compare as equal lists
// whatever order the directory is read in. A folder that does not exist gives an empty list, which
// is how "nothing was written" is checked below.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(JobFiles, RunOfSavedJobsWritesTheSameBytesAsConvert) {
    TempDir dir;
    // Both runs get these same edit words. The two sources make two jobs, which matches the "2
    // jobs saved" line and the two files compared at the end.
    const std::vector<std::string> edits = {"--profile",
                                            "2",
                                            "--trim",
                                            "0.5,1",
                                            "--crop",
                                            "4,6,8,10",
                                            "--brightness",
                                            "300",
                                            "--text",
                                            "Hi",
                                            "--text-pos",
                                            "10%,20%",
                                            "--font-color",
                                            "#FF8000",
                                            StandardClip("mp4"),
                                            StandardClip("avi")};
    // `head` is taken by value, so each call extends its own copy and the sources always come last
    // on the command line.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), edits.begin(), edits.end());
        return head;
    };
    TCliRun converted = RunCli(dir, with({"convert", "--out", dir.file("direct")}));
    ASSERT_EQ(converted.status, 0) << converted.err;

    // With --save-jobs the job list is only written. The "later" folder must still be empty
    // afterwards and fills only when `run` executes the file.
    TCliRun saved = RunCli(dir, with({"convert", "--out", dir.file("later"), "--save-jobs", dir.file("jobs.json")}));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "2 jobs saved in " + dir.file("jobs.json") + "\n");
    EXPECT_TRUE(FilesIn(dir.file("later")).empty()) << "saving converts nothing";
    const nlohmann::json file = nlohmann::json::parse(ReadFile(dir.file("jobs.json")));
    EXPECT_EQ(file["version"], 1);
    ASSERT_EQ(file["jobs"].size(), 2u);
    EXPECT_EQ(file["jobs"][0]["source"], StandardClip("mp4"));
    // The saved output folder carries a trailing slash.
    EXPECT_EQ(file["jobs"][0]["output_folder"], dir.file("later/"));

    // From another folder, with settings that name another profile: the file alone decides.
    TempDir elsewhere;
    // These settings name profile 603 instead of 2. If `run` took the profile from the settings
    // rather than from the file, the bytes would differ from "direct".
    WriteFile(elsewhere.file("vexlomobilevideoconverter.ini"), "[settings]\nFormatCode=603\npriority=1\n");
    TCliRun ran = RunCli(elsewhere, {"run", dir.file("jobs.json")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Equal sorted names plus byte-equal contents show that `run` reproduced `convert` exactly.
    const std::vector<std::string> direct = FilesIn(dir.file("direct")), later = FilesIn(dir.file("later"));
    ASSERT_EQ(direct.size(), 2u);
    ASSERT_EQ(later, direct);
    for (const std::string& name : direct)
        EXPECT_TRUE(ReadFile(dir.file("direct/" + name)) == ReadFile(dir.file("later/" + name))) << name;
    EXPECT_EQ(Destinations(ran.out).size(), 2u) << ran.out;
}

TEST(JobFiles, BadJobFilesAreNamedWithTheReasonAndNothingConverts) {
    TempDir dir;
    const std::string out = dir.file("out/");
    // Builds one valid job as JSON text. `extra` is spliced in just before the closing brace so
    // that a case can add one field to it.
    auto job = [&](const std::string& extra) {
        return R"({"source":")" + StandardClip("mp4") + R"(","output_folder":")" + out +
               R"(","profile":{"code":2,"format":"null","extension":"mp4","video_encoder":"mpeg4"})" + extra + "}";
    };
    const std::string good = R"({"version":1,"jobs":[)" + job("") + "]}";
    // Each case pairs a file's text with the exact reason expected after its path. "truncated"
    // drops the last 9 characters, so the list's closing brackets are lost. In "negative trim" the
    // first job is valid, so the error names job 2, which shows jobs are counted from 1.
    struct Case {
        const char* name;
        std::string text, error;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 9), "not a job list (the JSON text is cut short or broken)"},
        {"wrong type", R"({"version":1,"jobs":[)" + job(R"(,"adjust":{"contrast":"high"})") + "]}",
         "job 1: contrast \"high\" is not from -100 to 100"},
        {"negative trim", R"({"version":1,"jobs":[)" + job("") + "," + job(R"(,"trim":{"start_us":-5})") + "]}",
         "job 2: trim start -5 is not a time"},
        {"unknown profile",
         R"({"version":1,"jobs":[{"source":"/a.mp4","output_folder":"/o","profile":{"code":4242}}]})",
         "job 1: profile code 4242 is not a profile of this program"},
        {"newer version", R"({"version":7,"jobs":[]})",
         "written by a newer version of the program (job list version 7; this one reads version 1)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".json");
        WriteFile(path, c.text);
        // A good file first: nothing runs when any file named is refused.
        WriteFile(dir.file("good.json"), good);
        // good.json is named first. Status 1 and an empty output folder together show that every
        // file is checked before any job runs.
        TCliRun run = RunCli(dir, {"run", dir.file("good.json"), path});
        EXPECT_EQ(run.status, 1) << c.name;
        // The message is the program and subcommand, then the refused file's path, then the
        // reason.
        EXPECT_EQ(run.err, "vexlo-cli run: " + path + ": " + c.error + "\n") << c.name;
        EXPECT_TRUE(FilesIn(out).empty()) << c.name;
    }
    // Naming no file at all is a usage error with status 2, kept apart from status 1 for a refused
    // file.
    TCliRun none = RunCli(dir, {"run"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: vexlo-cli run [--jobs auto|N] FILE.json..."), std::string::npos) << none.err;
}

}  // namespace
