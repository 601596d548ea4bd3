// The Start command's core: task per checked job, options, names, refusals, the run.
#include <gtest/gtest.h>

#include <atomic>

#include "settings/Settings.h"
#include "batch/BatchStart.h"
#include "batch/PartFile.h"
#include "job/JobSettings.h"
#include "edit/JobRecord.h"
#include "media/FFmpegLoader.h"
#include "engine/FFmpegVCL.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "probe/AVProbe.h"
#include "profiles/ParameterBoxes.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

class BatchStartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
        MainThread::Instance().BindToCurrentThread();
        UseSettingsIn(settingsDir);
        settings::WriteString("OutPutDir", out.path());
    }
    TempDir settingsDir, out;
};

TEST_F(BatchStartTest, TrimmedJobReadsFromItsStartForItsLength) {
    // Profile 603 is selected and its defaults written before its zoom is set to pan, so the
    // record made with full must take the profile's zoom through MakeJob.
    settings::WriteInteger("FormatCode", 603);
    EnsureProfileDefaults("603");
    SettingsIni().WriteString("formatInfo603", "paraZoom", "pan");
    TlvFilesRecord record = NewJobRecord(StandardClip("mp4"), "full");
    // The trim values reach the input's start time and the output's recording time unchanged.
    record.TrimStart = 10'000'000;
    record.TrimLength = 5'000'000;
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(record.SourceFile));
    // A name already handed out in this batch, though no such file exists, forces the next free
    // name.
    const std::set<std::string> handedOut = {out.file("standard_(new).mp4")};
    TJob job = MakeJob(ReadJobSettings(), record);
    TJobTaskOptions t = PrepareJobTask(job, probe, handedOut);
    EXPECT_EQ(t.Input.FileName, record.SourceFile);
    EXPECT_EQ(t.Input.StartTime, 10'000'000);
    EXPECT_EQ(t.Output.RecordingTime, 5'000'000);
    EXPECT_TRUE(t.Output.CustomHook);
    EXPECT_EQ(t.Destination, out.file("standard_(new_1).mp4")) << "a name this batch gave out is not reused";
    EXPECT_EQ(t.Output.FileName, t.Destination);
    EXPECT_EQ(job.Record.ZoomMode, "pan") << "the job takes the zoom mode from the profile";
    EXPECT_EQ(t.Output.VideoCodec, "libx264");

    TlvFilesRecord whole = NewJobRecord(StandardClip("mp4"), "lbox");
    TJobTaskOptions w = PrepareJobTask(MakeJob(ReadJobSettings(), whole), probe, {});
    EXPECT_EQ(w.Input.StartTime, 0) << "an untrimmed job starts at 0";
    // An untrimmed job gets kNoPTS as its recording time instead of a length.
    EXPECT_EQ(w.Output.RecordingTime, kNoPTS);
}

TEST_F(BatchStartTest, CheckedRowsBecomeTasksAndUnopenableSourcesAreLeftOut) {
    TFFmpegVCL converter;
    std::atomic<bool> ended{false};
    std::vector<TTerminateInfo> ends;
    // The report is copied into a task posted to the main thread, where ends is read; a negative
    // TaskIndex marks the end of the whole run.
    converter.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
        MainThread::Instance().Post([&, info] {
            ends.push_back(info);
            if (info.TaskIndex < 0) ended = true;
        });
    });
    // Rows 1 to 4 hold a source, a missing file, a second source, and a source given a broken
    // watermark image below.
    std::vector<TlvFilesRecord> records = {
        NewJobRecord(StandardClip("mp4"), "lbox"), NewJobRecord(out.file("missing.avi"), "lbox"),
        NewJobRecord(StandardClip("avi"), "lbox"), NewJobRecord(StandardClip("mp4"), "lbox")};
    const std::string brokenImage = out.file("broken logo.png");
    // The file has an image name but cannot be read as one.
    WriteFile(brokenImage, "\x89PNG\r\n\x1a\n not a picture");
    records[3].WatermarkImage = brokenImage;
    TBatchStart run;
    const TJobSettings settings = ReadJobSettings();
    // Each job carries its row number; refused rows make no task and take no destination.
    StartBatch(converter,
               {{1, MakeJob(settings, records[0])},
                {2, MakeJob(settings, records[1])},
                {3, MakeJob(settings, records[2])},
                {4, MakeJob(settings, records[3])}},
               run);
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.TaskRows, (std::vector<int>{1, 3}));
    // The mp4 and avi clips share the base name standard, so the second task gets _(new_1)
    // whatever its source's extension.
    EXPECT_EQ(run.Destinations,
              (std::vector<std::string>{out.file("standard_(new).mp4"), out.file("standard_(new_1).mp4")}));
    ASSERT_EQ(run.TaskRecords.size(), 2u);
    EXPECT_EQ(run.TaskRecords[0].SourceFile, records[0].SourceFile);
    EXPECT_EQ(run.TaskRecords[1].SourceFile, records[2].SourceFile);
    ASSERT_EQ(run.Refused.size(), 2u);
    EXPECT_EQ(run.Refused[0].Row, 2);
    EXPECT_EQ(run.Refused[0].SourceFile, out.file("missing.avi"));
    EXPECT_FALSE(run.Refused[0].Message.empty());
    EXPECT_EQ(run.Refused[1].Row, 4) << "an unreadable watermark image refuses its job";
    EXPECT_NE(run.Refused[1].Message.find("\"" + brokenImage + "\": "), std::string::npos) << run.Refused[1].Message;
    EXPECT_EQ(converter.TaskCount(), 2);

    ASSERT_TRUE(MainThread::Instance().PumpUntil([&] { return ended.load(); }, std::chrono::seconds(60)));
    // Two task ends and then the run's end.
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_TRUE(ends[0].Finished) << ends[0].ErrorMessage;
    EXPECT_TRUE(ends[1].Finished) << ends[1].ErrorMessage;
    // Nothing names the files here (the batch controller does): each whole output is still
    // the hidden part file beside its destination.
    ASSERT_EQ(run.TaskOutputs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TTaskOutput& o = run.TaskOutputs[i];
        EXPECT_EQ(o.PartFile, PartFileName(run.Destinations[i]));
        EXPECT_EQ(o.Suffix, ".mp4");
        // Task i came from record i * 2, that is, records 0 and 2.
        EXPECT_EQ(o.SourceFile, records[i * 2].SourceFile);
        // The destination itself is not created yet.
        EXPECT_FALSE(FileExists(run.Destinations[i]));
        EXPECT_EQ(FfprobeValue(o.PartFile, "stream=codec_name", "v:0"), "mpeg4") << o.PartFile;
    }
}

