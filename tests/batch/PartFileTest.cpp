// Part files: their names, the removal of those whose process has gone, and the final
// name that never replaces a file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "batch/PartFile.h"
#include "batch/StoppedText.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::ReadFile;
using vexlo::test::TempDir;
using vexlo::test::WriteFile;

namespace {

// A process that has ended and been reaped: its number names no process now.
pid_t GonePid() {
    pid_t pid = ::fork();
    // _exit ends the child without running atexit handlers or flushing the stdio buffers it copied
    // from the parent.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // directory_iterator yields entries in no set order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A part file sits in the destination's folder, named as a dot, the destination's file name, the
// owning process number and .vexlo-part; with no number given, the owner is this process. For a
// name near 255 bytes the part name is shortened yet still gives back its owner. Each foreign name
// breaks one part of the pattern or carries a ten-digit number, and has owner 0.
TEST(PartFile, NamesAreHiddenBesideTheDestinationAndTellTheirProcess) {
    TempDir dir;
    const std::string part = PartFileName(dir.file("clip_(new).mp4"), 4242);
    EXPECT_EQ(part, dir.file(".clip_(new).mp4.4242.vexlo-part"));
    EXPECT_EQ(PartFileOwner(part), 4242);
    EXPECT_EQ(PartFileOwner(PartFileName(dir.file("a.b.c"))), ::getpid());
    // A name at the file system's limit still gives a part file that can be made.
    const std::string longName = dir.file(std::string(240, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9_(new).mp4");
    const std::string longPart = PartFileName(longName, 4194303);
    EXPECT_LE(ExtractFileName(longPart).size(), 255u);
    EXPECT_EQ(PartFileOwner(longPart), 4194303);
    WriteFile(longPart, "x");
    EXPECT_TRUE(FileExists(longPart));
    for (const char* foreign : {"clip.mp4", ".clip.mp4.vexlo-part", ".clip.12a.vexlo-part", "clip.12.vexlo-part",
                                ".clip.12.vexlo-part.txt", ".12.vexlo-part", ".clip.1234567890.vexlo-part"})
        EXPECT_EQ(PartFileOwner(foreign), 0) << foreign;
}

TEST(PartFile, OnlyPartFilesOfGoneProcessesAreRemoved) {
    TempDir dir;
    // This child waits in pause until killed, so its part file belongs to a living process during
    // the scan.
    pid_t alive = ::fork();
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string orphan = PartFileName(dir.file("a_(new).mp4"), GonePid());
    const std::string own = PartFileName(dir.file("b_(new).mp4"));
    const std::string living = PartFileName(dir.file("c_(new).mp4"), alive);
    const std::string folderLikeOne = PartFileName(dir.file("d_(new).mp4"), GonePid());
    for (const std::string& f : {orphan, own, living, dir.file("e_(new).mp4")}) WriteFile(f, "x");
    std::filesystem::create_directory(folderLikeOne);

    // Only the orphan is removed and listed. This process's own part, the living child's part, an
    // ordinary file and a folder named like an orphan part all stay.
    EXPECT_EQ(RemoveOrphanedPartFiles(dir.path()), std::vector<std::string>{orphan});
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    EXPECT_FALSE(FileExists(orphan));
    for (const std::string& f : {own, living, dir.file("e_(new).mp4")}) EXPECT_TRUE(FileExists(f)) << f;
    EXPECT_TRUE(DirectoryExists(folderLikeOne));
    // A folder that does not exist yields an empty list rather than failing.
    EXPECT_TRUE(RemoveOrphanedPartFiles(dir.file("missing")).empty());
}

// The rename and the fallback for file systems without RENAME_NOREPLACE behave alike.
TEST(PartFile, RenamesNeverReplaceAFile) {
    // Both functions refuse an existing target with false and errno EEXIST, leaving both files
    // untouched. A free target takes the part's content and the part is gone, so only two names
    // remain. A missing source fails with ENOENT.
    for (auto rename : {&RenameNoReplace, &RenameNoReplaceFallback}) {
        TempDir dir;
        const std::string part = dir.file(".part"), taken = dir.file("taken.mp4"), free = dir.file("free.mp4");
        WriteFile(part, "new");
        WriteFile(taken, "old");
        errno = 0;
        EXPECT_FALSE(rename(part, taken));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadFile(taken), "old");
        EXPECT_EQ(ReadFile(part), "new");
        EXPECT_TRUE(rename(part, free));
        EXPECT_EQ(ReadFile(free), "new");
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"free.mp4", "taken.mp4"}));
        EXPECT_FALSE(rename(dir.file(".missing"), dir.file("other.mp4")));
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(PartFile, TheFinalNameIsTheFirstFreeOneWhenTheFileIsNamed) {
    TempDir dir;
    const std::string source = "/videos/clip.avi", planned = dir.file("clip_(new).mp4");
    const std::string part = PartFileName(planned);
    std::string error;
    WriteFile(part, "first");
    // The planned name is used when it is free. When it is taken, the first free numbered name
    // built from the source and extension is used, and nothing is overwritten: here _(new) and
    // _(new_1) exist, so the second part becomes _(new_2).
    EXPECT_EQ(GiveFinalName(part, planned, source, ".mp4", error), planned);

    // Files that came after the names were planned keep their content.
    WriteFile(dir.file("clip_(new_1).mp4"), "someone else's");
    WriteFile(part, "second");
    EXPECT_EQ(GiveFinalName(part, planned, source, ".mp4", error), dir.file("clip_(new_2).mp4"));
    EXPECT_EQ(ReadFile(planned), "first");
    EXPECT_EQ(ReadFile(dir.file("clip_(new_1).mp4")), "someone else's");
    EXPECT_EQ(ReadFile(dir.file("clip_(new_2).mp4")), "second");

    // A planned _(new_3) that is still free is taken as planned.
    WriteFile(part, "third");
    EXPECT_EQ(GiveFinalName(part, dir.file("clip_(new_3).mp4"), source, ".mp4", error), dir.file("clip_(new_3).mp4"));

    // With the part already renamed, the call returns an empty name and puts the system's text for
    // ENOENT in error.
    EXPECT_EQ(GiveFinalName(part, planned, source, ".mp4", error), "");
    EXPECT_EQ(error, "No such file or directory");
}

// Seconds are whole and truncated, so 13.9 s shows as 13, and hours are split out, so 3,725 s
// gives 01:02:05. A length of zero or less drops the "of" part, and a negative position shows as
// zero.
TEST(PartFile, StoppedTextsGiveWholeSecondsReached) {
    struct Case {
        int64_t position, length;
        const char* text;
    };
    for (const Case& c : {Case{13'900'000, 60'000'000, "Stopped at 00:00:13 of 00:01:00"},
                          Case{0, 5'000'000, "Stopped at 00:00:00 of 00:00:05"},
                          Case{3'725'000'000, 7'200'000'000, "Stopped at 01:02:05 of 02:00:00"},
                          Case{13'000'000, -1, "Stopped at 00:00:13"}, Case{-5, 0, "Stopped at 00:00:00"}})
        EXPECT_EQ(StoppedText(c.position, c.length), c.text);
}
