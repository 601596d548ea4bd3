// Whether a batch fits on its disk: the size estimate, the question before Start, the
// failure that tells of a full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "batch/BatchStart.h"
#include "batch/FreeSpace.h"
#include "job/JobSettings.h"
#include "edit/JobRecord.h"
#include "engine/FFmpegVCL.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "probe/AVProbe.h"
#include "settings/Settings.h"
#include "support/MediaFixtures.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

// Bytes are the summed bit rates times the length in microseconds, divided by eight million:
// 1,024,000 + 128,000 bit/s for 10 s is 11,520,000 bits, or 1,440,000 bytes. A profile rate wins
// over the source's rate, and an unset rate takes the source's, so 3,192,000 bit/s gives
// 3,990,000. With neither, only audio counts, at 128 kbit/s (160,000 bytes). A stream the profile
// disables or the source lacks adds nothing.
TEST(FreeSpace, EstimateFromTheBitRatesOverTheLengthRead) {
    TOutputOptions both;
    both.VideoBitrate = 1'024'000;
    both.AudioBitrate = 128'000;
    TOutputOptions unset;  // rates left to the source, or to the encoder's default
    TOutputOptions noVideo = both;
    noVideo.DisableVideo = true;
    TOutputOptions noAudio = both;
    noAudio.DisableAudio = true;
    const TSourceStreams av{true, true, 3'000'000, 192'000};
    const TSourceStreams audioOnly{false, true, 0, 320'000};
    const TSourceStreams silent{true, false, 3'000'000, 0};
    const TSourceStreams unknownRates{true, true, 0, 0};
    struct Case {
        const char* what;
        const TOutputOptions& out;
        TSourceStreams source;
        int64_t lengthUs;
        int64_t bytes;
    } cases[] = {
        {"profile rates, 10 s", both, av, 10'000'000, 1'440'000},
        {"trimmed to 2.5 s", both, av, 2'500'000, 360'000},
        {"length unknown", both, av, 0, 0},
        {"rates from the source", unset, av, 10'000'000, 3'990'000},
        {"audio encoder's default", unset, unknownRates, 10'000'000, 160'000},
        {"profile without video", noVideo, av, 10'000'000, 160'000},
        {"profile without audio", noAudio, av, 10'000'000, 1'280'000},
        {"source without video", both, audioOnly, 10'000'000, 160'000},
        {"source without sound", both, silent, 10'000'000, 1'280'000},
        {"two hours at 8 Mbit/s", unset, {true, false, 8'000'000, 0}, 7'200'000'000, 7'200'000'000},
    };
    // The last case, 8,000,000 bit/s for 7,200 s, gives 7.2 GB, more than 32 bits hold, so the
    // result must be carried in 64 bits.
    for (const auto& c : cases) EXPECT_EQ(EstimateOutputBytes(c.out, c.source, c.lengthUs), c.bytes) << c.what;
}

// Below 1000 the count is shown in bytes, singular only for 1; units then step by 1000, and a
// value under ten keeps one decimal. Rounding happens before the unit and the decimal are chosen:
// 9,960,000 is 9.96 MB, rounded to 10 and shown without a decimal. 999,600,000 rounds to 1000 MB
// and moves up to 1.0 GB, and 45.5 MB rounds up to 46.
TEST(FreeSpace, SizesInDecimalUnitsWithOneDecimalBelowTen) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1'234'567'890, "1.2 GB"},
        {300'000'000, "300 MB"},
        {9'960'000, "10 MB"},
        {999'600'000, "1.0 GB"},
        {45'500'000, "46 MB"},
        {2'500'000'000'000, "2.5 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Sizes are summed per destination folder and compared with that folder's free space, and only a
// sum strictly larger asks, so 300 MB into 300 MB free stays silent. The text names the folder
// that falls short and only its own need: with 2 GB going to /big/ and 400 MB to /small/, it says
// 400 MB, not 2.4 GB. An unreadable folder or a zero size asks nothing.
TEST(FreeSpace, TheQuestionComesOnlyWhenAFolderHasTooLittleRoom) {
    auto freeIn = [](const std::string& folder) -> int64_t {
        if (folder == "/big/") return 5'000'000'000;
        if (folder == "/small/") return 300'000'000;
        return -1;  // cannot be read
    };
    struct Case {
        std::vector<std::string> destinations;
        std::vector<int64_t> sizes;
        const char* question;
    } cases[] = {
        {{"/small/a.mp4", "/small/b.mp4"},
         {700'000'000, 500'000'000},
         "The batch needs about 1.2 GB; 300 MB are free in /small/\nStart it anyway?"},
        {{"/small/a.mp4"}, {300'000'000}, ""},  // just fits
        {{"/big/a.mp4", "/big/b.mp4"}, {2'000'000'000, 2'000'000'000}, ""},
        {{"/big/a.mp4", "/small/b.mp4"},
         {2'000'000'000, 400'000'000},
         "The batch needs about 400 MB; 300 MB are free in /small/\nStart it anyway?"},
        {{"/gone/a.mp4"}, {900'000'000'000}, ""},  // free space unknown: no question
        {{"/small/a.mp4"}, {0}, ""},               // sizes unknown
    };
    for (const auto& c : cases) EXPECT_EQ(FreeSpaceQuestion(c.destinations, c.sizes, freeIn), c.question);
}

// A full disk is recognised by the C library's own text for ENOSPC or EDQUOT inside a longer
// message, or by the literal ENOSPC. A permission error, a generic failure or an empty message is
// not one.
TEST(FreeSpace, FullDiskErrorsAreRecognised) {
    struct Case {
        std::string message;
        bool noSpace;
    } cases[] = {
        {std::string("av_interleaved_write_frame(): ") + std::strerror(ENOSPC), true},
        {std::string("Error writing trailer of /x/a.mp4: ") + std::strerror(EDQUOT), true},
        {"write failed: ENOSPC", true},
        {std::string("Could not open /x/a.mp4: ") + std::strerror(EACCES), false},
        {"Conversion failed", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNoSpaceError(c.message), c.noSpace) << c.message;
}

namespace {

// Each test gets FFmpeg's libraries loaded, the current thread bound as the main thread, settings
// kept in a fresh folder, and scripted answers to prompts.
class FreeSpaceStartTest : public ::testing::Test {
protected:
    // usePrompts is built from prompts, which works because prompts is declared before it and so
    // is constructed first.
    FreeSpaceStartTest() : usePrompts(prompts) {}
    void SetUp() override {
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
        MainThread::Instance().BindToCurrentThread();
        test::UseSettingsIn(settingsDir);
    }
    // The clip is one second of a 160x120 test pattern at 25 fps with a 440 Hz tone, in MPEG-4 and
    // AAC.
    static std::string Clip() {
        return test::MediaFixture(
            "freespace_clip_1s.mp4",
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    }
    TempDir settingsDir;
    ScriptedPrompts prompts;
    ScopedPrompts usePrompts;
};

}  // namespace

TEST_F(FreeSpaceStartTest, ABatchLargerThanTheFreeSpaceAsksAndNoStopsIt) {
    // A 64 KB disk cannot hold two copies at the profile's 1,152,000 bit/s, which is about 144 KB
    // each for one second. Where the disk cannot be mounted, the test is skipped.
    test::SmallDisk disk("64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    settings::WriteString("OutPutDir", disk.path());
    std::vector<TlvFilesRecord> records = {NewJobRecord(Clip(), "lbox"), NewJobRecord(Clip(), "lbox")};
    // The single question is answered No, which must leave the batch unstarted.
    prompts.Answer(PromptResult::No);
    TFFmpegVCL converter;
    TBatchStart run;
    const TJobSettings settings = ReadJobSettings();
    StartBatch(converter, {{0, MakeJob(settings, records[0])}, {1, MakeJob(settings, records[1])}}, run);
    ASSERT_EQ(prompts.shown().size(), 1u);
    const ScriptedPrompts::Shown asked = prompts.shown()[0];
    // The stored profile: 1024 + 128 kbit/s over the clip's length, twice.
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(Clip()));
    TOutputOptions profileRates;
    profileRates.VideoBitrate = 1'024'000;
    profileRates.AudioBitrate = 128'000;
    // Zero source rates make the estimate use only the profile's rates, giving the total the start
    // check is expected to show for both jobs.
    const int64_t needed = 2 * EstimateOutputBytes(profileRates, {true, true, 0, 0}, probe.Duration());
    EXPECT_EQ(asked.text, "The batch needs about " + SizeText(needed) + "; " + SizeText(FreeSpaceOf(disk.path())) +
                              " are free in " + disk.path() + "\nStart it anyway?");
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    // Refusing leaves no trace: no started flag, no rows, no converter tasks and no output file.
    EXPECT_FALSE(run.Started);
    EXPECT_TRUE(run.TaskRows.empty());
    EXPECT_EQ(converter.TaskCount(), 0);
    EXPECT_FALSE(FileExists(disk.file(ExtractBaseName(Clip()) + "_(new).mp4")));
}

TEST_F(FreeSpaceStartTest, ABatchThatFitsStartsWithoutAQuestion) {
    // 2 MB holds one job's estimate of about 144 KB, so no prompt may appear.
    test::SmallDisk disk("2m");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    settings::WriteString("OutPutDir", disk.path());
    std::vector<TlvFilesRecord> records = {NewJobRecord(Clip(), "lbox")};
    TFFmpegVCL converter;
    TBatchStart run;
    StartBatch(converter, {{0, MakeJob(ReadJobSettings(), records[0])}}, run);
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(run.Started);
    ASSERT_EQ(run.TaskSizes.size(), 1u);
    EXPECT_GT(run.TaskSizes[0], 100'000);
    // Stops the running conversion so it does not outlive the test's converter and disk.
    converter.StopTasks(true);
}
