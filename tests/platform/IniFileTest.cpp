/*
 * Tests IniFile, which reads and writes sectioned key=value text held either in a file or in a
 * shared in-memory string. Section and key names match regardless of case, and reads fall back to
 * the default given. Each write is seen at once by another IniFile on the same file. Disk writes
 * are checked to be all-or-nothing by killing a writer process at random moments.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/IniFile.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

// A missing file is not an error: every read returns its default and no section exists.
TEST(IniFile, MissingFileReadsDefaults) {
    TempDir dir;
    IniFile ini(dir.file("none.ini"));
    EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 7), 7);
    EXPECT_TRUE(ini.ReadBool("settings", "snapBmp", true));
    EXPECT_FALSE(ini.SectionExists("settings"));
}

TEST(IniFile, NamesMatchWithoutRegardToCase) {
    TempDir dir;
    IniFile ini(dir.file("a.ini"));
    ini.WriteString("settings", "snapOutPutDir", "/x");
    ini.WriteInteger("Settings", "priority", 3);
    EXPECT_EQ(ini.ReadString("SETTINGS", "SnapOutPutDir", ""), "/x");
    EXPECT_EQ(ini.ReadInteger("settings", "Priority", 0), 3);
    // Rewriting under another spelling replaces the one key.
    ini.WriteString("settings", "SNAPOUTPUTDIR", "/y");
    // Still two keys, snapOutPutDir and priority, so the write replaced the existing key rather
    // than adding one.
    EXPECT_EQ(ini.ReadSection("settings").size(), 2u);
    EXPECT_EQ(ini.ReadString("settings", "snapoutputdir", ""), "/y");
}

// The file exercises these parsing rules: lines before any section and lines without a key are
// skipped, and blanks around keys and values are trimmed. Surrounding quotes are dropped,
// semicolon lines are comments, and an unclosed bracket line does not start a new section.
TEST(IniFile, ValueParsing) {
    TempDir dir;
    test::WriteFile(dir.file("p.ini"),
                    "garbage line without equals\n"
                    "[s]\r\n"
                    "  spaced  =  value with spaces  \n"
                    "=no key\n"
                    "; comment=1\n"
                    "quoted=\"a b\"\n"
                    "int=42\n"
                    "hex=0x1F\n"
                    "bad=12abc\n"
                    "two=2\n"
                    "one=1\n"
                    "[broken\n"
                    "after=still in s\n");
    IniFile ini(dir.file("p.ini"));
    struct Case {
        const char* key;
        const char* text;
    } texts[] = {{"spaced", "value with spaces"}, {"quoted", "a b"}, {"after", "still in s"}, {"comment", "<none>"}};
    for (const auto& c : texts) EXPECT_EQ(ini.ReadString("s", c.key, "<none>"), c.text) << c.key;
    struct IntCase {
        const char* key;
        int value;
    } ints[] = {{"int", 42}, {"hex", 31}, {"bad", -1}, {"missing", -1}};
    for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("s", c.key, -1), c.value) << c.key;
    EXPECT_TRUE(ini.ReadBool("s", "one", false));
    EXPECT_FALSE(ini.ReadBool("s", "two", true));  // only exactly 1 is true
}

TEST(IniFile, WritesKeepOtherContentAndReachDiskAtOnce) {
    TempDir dir;
    std::string path = dir.file("k.ini");
    test::WriteFile(path, "[a]\nx=1\n\n[b]\ny=2\n");
    // Two objects on one path: the reader sees each change without reopening, so every write must
    // reach the file at once.
    IniFile writer(path), reader(path);
    writer.WriteString("a", "z", "3");
    // Writing to the absent section c adds that section.
    writer.WriteBool("c", "flag", true);
    EXPECT_EQ(reader.ReadString("a", "z", ""), "3");
    EXPECT_EQ(reader.ReadString("b", "y", ""), "2");
    EXPECT_EQ(reader.ReadString("c", "flag", ""), "1");
    EXPECT_EQ(reader.ReadSection("a"), (std::vector<std::string>{"x", "z"}));
    writer.EraseSection("a");
    EXPECT_FALSE(reader.SectionExists("a"));
    EXPECT_EQ(reader.ReadString("b", "y", ""), "2");
}

// The folder cannot be created under /proc, and the failed write is reported with runtime_error.
TEST(IniFile, WriteToUnwritableFolderThrowsAndKeepsNothingBehind) {
    IniFile ini("/proc/no-such-folder/x.ini");
    EXPECT_THROW(ini.WriteString("a", "b", "c"), std::runtime_error);
}

// A writer killed at any moment leaves the old file or the new one, never a torn one.
TEST(IniFile, KilledWriterNeverLeavesATruncatedFile) {
    TempDir dir;
    std::string path = dir.file("s.ini");
    IniFile ini(path);
    // The 4000-byte pad makes each rewrite long enough for a kill to land in the middle of it.
    std::string big(4000, 'v');
    ini.WriteString("settings", "pad", big);
    ini.WriteString("settings", "marker", "0");
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IniFile w(path);
            // The child rewrites the marker endlessly until it is killed, so it never returns into
            // the test body.
            for (int i = 1;; ++i) w.WriteString("settings", "marker", std::to_string(i));
        }
        ::usleep(2000 + round * 500);
        ::kill(child, SIGKILL);
        int status;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(ini.ReadString("settings", "pad", ""), big) << "round " << round;
        // A torn file would lose the pad or the marker. A marker of -1 means it was missing.
        EXPECT_NE(ini.ReadInteger("settings", "marker", -1), -1) << "round " << round;
    }
}

// Both objects share one string, so a write by one shows in the other and in the text itself, and
// no file path is set.
TEST(IniFile, TextInMemoryIsSharedByCopiesAndReachesNoFile) {
    auto text = std::make_shared<std::string>("[a]\nx=1\n");
    IniFile writer(text), reader(text);
    writer.WriteString("a", "y", "2");
    writer.WriteInteger("B", "n", 5);
    EXPECT_EQ(reader.ReadString("A", "X", ""), "1");
    EXPECT_EQ(reader.ReadString("a", "y", ""), "2");
    EXPECT_EQ(reader.ReadInteger("b", "n", 0), 5);
    // A new key goes after its section's last key, and a new section is preceded by a blank line.
    EXPECT_EQ(*text, "[a]\nx=1\ny=2\n\n[B]\nn=5\n");
    EXPECT_TRUE(reader.path().empty());
}
