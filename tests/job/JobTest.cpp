// The job value: made once from settings and a record; Start and the option builder take it
// and read no setting.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "batch/BatchStart.h"
#include "engine/FFmpegVCL.h"
#include "job/Job.h"
#include "job/JobSettings.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"
#include "platform/Prompts.h"
#include "profiles/OptionBuilder.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// A profile spelled out by hand, as a job file carries it.
TProfile HandProfile() {
    // Sets every choice by hand. The codec, 160x120 size and single channel are what the Start
    // test later finds in the written file.
    TProfile p;
    p.FormatCode = 1;
    p.FormatKeyword = "null";
    p.FileExt = "avi";
    p.ZoomMode = "full";
    p.VideoEncoder = "mpeg4";
    p.VideoSize = "160x120";
    p.VideoBitRate = "300";
    p.FrameRate = "25";
    p.AudioEncoder = "mp2";
    p.SampleRate = "44100";
    p.Channel = "1";
    p.AudioBitRate = "96";
    return p;
}

// MakeJob copies the record but takes the zoom from the profile ("lbox" becomes "full"). It adds
// the missing final slash ("/out" becomes "/out/"), keeps the other record fields such as trim and
// brightness, and leaves the argument record unchanged.
TEST(Job, MakeJobTakesTheProfilesZoomAndEndsTheFolderWithASlash) {
    TlvFilesRecord r = NewJobRecord("/v/a.mp4", "lbox");
    r.TrimStart = 5;
    r.Brightness = 100;
    TJobSettings s{HandProfile(), "/out"};
    const TJob job = MakeJob(s, r);
    EXPECT_EQ(job.Record.ZoomMode, "full");
    EXPECT_EQ(job.OutputFolder, "/out/");
    EXPECT_EQ(job.Profile, s.Profile);
    EXPECT_EQ(job.Record.TrimStart, 5);
    EXPECT_EQ(job.Record.Brightness, 100);
    EXPECT_EQ(r.ZoomMode, "lbox") << "the row's record is not changed";
}

// With a video encoder set, a size that cannot be read (no "x", a side missing, or no size at all)
// gives one Yes/No prompt. Yes gives "320x240" and No gives "as source". A readable size, "as
// source", no encoder or a blank encoder is left as it is, and afterwards nothing needs an answer
// in any case.
TEST(Job, AnUnreadableFrameSizeIsAskedOnceBeforeTheJobsAreMade) {
    struct Case {
        std::optional<std::string> encoder, size;
        PromptResult answer;
        bool asked;
        std::optional<std::string> resolved;
    } cases[] = {
        {"mpeg4", "640480", PromptResult::Yes, true, "320x240"},
        {"mpeg4", "x480", PromptResult::No, true, "as source"},
        {"mpeg4", std::nullopt, PromptResult::Yes, true, "320x240"},
        {"mpeg4", "640x", PromptResult::No, true, "as source"},
        {"mpeg4", "640x480", PromptResult::Yes, false, "640x480"},
        {"mpeg4", "as source", PromptResult::Yes, false, "as source"},
        {std::nullopt, "junk", PromptResult::Yes, false, "junk"},  // audio only: no picture to size
        {" ", std::nullopt, PromptResult::Yes, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // The scripted prompts answer with this case's answer and record each prompt shown; the
        // scope installs them until the end of the loop body.
        ScriptedPrompts prompts({c.answer});
        ScopedPrompts scope(prompts);
        TJobSettings s{HandProfile(), "/out/"};
        s.Profile.VideoEncoder = c.encoder;
        s.Profile.VideoSize = c.size;
        AskFrameSizeIfNeeded(s);
        const std::string where = c.size.value_or("(none)");
        ASSERT_EQ(prompts.shown().size(), c.asked ? 1u : 0u) << where;
        if (c.asked) {
            EXPECT_EQ(prompts.shown()[0].text, "Error output Video Size.Use the default size 320x240?");
            EXPECT_EQ(prompts.shown()[0].title, "Warning");
            EXPECT_EQ(prompts.shown()[0].buttons, PromptButtons::YesNo);
            EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Question);
        }
        EXPECT_EQ(s.Profile.VideoSize, c.resolved) << where;
        EXPECT_FALSE(FrameSizeNeedsAnswer(s.Profile)) << where;
    }
}

