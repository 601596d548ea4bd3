// Input and output records applied to a task by the converter component.
#include <gtest/gtest.h>

#include "ComponentHelpers.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Adds one task on clip; leaves the test when the transcoder opens nothing yet.
#define ADD_ONE_TASK(c, clip, options)                                              \
    do {                                                                            \
        int index_ = (c).AddTask(clip, options);                                    \
        if (index_ < 0 && (c).LastError().empty()) GTEST_SKIP() << "no transcoder"; \
        ASSERT_EQ(index_, 0) << (c).LastError();                                    \
    } while (0)

// Installs a terminate handler that collects records into a local vector. `StartTask(0)` runs the
// task in the calling thread and returns only after it ends, so the records are complete when they
// are checked.
void RunToEnd(TFFmpegVCL& c) {
    std::vector<TTerminateInfo> records;
    c.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) { records.push_back(info); });
    c.StartTask(0);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].Finished) << records[0].ErrorMessage;
}

}  // namespace

TEST_F(ComponentTest, ExtraAudioStreamTakesTheCodecOfTheExtOptions) {
    TFFmpegVCL c;
    ADD_ONE_TASK(c, clip, nullptr);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    // The ext-options text holds two entries: an audio codec and an empty `newaudio`. The probe
    // then expects two mp2 audio streams, so the added stream takes the same codec.
    o.ExtOptions = "acodec=mp2<CRLF>newaudio=";
    ASSERT_TRUE(c.SetOutputFile(0, Output(0, "mkv"), &o)) << c.LastError();
    RunToEnd(c);
    EXPECT_EQ(Ffprobe(Output(0, "mkv"), "stream=codec_name", "a"), "codec_name=mp2\ncodec_name=mp2\n");
}

TEST_F(ComponentTest, TheInputRecordKeepsItsOwnNameAndIsApplied) {
    // Each case checks which file name the task stores when the input record does or does not name
    // one.
    struct Case {
        std::string recordName;
        std::string storedName;  // "" = the AddTask argument
    };
    for (const Case& k : {Case{"", ""}, Case{"elsewhere.mp4", "elsewhere.mp4"}}) {
        TestComponent c;
        TInputOptions in;
        in.FileName = k.recordName;
        // The time is in microseconds: 500000 is half a second, which the duration check below
        // relies on.
        in.StartTime = 500000;
        ADD_ONE_TASK(c, clip, &in);
        // The task stores its own input record, which can be read back through the task list.
        const TInputOptions* stored = c.Tasks().Get(0)->InputOptions[0].get();
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->FileName, k.storedName.empty() ? clip : k.storedName);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "mp2";
        ASSERT_TRUE(c.SetOutputFile(0, Output(0), &o)) << c.LastError();
        RunToEnd(c);
        // Reading started half-way into the one-second clip.
        EXPECT_NEAR(std::stod(FfprobeValue(Output(0), "format=duration")), 0.5, 0.15);
    }
}

TEST_F(ComponentTest, OutputRecordFieldsReachTheFile) {
    TestComponent c;
    ADD_ONE_TASK(c, clip, nullptr);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "mp2";
    o.FrameSize = "96x64";
    o.AudioChannels = 1;
    o.AudioSampleRate = 22050;
    // 400000 microseconds caps the output at 0.4 s, which is checked against the probed duration
    // with a 0.1 s tolerance.
    o.RecordingTime = 400000;
    o.Metadata.Title = "Vexlo title";
    o.Metadata.Year = 2009;
    ASSERT_TRUE(c.SetOutputFile(0, Output(0, "mkv"), &o)) << c.LastError();
    EXPECT_EQ(c.Tasks().Get(0)->OutputOptions[0]->FileName, Output(0, "mkv"));
    RunToEnd(c);
    const std::string out = Output(0, "mkv");
    EXPECT_EQ(FfprobeValue(out, "stream=width", "v:0"), "96");
    EXPECT_EQ(FfprobeValue(out, "stream=height", "v:0"), "64");
    EXPECT_EQ(FfprobeValue(out, "stream=channels", "a:0"), "1");
    EXPECT_EQ(FfprobeValue(out, "stream=sample_rate", "a:0"), "22050");
    EXPECT_NEAR(std::stod(FfprobeValue(out, "format=duration")), 0.4, 0.1);
    EXPECT_EQ(FfprobeValue(out, "format_tags=title"), "Vexlo title");
}

