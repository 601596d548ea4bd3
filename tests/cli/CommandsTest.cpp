// vexlo-cli profiles and options, and what --set and --profile change.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliSupport.h"
#include "cli/Arguments.h"
#include "cli/JobArguments.h"
#include "platform/Text.h"
#include "profiles/FormatCatalogue.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// An empty part always matches, since std::string::find of an empty string returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProfilesCommand, ListsEveryProfileOfTheEditionWithTheCurrentOneMarked) {
    TempDir dir;
    // FormatCode 603 in the settings file makes 603 the current profile, which the listing marks
    // with a leading "* "; every other code starts with two spaces.
    WriteFile(dir.file("vexlomobilevideoconverter.ini"), "[settings]\nFormatCode=603\n");
    TCliRun run = RunCli(dir, {"profiles"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int code : CatalogueCodes()) {
        // Each line is the code right-aligned in five columns, two spaces, then the name; code 1,
        // for example, becomes "    1  " followed by its name.
        std::string line = Format("%5d  %s\n", code, FormatNameOf(code).c_str());
        EXPECT_TRUE(Contains(run.out, (code == 603 ? "* " : "  ") + line)) << line << "\n" << run.out;
    }
    // Category names stand on lines of their own, so each check needs the name followed directly
    // by a newline.
    for (const auto& category : Catalogue()) EXPECT_TRUE(Contains(run.out, category.Name + "\n")) << category.Name;
}