// Loads the converter libraries and binds the main thread to the test thread so Post and PumpUntil
// work. Settings point at an empty temporary folder, so any settings read or written would show
// there.
class JobStartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
        MainThread::Instance().BindToCurrentThread();
        UseSettingsIn(settingsDir);
    }
    TempDir settingsDir, out;
};

// Nothing but the value: the settings folder stays empty, so neither the builder nor Start
// read a stored profile, folder or default, nor wrote one.
TEST_F(JobStartTest, BuilderAndStartTakeTheValueAndLeaveTheSettingsFolderEmpty) {
    TJob job = MakeJob({HandProfile(), out.file("made/here")}, NewJobRecord(StandardClip("mp4"), "lbox"));

    TOutputOptions built;
    TInputOptions in;
    BuildOutputOptions(job.Record, job.Profile, built, TSourceVideoFacts{1, 640, 480, 0}, in);
    EXPECT_EQ(built.VideoCodec, "mpeg4");
    EXPECT_EQ(built.FrameSize, "160x120");
    EXPECT_EQ(built.AudioCodec, "mp2");
    EXPECT_EQ(built.AudioChannels, 1);

    TFFmpegVCL converter;
    std::atomic<bool> ended{false};
    std::vector<TTerminateInfo> ends;
    // The end callback may run off the main thread. Posting to the main thread keeps ends touched
    // on one thread only, and a negative TaskIndex is the end of the whole run that the test waits
    // for.
    converter.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
        MainThread::Instance().Post([&, info] {
            ends.push_back(info);
            if (info.TaskIndex < 0) ended = true;
        });
    });
    ScriptedPrompts prompts;
    ScopedPrompts scope(prompts);
    TBatchStart run;
    StartBatch(converter, {{0, job}}, run, 1);
    ASSERT_TRUE(run.Started);
    // Runs posted tasks until the run has ended, giving up after 60 seconds.
    ASSERT_TRUE(MainThread::Instance().PumpUntil([&] { return ended.load(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(ends.empty());
    EXPECT_TRUE(ends[0].Finished) << ends[0].ErrorMessage;
    ASSERT_EQ(run.Destinations.size(), 1u);
    // The name comes from the source stem plus "_(new)" and the profile's extension. The folder
    // "made/here" did not exist before Start.
    EXPECT_EQ(run.Destinations[0], out.file("made/here/standard_(new).avi")) << "the job's folder, made at Start";
    // ffprobe reads the task's part file, which is where the encoder wrote the streams.
    const std::string written = run.TaskOutputs[0].PartFile;
    EXPECT_EQ(FfprobeValue(written, "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_EQ(FfprobeValue(written, "stream=width", "v:0"), "160");
    EXPECT_EQ(FfprobeValue(written, "stream=codec_name", "a:0"), "mp2");
    EXPECT_EQ(FfprobeValue(written, "stream=channels", "a:0"), "1");
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(std::filesystem::is_empty(settingsDir.path())) << "a settings file was written";
}

// A plain file named "plain" stops "plain/sub" from being made. The job is refused under its row
// number 4 with the folder in the message (slash added), and nothing starts.
TEST_F(JobStartTest, AJobWhoseOutputFolderCannotBeMadeIsLeftOutWithTheReason) {
    WriteFile(out.file("plain"), "x");
    TJob job = MakeJob({HandProfile(), out.file("plain/sub")}, NewJobRecord(StandardClip("mp4"), "lbox"));
    TFFmpegVCL converter;
    TBatchStart run;
    StartBatch(converter, {{4, job}}, run, 1);
    EXPECT_FALSE(run.Started);
    ASSERT_EQ(run.Refused.size(), 1u);
    EXPECT_EQ(run.Refused[0].Row, 4);
    EXPECT_EQ(run.Refused[0].Message, "Cannot create the output folder " + out.file("plain/sub/") + ".");
}

}  // namespace
