/*
 * Tests the settings layer and the helpers around it: defaults read when no settings file exists,
 * the volume range, case-insensitive keys, the global object's setters, output folder creation
 * with a fallback, and how errors are reported. Prompts go to a ScriptedPrompts installed through
 * ScopedPrompts, so each test checks what would have been shown.
 */
#include <gtest/gtest.h>

#include "settings/ErrorReporter.h"
#include "settings/GlobalUnit.h"
#include "settings/OutputFolder.h"
#include "settings/Settings.h"
#include "media/FFmpegException.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

TEST(Settings, EveryKeyReadsItsDefaultWithoutAFile) {
    TempDir dir;
    test::UseSettingsIn(dir);
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"OutPutFormat", "0"}, {"FormatCode", "1"},   {"FormatName", "iPod Video MPEG-4"},
                 {"volume", "128"},     {"mute", "0"},         {"skinIndex", "0"},
                 {"priority", "1"},     {"snapFullSize", "1"}, {"snapSmallSize", "1"},
                 {"snapBmp", "1"},      {"snapJpg", "1"},      {"jpgCmp", "30"}};
    // Every key is read as a string, so numeric defaults are compared in their text form. The key
    // is streamed into the failure message to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(settings::ReadString(c.key), c.value) << c.key;
    EXPECT_EQ(settings::ReadString("OutPutDir"), DefaultOutputFolder());
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), HomeFolder() + "/videoconverter");
    EXPECT_EQ(settings::ReadInteger("jpgCmp"), 30);
    EXPECT_TRUE(settings::ReadBool("snapJpg"));
    EXPECT_FALSE(FileExists(GlobalObject().SettingsFile()));  // reading creates nothing
}

// Without a stored volume the preview plays at full volume; a stored volume, 0 too, is kept.
TEST(Settings, AFreshInstallPreviewsAtFullVolumeAndAStoredVolumeIsKept) {
    TempDir dir;
    test::UseSettingsIn(dir);
    EXPECT_EQ(settings::ReadVolume(), 128);
    settings::WriteInteger("volume", 0);
    EXPECT_EQ(settings::ReadVolume(), 0);
    settings::WriteInteger("volume", 90);
    EXPECT_EQ(settings::ReadVolume(), 90);
}

TEST(Settings, VolumeOutsideRangeReadsAs64) {
    TempDir dir;
    test::UseSettingsIn(dir);
    struct Case {
        int stored, read;
    } cases[] = {{0, 0}, {128, 128}, {77, 77}, {200, 64}, {-5, 64}, {129, 64}};
    // 0 and 128 are kept as stored, as is 77 between them; 129, 200 and -5 are out of range and
    // read as 64.
    for (const auto& c : cases) {
        settings::WriteInteger("volume", c.stored);
        EXPECT_EQ(settings::ReadVolume(), c.read) << c.stored;
    }
}

TEST(Settings, KeysDifferingInCaseAreOneKey) {
    TempDir dir;
    test::UseSettingsIn(dir);
    // The key is written with a lower-case first letter and read back with an upper-case one, and
    // both calls reach the same entry.
    settings::WriteString("snapOutPutDir", "/tmp/snaps");
    settings::WriteInteger("priority", 3);
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), "/tmp/snaps");
    EXPECT_EQ(settings::ReadInteger("Priority"), 3);
}

TEST(GlobalObject, SettersGuardTheirValues) {
    // A local object is used rather than the shared one, so the values tried here cannot change
    // the other tests' paths; each rejected value must leave the earlier one in place.
    TGlobalObject g;
    g.SetSettingsFile("/a/settings.ini");
    g.SetSettingsFile("a.i");
    g.SetSettingsFile("");
    EXPECT_EQ(g.SettingsFile(), "/a/settings.ini");
    g.SetFormatFile("/b/f.ini");
    g.SetFormatFile("abc");
    EXPECT_EQ(g.FormatFile(), "/b/f.ini");
    g.SetTitle("T");
    g.SetTitle("");
    EXPECT_EQ(g.Title(), "T");
    g.SetHelpUrl("h");
    g.SetHelpUrl("");
    EXPECT_EQ(g.HelpUrl(), "h");
    // The version reads after the title with one blank and nothing after it.
    EXPECT_EQ(GlobalObject().VersionText(), std::string(" ") + VEXLO_VERSION);
}