TEST_F(ComponentTest, AWrongOutputOptionFailsThatOutputOnly) {
    TestComponent c;
    ADD_ONE_TASK(c, clip, nullptr);
    TOutputOptions bad;
    // Three characters are not a valid four-character audio tag, so `SetOutputFile` must refuse
    // the record.
    bad.AudioTag = "abc";
    EXPECT_FALSE(c.SetOutputFile(0, Output(0), &bad));
    EXPECT_NE(c.LastError().find("audio tag parameter must be 4 chars"), std::string::npos) << c.LastError();
    // A refused record leaves the output slot empty. The next `SetOutputFile` call on the same
    // task then fills slot 0.
    EXPECT_EQ(c.Tasks().Get(0)->OutputOptions[0], nullptr);
    TOutputOptions good;
    good.VideoCodec = "mpeg4";
    good.AudioCodec = "mp2";
    ASSERT_TRUE(c.SetOutputFile(0, Output(1), &good)) << c.LastError();
    EXPECT_EQ(c.Tasks().Get(0)->OutputOptions[0]->FileName, Output(1));
    RunToEnd(c);
    EXPECT_EQ(FfprobeValue(Output(1), "stream=codec_name", "a:0"), "mp2");
}

TEST_F(ComponentTest, OnlyOutputsAskingForTheHookRaiseIt) {
    // Runs once with the hook off and once with it on, writing to out0 and out1. Handler calls may
    // arrive on a worker thread, hence the atomic counter.
    for (bool hook : {false, true}) {
        TestComponent c;
        std::atomic<int> frames{0};
        c.SetOnCustomHook([&](TCustomFFmpegVCL*, PHookInfo) { ++frames; });
        ADD_ONE_TASK(c, clip, nullptr);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.DisableAudio = true;
        o.CustomHook = hook;
        ASSERT_TRUE(c.SetOutputFile(0, Output(hook), &o)) << c.LastError();
        RunToEnd(c);
        EXPECT_EQ(frames > 0, hook);
        // `DisableAudio` leaves no audio stream, so the probe of audio streams prints nothing.
        EXPECT_EQ(FfprobeValue(Output(hook), "stream=codec_type", "a"), "");
    }
}

// The part of the frame a handler says it changes reaches the engine, which then converts
// only that part for the next frames.
TEST_F(ComponentTest, TheHandlersRegionReachesTheEngine) {
    TestComponent c;
    std::mutex m;
    std::vector<TBitmapRect> given;
    // The hook runs per frame off the test thread. It records the region it was offered, then
    // narrows the region for later frames.
    c.SetOnCustomHook([&](TCustomFFmpegVCL*, PHookInfo info) {
        std::lock_guard lock(m);
        given.push_back(info->Region);
        info->Region = {4, 2, 20, 18};
    });
    ADD_ONE_TASK(c, clip, nullptr);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.DisableAudio = true;
    o.CustomHook = true;
    ASSERT_TRUE(c.SetOutputFile(0, Output(0), &o)) << c.LastError();
    RunToEnd(c);
    std::lock_guard lock(m);
    ASSERT_GE(given.size(), 2u);
    // The clip is 160x120, so the first frame is offered the full frame. The second frame is
    // offered exactly the handler's reply.
    EXPECT_EQ(given[0], (TBitmapRect{0, 0, 160, 120})) << "the first frame goes whole";
    EXPECT_EQ(given[1], (TBitmapRect{4, 2, 20, 18}));
}