TEST_F(BatchStartTest, NoJobWarnsAndMakesNoTaskButThePriorityIsSet) {
    ScriptedPrompts prompts;
    ScopedPrompts scope(prompts);
    TFFmpegVCL converter;
    TBatchStart run;
    // The last argument is the priority setting; 7 is not one of its known values.
    StartBatch(converter, {}, run, 7);
    EXPECT_EQ(converter.ThreadPriority(), TThreadPriority::tpNormal) << "an unknown value changes nothing";
    StartBatch(converter, {}, run, 3);
    EXPECT_EQ(converter.ThreadPriority(), TThreadPriority::tpLowest);
    EXPECT_FALSE(run.Started);
    EXPECT_EQ(converter.TaskCount(), 0);
    // Each empty start warns, hence two prompts.
    ASSERT_EQ(prompts.shown().size(), 2u);
    EXPECT_EQ(prompts.shown()[0].title, "Warning");
    EXPECT_EQ(prompts.shown()[0].text, "Please select a file by clicking the check box!");
}

}  // namespace

namespace {

TEST(BatchHook, DrawsTheTasksRecordAndLetsGoOfOthers) {
    // Task 0 gets a record with default effects; task 1 gets one with zero brightness and image
    // processing turned on.
    TlvFilesRecord dark = NewJobRecord("a.mp4", "lbox");
    dark.Brightness = 0;
    dark.WatermarkFont.Color = 0x0000FF;
    dark.ProcessImage = true;
    TBatchStart run;
    run.TaskEffects = {JobEffectsOf(NewJobRecord("b.mp4", "lbox")), JobEffectsOf(dark)};
    EXPECT_EQ(run.TaskEffects[1].WatermarkFont.Color, 0x0000FFu);
    EXPECT_TRUE(run.TaskEffects[1].ProcessImage);
    run.TaskImages.push_back(std::make_unique<TWatermarkImageCache>());
    run.TaskImages.push_back(std::make_unique<TWatermarkImageCache>());

    TBitmap frame(4, 2);
    // A 4 by 2 frame whose bytes are all 200.
    std::fill(frame.Bits(), frame.Bits() + frame.ByteSize(), uint8_t{200});
    // Task 0 has nothing to draw and task 5 has no effects at all. Both set StopHook, so the hook
    // lets go of them, and neither marks the frame updated.
    for (int task : {0, 5}) {
        THookInfo hook;
        hook.TaskIndex = task;
        hook.Bitmap = &frame;
        DrawBatchHook(run, hook);
        EXPECT_TRUE(hook.StopHook) << "task " << task << " has nothing to draw";
        EXPECT_FALSE(hook.Update);
    }
    THookInfo hook;
    hook.TaskIndex = 1;
    hook.Bitmap = &frame;
    DrawBatchHook(run, hook);
    EXPECT_FALSE(hook.StopHook);
    EXPECT_TRUE(hook.Update);
    // The first byte falls from 200 to below 10.
    EXPECT_LT(frame.Bits()[0], 10) << "brightness 0 darkens the frame";
}

}  // namespace