TEST(ProfilesCommand, OneProfileShowsItsListsAndCurrentChoices) {
    TempDir dir;
    // A stored bit rate of 1500 for profile 1 becomes its current choice, which the listing shows
    // in brackets among the list's values.
    WriteFile(dir.file("vexlomobilevideoconverter.ini"), "[formatInfo1]\nparaVideoBitRate=1500\n");
    // The content read before the run lets the last check prove that showing a profile leaves the
    // settings file as it was.
    const std::string before = ReadFile(dir.file("vexlomobilevideoconverter.ini"));
    TCliRun run = RunCli(dir, {"profiles", "--code", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Code 1: " + FormatNameOf(1) + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "FileExt       mp4\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "VideoBitRate  768, 1024, [1500], 2000\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "AudioEncoder  [AAC]\n")) << run.out;
    EXPECT_EQ(ReadFile(dir.file("vexlomobilevideoconverter.ini")), before) << "showing a profile writes nothing";

    // A code outside the catalogue is wrong usage and ends with status 2.
    EXPECT_EQ(RunCli(dir, {"profiles", "--code", "98"}).status, 2);
}

TEST(OptionsCommand, ShowsWhatStartBuildsAndSetChangesOnlyThisRun) {
    TempDir dir;
    const std::string clip = ProfileClip();
    // With no settings file, profile 603 and --out set to the folder, the dry run prints what
    // start would build; the destination is the source's stem with "_(new)" and the profile's
    // extension.
    TCliRun plain = RunCli(dir, {"options", "--profile", "603", "--out", dir.path(), clip});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string& line :
         {"TInputOptions.FileName = \"" + clip + "\"", std::string("TInputOptions.StartTime = 0 us (00:00:00.000)"),
          "TOutputOptions.FileName = \"" + dir.file("cli-640x360-5s_(new).mp4") + "\"",
          std::string("TOutputOptions.VideoCodec = \"libx264\""), std::string("TOutputOptions.CustomHook = true"),
          std::string("TOutputOptions.AudioCodec = \"libfaac\"")})
        EXPECT_TRUE(Contains(plain.out, line + "\n")) << line << "\n" << plain.out;
    // RecordingTime appears only when a trim gives a length, so an untrimmed run prints none.
    EXPECT_FALSE(Contains(plain.out, "RecordingTime")) << plain.out;

    // --trim 1.5,2 is start and length in seconds, printed in microseconds: 1.5 s becomes
    // StartTime 1500000 us and 2 s RecordingTime 2000000 us; VideoEncoder=MPEG-4 maps to codec
    // mpeg4 and a bit rate of 300 to 300000.
    TCliRun changed = RunCli(dir, {"options", "--profile", "603", "--set", "VideoEncoder=MPEG-4", "--set",
                                   "paraVideoBitRate=300", "--trim", "1.5,2", "--out", dir.path(), clip});
    ASSERT_EQ(changed.status, 0) << changed.err;
    for (std::string line : {"TOutputOptions.VideoCodec = \"mpeg4\"", "TOutputOptions.VideoBitrate = 300000",
                             "TInputOptions.StartTime = 1500000 us (00:00:01.500)",
                             "TOutputOptions.RecordingTime = 2000000 us (00:00:02.000)"})
        EXPECT_TRUE(Contains(changed.out, line + "\n")) << line << "\n" << changed.out;
    // The settings folder still holds no settings file after the run, so --set changed only this
    // run.
    EXPECT_FALSE(std::filesystem::exists(dir.file("vexlomobilevideoconverter.ini"))) << "--set writes nothing";

    // Only the command's own error line and its usage; the box's warning is its reason.
    TCliRun refused = RunCli(dir, {"options", "--set", "VideoSize=abc", clip});
    EXPECT_EQ(refused.status, 2) << refused.out;
    // rfind at position 0 only matches at the very start, so stderr must begin with this error
    // line followed straight by the usage, with nothing printed before it.
    EXPECT_EQ(refused.err.rfind("vexlo-cli options: --set VideoSize=abc: Frame Size is not a valid value!\nusage:", 0),
              0u)
        << refused.err;
}

// The options of one job, without its destination (which differs by design).
std::string WithoutFileNames(const std::string& block) {
    std::string kept;
    // Empty lines are dropped along with every FileName line, so a block's trailing blank line
    // does not affect the comparison.
    for (const std::string& line : Split(block, '\n'))
        if (!line.empty() && !Contains(line, ".FileName = ")) kept += line + "\n";
    return kept;
}

// Each case runs in a fresh folder with a batch of two jobs whose options may differ only in their
// file names.
TEST(OptionsCommand, EveryJobOfABatchGetsTheSameOptionsAlsoOnFreshSettings) {
    const std::string clip = ProfileClip();
    const struct {
        const char* settings;  // "" for a fresh settings folder
        const char* filters;   // the letterbox's pad filter, or "" for a stretched picture
    } cases[] = {
        // Nothing stored: the profile's defaults, whose zoom is Letter Box.
        {"", "pad=480:272:0:0"},
        // A profile stored without a zoom mode: the letterbox fallback, for every job.
        {"[settings]\nFormatCode=1\n[formatInfo1]\nparaVideoEncoder=mpeg4\nparaVideoSize=480x272\n", "pad=480:272:0:0"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An empty settings string leaves the folder without a settings file, so the run starts
        // from the profile's defaults.
        if (*c.settings) WriteFile(dir.file("vexlomobilevideoconverter.ini"), c.settings);
        // The same clip given twice makes a batch of two jobs.
        TCliRun run = RunCli(dir, {"options", "--out", dir.path(), clip, clip});
        ASSERT_EQ(run.status, 0) << run.err;
        const size_t split = run.out.find("\n\n");
        ASSERT_NE(split, std::string::npos) << run.out;
        // The two blocks are separated by a blank line: first keeps its closing newline (split +
        // 1) and second starts after both newlines (split + 2).
        const std::string first = run.out.substr(0, split + 1), second = run.out.substr(split + 2);
        EXPECT_EQ(WithoutFileNames(first), WithoutFileNames(second)) << c.settings;
        EXPECT_TRUE(Contains(first, "TOutputOptions.FrameSize = \"480x272\"\n")) << first;
        // VideoFilters must appear exactly when the case expects a pad filter.
        EXPECT_EQ(Contains(first, "VideoFilters"), *c.filters != 0) << first;
        if (*c.filters) {
            EXPECT_TRUE(Contains(first, "TOutputOptions.VideoFilters = \"" + std::string(c.filters) + "\"")) << first;
        }
    }
}

TEST(JobArguments, EditsBecomeTheRecordFields) {
    // The job edits and the file name are parsed together, the file landing in args.Files.
    cli::TArguments args = cli::ParseArguments(
        {"--trim", "1:02.5,3", "--crop=1,2,3,4", "--brightness", "300", "--contrast", "-20", "--text", "Hi",
         "--text-pos", "50%,25%", "--font-color", "#102030", "--image-blend", "2", "x.mp4"},
        cli::kJobOptionNames);
    ASSERT_EQ(args.Error, "");
    cli::TJobEdits edits;
    std::string error;
    ASSERT_TRUE(cli::ParseJobEdits(args, edits, error)) << error;
    const TlvFilesRecord& r = edits.Edits;
    // 1:02.5 is minutes and seconds, so the start is 62.5 s, that is 62500000 us; the length 3
    // becomes 3000000 us.
    EXPECT_EQ(r.TrimStart, 62500000);
    EXPECT_EQ(r.TrimLength, 3000000);
    // --crop takes its four numbers in the order top, left, bottom, right.
    EXPECT_EQ((std::vector<int>{r.CropTop, r.CropLeft, r.CropBottom, r.CropRight}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.Brightness, 300);
    EXPECT_EQ(r.Contrast, -20);
    EXPECT_EQ(r.WatermarkText, "Hi");
    EXPECT_EQ(r.TextLeftPercent, 50);
    EXPECT_EQ(r.TextTopPercent, 25);
    // #102030 is read as RRGGBB and stored with red in the low byte: red 0x10, green 0x20 and blue
    // 0x30 give 0x302010.
    EXPECT_EQ(r.WatermarkFont.Color, 0x302010u) << "stored as 0x00BBGGRR";
    EXPECT_EQ(r.ImageBlend, 2);
    EXPECT_EQ(args.Files, std::vector<std::string>{"x.mp4"});

    // Each case must fail ParseJobEdits: a zero trim length, a negative start, contrast above 100,
    // a text position over 100, a colour not in # form, blend 3, a missing picture and a file that
    // is not a picture.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--trim", "5,0"},
                                                                 {"--trim", "-1"},
                                                                 {"--contrast", "101"},
                                                                 {"--text-pos", "50,101"},
                                                                 {"--font-color", "red"},
                                                                 {"--image-blend", "3"},
                                                                 {"--image", "/no/such/picture.bmp"},
                                                                 {"--image", "/proc/self/status"}}) {
        cli::TArguments a = cli::ParseArguments(bad, cli::kJobOptionNames);
        cli::TJobEdits e;
        EXPECT_FALSE(cli::ParseJobEdits(a, e, error)) << bad[0] << " " << bad[1];
    }
    // An option that needs a value but is given none is already caught by ParseArguments.
    EXPECT_NE(cli::ParseArguments({"--trim"}, cli::kJobOptionNames).Error, "");
}

}  // namespace

TEST(Help, NamesEverySetKeyAndTheDesktopProgramAnswersWithoutADisplay) {
    TempDir dir;
    TCliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* key : {"VideoSize", "VideoEncoder", "VideoBitRate", "FrameRate", "Zoom", "SampleRate",
                            "AudioEncoder", "Channel", "AudioBitRate", "Volume"})
        EXPECT_TRUE(Contains(help.out, std::string("\n  ") + key + " ")) << key;

    // The desktop program is only checked when it was built beside the CLI.
    if (!FileExists(ProgramFolder() + "vexlo")) GTEST_SKIP() << "built without the desktop program";
    ::unsetenv("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // a window would fail without a display
    // With DISPLAY unset and the xcb platform forced, both flags must still end with status 0 and
    // print the program's name, so neither may need a window.
    for (const char* flag : {"--version", "--help"}) {
        int status = -1;
        const std::string out = RunProgram({ProgramFolder() + "vexlo", flag}, &status);
        EXPECT_EQ(status, 0) << flag;
        EXPECT_TRUE(Contains(out, "Vexlo")) << flag << ": " << out;
    }
    ::unsetenv("QT_QPA_PLATFORM");
}