TEST(EnsureOutputFolder, CreatesMissingFolderWithParents) {
    TempDir dir;
    test::UseSettingsIn(dir);
    ScriptedPrompts prompts;
    ScopedPrompts scope(prompts);
    std::string wanted = dir.file("out/deeper/here");
    settings::WriteString("OutPutDir", wanted);
    // The returned path gains a trailing slash, and nothing is shown when the folder and its
    // parents can be made.
    EXPECT_EQ(EnsureOutputFolder("OutPutDir"), wanted + "/");
    EXPECT_TRUE(DirectoryExists(wanted));
    EXPECT_TRUE(prompts.shown().empty());
}

TEST(EnsureOutputFolder, ImpossibleFolderWarnsOnceFallsBackAndRewritesKey) {
    TempDir dir;
    test::UseSettingsIn(dir);
    TempDir home;
    std::string oldHome = HomeFolder();
    ::setenv("HOME", home.path().c_str(), 1);
    ScriptedPrompts prompts;
    ScopedPrompts scope(prompts);
    settings::WriteString("SnapOutPutDir", "/proc/cannot/make/this");
    std::string fallback = home.path() + "/videoconverter";
    EXPECT_EQ(EnsureOutputFolder("SnapOutPutDir"), fallback + "/");
    // The second call finds the key already rewritten to a folder that exists, so it returns the
    // same path without a second warning.
    EXPECT_EQ(EnsureOutputFolder("SnapOutPutDir"), fallback + "/");
    ::setenv("HOME", oldHome.c_str(), 1);

    auto all = prompts.shown();
    ASSERT_EQ(all.size(), 1u);
    const auto& shown = all[0];
    EXPECT_EQ(shown.title, "Warning");
    EXPECT_EQ(shown.text,
              "Cannot create output directory:/proc/cannot/make/this.It will create "
              "default directory " +
                  fallback + "!");
    EXPECT_EQ(shown.icon, PromptIcon::Warning);
    EXPECT_TRUE(DirectoryExists(fallback));
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), fallback);
}

TEST(ErrorReporter, MessageRuleAndIcons) {
    struct Case {
        const char* in;
        const char* out;
    } texts[] = {{"", ""},          {"Done.", "Done."}, {"Bad value", "Bad value."},
                 {"Why?", "Why?."}, {"list!", "list!"}, {"code 5", "code 5."},
                 {"(a)", "(a)"},    {"end-", "end-"}};
    // "!", ")", "-" and " " sort before "."; letters, digits and "?" after it.
    for (const auto& c : texts) EXPECT_EQ(ErrorReportText(c.in), c.out) << c.in;

    ScriptedPrompts prompts;
    ScopedPrompts scope(prompts);
    // An FFmpegException and another standard exception are each shown and count as handled. The
    // access violation returns false and shows nothing, which leaves two prompts.
    EXPECT_TRUE(ReportException(std::make_exception_ptr(FFmpegException("engine broke")), "App"));
    EXPECT_TRUE(ReportException(std::make_exception_ptr(std::runtime_error("other")), "App"));
    EXPECT_FALSE(ReportException(std::make_exception_ptr(AccessViolation("av")), "App"));
    auto shown = prompts.shown();
    ASSERT_EQ(shown.size(), 2u);
    // Each text gains a full stop by the rule above; the FFmpeg exception gets a warning icon and
    // the other exception an error icon.
    EXPECT_EQ(shown[0].text, "engine broke.");
    EXPECT_EQ(shown[0].icon, PromptIcon::Warning);
    EXPECT_EQ(shown[0].title, "App");
    EXPECT_EQ(shown[1].text, "other.");
    EXPECT_EQ(shown[1].icon, PromptIcon::Error);
}
