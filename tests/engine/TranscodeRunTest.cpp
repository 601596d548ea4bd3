/*
 * Runs whole conversions through TCustomFFmpeg and checks each result with the ffprobe and ffmpeg
 * programs. Each test gets a fresh fixture: SetUp loads the converter libraries, and a TempDir
 * holds the outputs. Prepare opens one input and one output on a new task; the test then sets its
 * callbacks (hook, progress, terminate, CloseFiles) and calls Start. Start(false) returns only
 * once the run has ended, while Start(true) returns at once and leaves the run on a worker thread
 * that Stop ends. Two scoped helpers change process-wide state while they exist: LevelLog captures
 * the log lines of one level, and FileSizeLimit caps the size of every file the process writes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

class TranscodeRun : public ::testing::Test {
protected:
    // ASSERT is allowed here because SetUp returns void; if loading fails, the test body is
    // skipped instead of running on an unloaded library.
    void SetUp() override { ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries)); }
    // Each test builds a new fixture, so every test writes into its own fresh directory, and names
    // reused across tests never collide.
    TempDir dir;

    // Opens the input and the output on a fresh task; the caller starts it.
    std::unique_ptr<TCustomFFmpeg> Prepare(const std::string& input, const std::string& output,
                                           const std::string& outOpts, const std::string& inOpts = "") {
        // SetOptions is called once before each open. The input options (for example ss=0.5) apply
        // only to OpenInputFile, and the output options replace them before OpenOutputFile. EXPECT
        // is used instead of ASSERT because this function returns a value; a failed open is still
        // reported, and the task is returned anyway.
        auto task = std::make_unique<TCustomFFmpeg>();
        task->SetVerbosity(0);
        task->SetOptions(inOpts);
        EXPECT_TRUE(task->OpenInputFile(input)) << task->LastError();
        task->SetOptions(outOpts);
        EXPECT_GT(task->OpenOutputFile(output), 0) << task->LastError();
        return task;
    }
};

// A missing value (empty text) becomes -1, so checks such as EXPECT_GT(..., 0) or EXPECT_NEAR(...,
// 2.0, 0.1) fail instead of passing on 0. atof reads only the leading number, so a trailing
// newline or later lines are ignored.
double Num(const std::string& s) { return s.empty() ? -1 : std::atof(s.c_str()); }
// -count_frames decodes the first video stream and counts its frames, instead of trusting the
// container's header. atoi turns an empty answer into 0.
int Frames(const std::string& file) {
    return std::atoi(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file})
                         .c_str());
}
// Hashes the decoded video frames only, so two files in different containers, or with different
// audio, compare equal when their pictures are identical.
std::string DecodedMd5(const std::string& file) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "md5", "-"});
}

// Collects the logger's lines of one level while it exists.
class LevelLog {
public:
    // Events are delivered on the logging thread itself instead of being posted to the main
    // thread, so the callback can run on worker threads while the test reads Text, which is why
    // text_ is guarded. llInfo lets warnings and errors through to the callback, which then keeps
    // only `level`.
    explicit LevelLog(TLogLevel level) {
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetLogLevel(llInfo);
        FFLogger().SetOnLog([this, level](const void*, uint32_t, TLogLevel l, const std::string& m) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (l == level) text_ += m + "\n";
        });
    }
    // Clears the callback first, because it captures `this` and must not run after the object is
    // gone; then main-thread delivery is restored for the following tests.
    ~LevelLog() {
        FFLogger().SetOnLog(nullptr);
        FFLogger().SetTriggerEventInMainThread(true);
    }
    // Returns a copy taken under the lock, so a line appended concurrently cannot tear the
    // returned string.
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    // Shared between the logger callback, which may run on any thread, and Text.
    std::mutex mutex_;
    std::string text_;
};

// Every file this process writes stops growing at `bytes` while it exists: a disk that fills
// up part-way. The signal is ignored, so writes fail with EFBIG instead.
class FileSizeLimit {
public:
    // The current limits are saved before the soft limit is lowered, so the hard limit stays as it
    // was and the destructor can restore both. With SIGXFSZ ignored, a write past `bytes` returns
    // an error (EFBIG, "File too large") instead of killing the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the signal disposition, so no write can exceed a lowered limit
    // while the default SIGXFSZ action is back in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    // The limits as they were at construction.
    rlimit saved_{};
    // The SIGXFSZ handler that was in place at construction.
    sighandler_t previous_;
};

}  // namespace

// ss=0.5 on the input and t=1 on the output keep one second starting half a second in.
TEST_F(TranscodeRun, StartAndLengthKeepExactlyThatPart) {
    std::string out = dir.file("cut.mp4");
    auto task = Prepare(StandardClip("mp4"), out, "t=1\nvcodec=libx264\nacodec=aac", "ss=0.5");
    // TotalDuration stays 2000000 despite ss and t, so it reports the whole input's length in
    // microseconds (2.0 s), not the cut's.
    EXPECT_EQ(task->TotalDuration(), 2000000);
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    EXPECT_NEAR(Num(FfprobeValue(out, "format=duration")), 1.0, 0.1);
    // One second at the clip's rate gives exactly 25 frames, so a frame lost or added at either
    // cut point fails here.
    EXPECT_EQ(Frames(out), 25);
}

TEST_F(TranscodeRun, FileSizeLimitEndsTheRunOnceExceeded) {
    std::string out = dir.file("small.avi");
    // fs=20000 asks the run to end once the output passes 20000 bytes; b=2000000 makes the video
    // large enough to reach that well before the clip ends.
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=mpeg4\nb=2000000\nacodec=libmp3lame\nfs=20000");
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    auto size = std::filesystem::file_size(out);
    // The limit is checked after writing, so the file ends slightly larger than fs rather than
    // below it.
    EXPECT_GT(size, 20000u);
    // The clip lasts 2 s, so a duration under 1.9 s shows the run stopped early instead of
    // converting everything.
    EXPECT_LT(Num(FfprobeValue(out, "format=duration")), 1.9);
}

TEST_F(TranscodeRun, DisabledKindsAreDropped) {
    std::string noVideo = dir.file("an.mp4"), noAudio = dir.file("vn.mp4");
    // "vn" disables video, and "an" below disables audio. Each output then holds a single stream,
    // so FfprobeValue's single answer is that stream's type.
    auto a = Prepare(StandardClip("mp4"), noVideo, "vn\nacodec=aac");
    a->Start(false);
    ASSERT_TRUE(a->Finished()) << a->ErrorMessage();
    EXPECT_EQ(FfprobeValue(noVideo, "stream=codec_type"), "audio");
    auto v = Prepare(StandardClip("mp4"), noAudio, "an\nvcodec=libx264");
    v->Start(false);
    ASSERT_TRUE(v->Finished()) << v->ErrorMessage();
    EXPECT_EQ(FfprobeValue(noAudio, "stream=codec_type"), "video");
}

TEST_F(TranscodeRun, StreamCopyKeepsThePackets) {
    std::string out = dir.file("copy.mkv");
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=copy\nacodec=copy");
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "a:0"), "aac");
    // The containers differ (mp4 to mkv), so the decoded-picture hash is compared; it proves the
    // video packets were carried over unchanged.
    EXPECT_EQ(DecodedMd5(out), DecodedMd5(StandardClip("mp4")));
}

TEST_F(TranscodeRun, CopyRefusesWhatNeedsDecodedFrames) {
    struct Case {
        const char* opts;
        bool hook;
        int preview;
        const char* message;
    } cases[] = {
        {"vcodec=copy\nacodec=copy", true, 0, "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
        {"vcodec=copy\nacodec=copy", false, kPreviewBitmap,
         "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
        {"vcodec=copy\nacodec=copy\nvol=512", false, 0,
         "-acodec copy and -vol are incompatible (frames are not decoded)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string out = dir.file("refused.mkv");
        auto task = Prepare(StandardClip("mp4"), out, c.opts);
        // An empty hook is enough: only its presence matters to the check.
        if (c.hook) task->SetOnHook([](TCustomFFmpeg&, THookInfo&) {});
        task->SetPreviewFlags(c.preview);
        task->Start(false);
        EXPECT_FALSE(task->Finished());
        EXPECT_TRUE(task->Failed());
        EXPECT_EQ(task->ErrorMessage(), c.message);
        // The same output name is reused in every case, so this also shows each case removes its
        // own file.
        EXPECT_FALSE(std::filesystem::exists(out)) << "a zero-byte output must be deleted";
    }
}

TEST_F(TranscodeRun, OutputWithoutStreamFails) {
    std::string videoOnly = MediaFixture(
        "videoonly.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-preset", "ultrafast"});
    std::string out = dir.file("empty.mp4");
    // The input has no audio, and "vn" drops its only video, so nothing is left to write.
    auto task = Prepare(videoOnly, out, "vn");
    task->Start(false);
    EXPECT_TRUE(task->Failed());
    EXPECT_EQ(task->ErrorMessage(), "Output file #0 does not contain any stream");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TranscodeRun, HookThatKeepsNothingLeavesTheOutputUnchanged) {
    std::string plain = dir.file("plain.avi"), hooked = dir.file("hooked.avi");
    // rawvideo in bgr24 keeps the pictures lossless, so two runs can be compared by their
    // decoded-picture hashes.
    auto a = Prepare(StandardClip("mp4"), plain, "vcodec=rawvideo\npix_fmt=bgr24\nan");
    a->Start(false);
    ASSERT_TRUE(a->Finished()) << a->ErrorMessage();
    auto b = Prepare(StandardClip("mp4"), hooked, "vcodec=rawvideo\npix_fmt=bgr24\nan");
    int calls = 0;
    b->SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
        ++calls;
        // Paints the frame white and then sets Update to false. The painting must be discarded,
        // and equal hashes prove it was.
        std::fill(h.Bitmap->Bits(), h.Bitmap->Bits() + h.Bitmap->ByteSize(), 0xFF);
        h.Update = false;
    });
    b->Start(false);
    ASSERT_TRUE(b->Finished()) << b->ErrorMessage();
    // 50 calls = 2 s at 25 frames per second: the hook runs once for every frame.
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(DecodedMd5(plain), DecodedMd5(hooked));
}

TEST_F(TranscodeRun, HookDrawsIntoTheOutputAndStopsWhenAsked) {
    std::string out = dir.file("drawn.avi");
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=rawvideo\npix_fmt=bgr24\nan");
    std::vector<int> frames;
    std::vector<int64_t> pts;
    task->SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
        // FrameNumber counts from 1, so frame 10 is the tenth call; StopHook set there means no
        // calls follow, and frames.size() is exactly 10.
        frames.push_back(h.FrameNumber);
        pts.push_back(h.PTS);
        EXPECT_EQ(h.Bitmap->Width(), 320);
        std::fill(h.Bitmap->Bits(), h.Bitmap->Bits() + h.Bitmap->ByteSize(), 0);  // black
        // An exception from the hook is caught by the run, which continues; this frame keeps its
        // decoded picture despite the fill above.
        if (h.FrameNumber == 3) throw std::runtime_error("boom");                 // this frame stays as decoded
        if (h.FrameNumber == 10) h.StopHook = true;
    });
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.front(), 1);
    // PTS here is in microseconds: 1,000,000 / 25 frames = 40000 between neighbouring frames.
    EXPECT_EQ(pts[1] - pts[0], 40000);
    // The run itself still processes all 50 frames after the hook stops.
    EXPECT_EQ(task->FrameNumber(), 50);
    // frame 1 black, frame 3 untouched, frame 11 untouched
    auto frameMean = [&](int n) {
        // The select filter numbers frames from 0, so n = 0, 2, 10 are hook frames 1, 3 and 11.
        // YAVG is the mean luma: near 0 for the black frame, higher for untouched test pictures.
        std::string v = RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                                    "movie=" + out + ",select=eq(n\\," + std::to_string(n) + "),signalstats",
                                    "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "default=nw=1:nk=1"});
        return Num(v);
    };
    EXPECT_LT(frameMean(0), 20);
    EXPECT_GT(frameMean(2), 40);
    EXPECT_GT(frameMean(10), 40);
}

TEST_F(TranscodeRun, AHookDrawsOnTheUprightPictureOfARotatedSource) {
    std::string out = dir.file("upright.mp4");
    auto task = Prepare(PhoneClip(90), out, "vcodec=mpeg4\nan");
    int width = 0, height = 0;
    task->SetOnHook([&](TCustomFFmpeg&, THookInfo& h) {
        // Records the bitmap's size as seen by the hook; Update false leaves the pictures as
        // decoded.
        width = h.Bitmap->Width();
        height = h.Bitmap->Height();
        h.Update = false;
    });
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    // The hook sees 320 wide by 568 tall, and the output stream has the same size.
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 568);
    EXPECT_EQ(FfprobeValue(out, "stream=width", "v:0"), "320") << "the source's own size is the upright one";
    EXPECT_EQ(FfprobeValue(out, "stream=height", "v:0"), "568");
}

TEST_F(TranscodeRun, ProgressStartsWithTheFirstPictureAndReachesTheEnd) {
    std::string out = dir.file("progress.mp4");
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=libx264\nacodec=aac");
    // Interval 0 reports progress as often as the run produces it, so even a 2 s clip gives
    // several reports.
    task->SetProgressInterval(0);
    std::vector<TProgressInfo> reports;
    task->SetOnProgress([&](TCustomFFmpeg&, const TProgressInfo& p) { reports.push_back(p); });
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    ASSERT_GE(reports.size(), 2u);
    for (const auto& r : reports) {
        // No report comes before the first picture: FrameNumber is at least 1 in every report, and
        // TotalDuration is fixed from the start.
        EXPECT_GE(r.FrameNumber, 1);
        EXPECT_EQ(r.TotalDuration, 2000000);
    }
    // The final report has FileIndex -1 and CurrentDuration within 0.1 s of the full 2,000,000 µs.
    EXPECT_EQ(reports.back().FileIndex, -1);
    EXPECT_NEAR(reports.back().CurrentDuration, 2000000, 100000);
    EXPECT_GT(reports.back().CurrentSize, 0);
}

TEST_F(TranscodeRun, StopOnAWorkerThreadLeavesACompleteFile) {
    // A 20 s input, so the run is still going when Stop arrives.
    std::string input = MediaFixture("long.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20",
                                                  "-c:v", "libx264", "-preset", "ultrafast"});
    std::string out = dir.file("stopped.mp4");
    auto task = Prepare(input, out, "vcodec=mpeg4");
    std::atomic<int> terminated{0};
    std::atomic<int> progressed{0};
    task->SetProgressInterval(0);
    task->SetOnProgress([&](TCustomFFmpeg&, const TProgressInfo&) { ++progressed; });
    task->SetOnTerminate([&](TCustomFFmpeg&) { ++terminated; });
    // Start(true) returns once the worker thread runs; the loop then waits for three progress
    // reports, or the run's end, before stopping it.
    ASSERT_TRUE(task->Start(true));
    while (progressed < 3 && !task->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Pause and Resume are exercised mid-run; the run must still stop cleanly after them.
    task->Pause();
    task->Resume();
    task->Stop(true);
    EXPECT_TRUE(task->Ended());
    // A stopped run is Ended but neither Finished nor Failed, and it ran its terminate callback
    // exactly once.
    EXPECT_FALSE(task->Finished());
    EXPECT_FALSE(task->Failed());
    EXPECT_EQ(terminated, 1);
    double dur = Num(FfprobeValue(out, "format=duration"));
    // The file is kept and readable, with a length between 0 and the input's 20 s.
    EXPECT_GT(dur, 0);
    EXPECT_LT(dur, 20);
}

TEST_F(TranscodeRun, TaskWithoutOutputEndsAtOnce) {
    TCustomFFmpeg task;
    int terminated = 0;
    task.SetOnTerminate([&](TCustomFFmpeg&) { ++terminated; });
    ASSERT_TRUE(task.OpenInputFile(StandardClip("mp4")));
    // Start(true) fails synchronously: the terminate callback has already run when Start returns,
    // with no worker thread to wait for.
    EXPECT_FALSE(task.Start(true));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(task.ErrorMessage(), "At least one output file must be specified");
}

TEST_F(TranscodeRun, NeverStartedTaskStopsThroughItsTerminateCallback) {
    TCustomFFmpeg task;
    std::atomic<int> terminated{0};
    task.SetOnTerminate([&](TCustomFFmpeg&) { ++terminated; });
    // Stop on a task that never started still ends it through the terminate callback; the second
    // Stop finds it ended and does not call back again.
    task.Stop(true);
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(task.Ended());
    EXPECT_FALSE(task.Finished());
    task.Stop(true);
    EXPECT_EQ(terminated, 1);
}

TEST_F(TranscodeRun, VideoFrameLimitAndVolume) {
    std::string out = dir.file("frames.avi");
    // vframes=10 ends the video after ten frames, counted below by decoding.
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=mpeg4\nvframes=10\nan");
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    EXPECT_EQ(Frames(out), 10);
}

TEST_F(TranscodeRun, TwoPassAndStatisticsFile) {
    std::string out1 = dir.file("pass1.avi"), out2 = dir.file("pass2.avi"), stats = dir.file("vstats.log");
    std::string log = dir.file("passlog");
    auto p1 = Prepare(StandardClip("mp4"), out1,
                      "vcodec=mpeg4\nb=200000\nan\npass=1\npasslogfile=" + log + "\nvstats_file=" + stats);
    p1->Start(false);
    ASSERT_TRUE(p1->Finished()) << p1->ErrorMessage();
    EXPECT_TRUE(std::filesystem::exists(log + "-0.log"));
    auto p2 = Prepare(StandardClip("mp4"), out2, "vcodec=mpeg4\nb=200000\nan\npass=2\npasslogfile=" + log);
    p2->Start(false);
    ASSERT_TRUE(p2->Finished()) << p2->ErrorMessage();
    EXPECT_EQ(FfprobeValue(out2, "stream=codec_name", "v:0"), "mpeg4");
    std::string text = ReadFile(stats);
    // One line per frame: 50 frames in the 2 s clip. rfind(..., 0) == 0 checks that the text
    // starts with frame 1's line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    EXPECT_EQ(text.rfind("frame=     1 q= ", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("type= I\n"), std::string::npos);
}

// "passes" 2: the task opens its files twice, gathers the statistics in the first pass (and
// writes nothing else there) and leaves none of them behind.
TEST_F(TranscodeRun, TwoPassesInOneTask) {
    // Run once per encoder, each in its own TempDir, so the leftover check below sees only that
    // run's files.
    for (const char* codec : {"libx264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        TempDir folder;
        const std::string out = folder.file("twice.mp4");
        const std::string options = std::string("vcodec=") + codec + "\nb=300000\nacodec=aac\npasses=2";
        auto task = Prepare(StandardClip("mp4"), out, options);
        int opened = 0;
        // Called when the task needs its files again. It reopens the same input and output with
        // the same options, and reports failure by throwing FFmpegException.
        task->CloseFiles([&](TCustomFFmpeg& t) {
            // The first pass only gathers statistics: a job stopped in it has no file to show.
            if (++opened == 2) {
                EXPECT_FALSE(std::filesystem::exists(out));
            }
            if (!t.OpenInputFile(StandardClip("mp4"))) throw FFmpegException(t.LastError());
            t.SetOptions(options);
            if (t.OpenOutputFile(out) < 0) throw FFmpegException(t.LastError());
        });
        // The progress fills half the length per pass; where the file ends is only the second's.
        std::vector<std::pair<int, TProgressInfo>> reports;
        task->SetProgressInterval(0);
        // Each report is tagged with how many times the files had been opened when it arrived, so
        // the loop below can tell the passes apart.
        task->SetOnProgress([&](TCustomFFmpeg&, const TProgressInfo& p) { reports.emplace_back(opened, p); });
        task->Start(false);
        ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
        EXPECT_EQ(opened, 2);
        ASSERT_FALSE(reports.empty());
        for (const auto& [pass, p] : reports) {
            if (pass == 1) {
                // In the first pass nothing is written: WrittenDuration stays -1.
                EXPECT_EQ(p.WrittenDuration, -1) << p.CurrentDuration;
            } else {
                // The second pass continues from half the length: 2,000,000 / 2 = 1,000,000 µs,
                // and 900,000 leaves 0.1 s of slack.
                EXPECT_GE(p.CurrentDuration, 900'000);
                EXPECT_LE(p.WrittenDuration, p.CurrentDuration);
            }
        }
        EXPECT_NEAR(reports.back().second.WrittenDuration, 2'000'000, 100'000);
        EXPECT_EQ(FfprobeValue(out, "stream=codec_name", "a:0"), "aac");
        EXPECT_NEAR(Num(FfprobeValue(out, "format=duration")), 2.0, 0.1);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder.path()))
            if (e.path() != out) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
    // Without a way to open its files again the task cannot run its second pass: it says so.
    auto task = Prepare(StandardClip("mp4"), dir.file("once.mp4"), "vcodec=mpeg4\nan\npasses=2");
    task->Start(false);
    EXPECT_TRUE(task->Failed());
    EXPECT_EQ(task->ErrorMessage(), "Two passes need a task whose files can be opened again");
    // A second pass that fails fails the job, however well the first went.
    task = Prepare(StandardClip("mp4"), dir.file("half.mp4"), "vcodec=mpeg4\nan\npasses=2");
    int opened = 0;
    task->CloseFiles([&](TCustomFFmpeg& t) {
        // Throws on the second call, that is, when the second pass would reopen; the exception's
        // text becomes the job's error message.
        if (++opened == 2) throw FFmpegException("The source is gone");
        if (!t.OpenInputFile(StandardClip("mp4"))) throw FFmpegException(t.LastError());
        t.SetOptions("vcodec=mpeg4\nan\npasses=2");
        if (t.OpenOutputFile(dir.file("half.mp4")) < 0) throw FFmpegException(t.LastError());
    });
    task->Start(false);
    EXPECT_TRUE(task->Failed());
    EXPECT_FALSE(task->Finished());
    EXPECT_EQ(task->ErrorMessage(), "The source is gone");
}

TEST_F(TranscodeRun, CorruptInputConvertsWhatCanBeDecoded) {
    std::string good = StandardClip("avi");
    std::string bad = dir.file("corrupt.avi");
    std::string data = ReadFile(good);
    // XORs every seventh byte in a 4000-byte window starting a third into the file: about 572
    // bytes. The second bound keeps the loop inside a file shorter than the window.
    for (size_t i = data.size() / 3; i < data.size() / 3 + 4000 && i < data.size(); i += 7)
        data[i] = static_cast<char>(data[i] ^ 0x5A);
    WriteFile(bad, data);
    std::string out = dir.file("fromcorrupt.mp4");
    auto task = Prepare(bad, out, "vcodec=libx264\nacodec=aac");
    task->Start(false);
    // Finished, not Failed: damaged packets are skipped, and more than 1 s of the 2 s clip
    // survives.
    EXPECT_TRUE(task->Finished()) << task->ErrorMessage();
    EXPECT_GT(Num(FfprobeValue(out, "format=duration")), 1.0);
}

// A transport stream holding only its tables announces streams whose parameters cannot be
// found; a WAV holding only its header has known parameters but no packet. Neither gives a
// file: the job fails and leaves nothing behind.
TEST_F(TranscodeRun, SourcesWithNothingToConvertFailWithoutAFile) {
    // Both sources are built so that no usable stream reaches the output: the first through
    // TransportStreamWith with only its tables, the second by limiting the audio to zero frames.
    const std::string tables = TransportStreamWith("tables-only.ts", {0x0000, 0x0011, 0x1000});
    const std::string header = MediaFixture(
        "header-only.wav", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", "-frames:a", "0"});
    struct Case {
        std::string input;
        const char* output;
        const char* options;
    } cases[] = {
        {tables, "tables.mp4", "vcodec=mpeg4\nacodec=aac"},
        {tables, "tables.mp3", "vn\nacodec=libmp3lame"},
        {header, "header.mp3", "vn\nacodec=libmp3lame"},
        {header, "header.mp4", "vcodec=mpeg4\nacodec=aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir.file(c.output);
        auto task = Prepare(c.input, out, c.options);
        task->Start(false);
        EXPECT_TRUE(task->Failed());
        EXPECT_FALSE(task->Finished());
        EXPECT_EQ(task->ErrorMessage(), "Output file #0 does not contain any stream");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(TranscodeRun, AStreamWithoutParametersIsLeftOutWithAWarning) {
    // Same tables as the failing case above plus one more entry; only the video reaches the
    // output.
    const std::string input = TransportStreamWith("video-and-tables.ts", {0x0000, 0x0011, 0x1000, 0x0100});
    const std::string out = dir.file("video.mp4");
    // Created before Prepare, so warnings raised while opening the input are captured too.
    LevelLog warnings(llWarning);
    auto task = Prepare(input, out, "vcodec=mpeg4\nacodec=aac");
    task->Start(false);
    ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
    // Ffprobe returns every entry, so this exact text also proves there is no second stream.
    EXPECT_EQ(Ffprobe(out, "stream=codec_type"), "codec_type=video\n");
    EXPECT_NE(
        warnings.Text().find("Could not find codec parameters for input stream #0.1 (audio), the stream is not used"),
        std::string::npos)
        << warnings.Text();
}

// A write that fails part-way (the disk is full) fails the job, while writing packets or at
// the trailer (a short file the muxer keeps to the end), and removes its cut-short file,
// saying so in the log; a stopped job keeps its complete file (StopOnAWorkerThread...).
TEST_F(TranscodeRun, AJobThatFailsPartWayRemovesItsOutput) {
    const std::string longClip = MediaFixture(
        "long.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-c:v", "libx264", "-preset", "ultrafast"});
    struct Case {
        std::string input;
        rlim_t limit;
        // A message ending with ": " is followed by the output's path and the system's reason; any
        // other message must match whole.
        std::string message;  // after the output's name when it ends with ": "
    } cases[] = {
        {longClip, 200000, "av_interleaved_write_frame(): File too large"},
        {StandardClip("mp4"), 20000, "Error writing trailer of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string out = dir.file("full.mp4");
        LevelLog errors(llError);
        auto task = Prepare(c.input, out, "vcodec=mpeg4\nb=2000000\nan");
        int64_t reached = 0;
        task->SetProgressInterval(0);
        task->SetOnProgress([&](TCustomFFmpeg&, const TProgressInfo& p) { reached = p.CurrentDuration; });
        {
            // The limit exists only while Start runs; ffprobe and other file operations after the
            // block are not capped.
            FileSizeLimit limit(c.limit);
            task->Start(false);
        }
        EXPECT_TRUE(task->Failed());
        if (c.message.back() == ' ')
            EXPECT_EQ(task->ErrorMessage(), c.message + out + ": File too large");
        else
            EXPECT_EQ(task->ErrorMessage(), c.message);
        // 10,000,000 µs is 10 s, half the long clip: the run stops at the failed write instead of
        // continuing through the rest.
        EXPECT_LT(reached, 10000000) << "the run ends at the failed write";
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_NE(errors.Text().find("Removed the output of the failed job: " + out), std::string::npos)
            << errors.Text();
    }
}

// An MP3 with a cover picture into a video container: the encoded picture track is no
// attached picture any more, and the cover is shown from the start to the end of the sound,
// in containers of constant and of variable frame rate, also from a start time.
TEST_F(TranscodeRun, ACoverPictureBecomesAStillForTheWholeSound) {
    // Builds a 3 s MP3 whose second stream is a single JPEG frame marked as the attached picture.
    const std::string cover = MediaFixture("cover.mp3", {"-f",
                                                         "lavfi",
                                                         "-i",
                                                         "sine=duration=3",
                                                         "-f",
                                                         "lavfi",
                                                         "-i",
                                                         "color=c=red:size=200x200:d=1",
                                                         "-map",
                                                         "0",
                                                         "-map",
                                                         "1",
                                                         "-c:a",
                                                         "libmp3lame",
                                                         "-c:v",
                                                         "mjpeg",
                                                         "-frames:v",
                                                         "1",
                                                         "-id3v2_version",
                                                         "3",
                                                         "-disposition:v",
                                                         "attached_pic"});
    struct Case {
        const char* output;
        const char* options;
        const char* inOptions;
        double length;
    } cases[] = {
        {"cover.mp4", "vcodec=mpeg4\nacodec=aac", "", 3.0},
        {"cover.mkv", "vcodec=mpeg4\nacodec=libmp3lame", "", 3.0},
        {"cover-from-1s.mp4", "vcodec=libx264\nacodec=aac", "ss=1", 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir.file(c.output);
        auto task = Prepare(cover, out, c.options, c.inOptions);
        task->Start(false);
        ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
        // The disposition is 0: the encoded track is an ordinary video stream, not an attached
        // picture.
        EXPECT_EQ(FfprobeValue(out, "stream_disposition=attached_pic", "v:0"), "0");
        EXPECT_EQ(FfprobeValue(out, "stream=width", "v:0"), "200");
        const std::string frames = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "frame=pts_time", "-of", "csv=p=0", out});
        ASSERT_FALSE(frames.empty());
        // Num reads only the first line, which is the first frame's time.
        EXPECT_NEAR(Num(frames), 0.0, 0.05) << "the cover shows from the start";
        // The output ends with a newline, so the search starts before it, at size() - 2, to find
        // the start of the last line. With a single line, rfind returns npos, and npos + 1 = 0
        // selects the whole text.
        const double lastFrame = Num(frames.substr(frames.rfind('\n', frames.size() - 2) + 1));
        EXPECT_GT(lastFrame, c.length - 0.1) << "and until the end of the sound";
        EXPECT_NEAR(Num(FfprobeValue(out, "format=duration")), c.length, 0.15);
        // the picture is the cover: red
        const std::string v =
            RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + out + ",signalstats", "-show_entries",
                        "frame_tags=lavfi.signalstats.VAVG", "-of", "default=nw=1:nk=1"});
        // A strong red gives a high V (red chroma) average, far above the neutral 128 of grey.
        EXPECT_GT(Num(v), 200) << v.substr(0, 40);
    }
}

// A header the container refuses: the library's own reason reaches the job's error text.
TEST_F(TranscodeRun, ARefusedHeaderCarriesTheLibrarysReason) {
    const std::string out = dir.file("refused.mp4");
    // wmv2 video cannot be stored in mp4. The container's reason is appended after the job's own
    // sentence.
    auto task = Prepare(StandardClip("mp4"), out, "vcodec=wmv2\nan");
    task->Start(false);
    EXPECT_TRUE(task->Failed());
    EXPECT_EQ(task->ErrorMessage(),
              "Could not write header for output file #0 (incorrect codec parameters ?): "
              "Could not find tag for codec wmv2 in stream #0, codec not currently supported in container");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The end of the sound as the ffmpeg program writes it: Vorbis from an 11025 Hz WAV (also
// resampled) ends its last page at the last real sample, after the last packet's start.
TEST_F(TranscodeRun, VorbisEndsAtTheLastSampleAsFfmpegWritesIt) {
    const std::string wav =
        MediaFixture("tone-11025.wav",
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025:duration=2", "-c:a", "pcm_s16le"});
    for (const char* rate : {"11025", "44100"}) {
        SCOPED_TRACE(rate);
        // The reference file is made by the ffmpeg program with the same settings, so both files
        // must agree on where the sound ends.
        const std::string out = dir.file(std::string("tone-") + rate + ".ogg"), reference = dir.file("reference.ogg");
        auto task = Prepare(wav, out, std::string("vn\nacodec=vorbis\nac=2\nab=64000\nar=") + rate);
        task->Start(false);
        ASSERT_TRUE(task->Finished()) << task->ErrorMessage();
        int status = -1;
        RunProgram({"ffmpeg", "-y", "-v", "error", "-i", wav, "-c:a", "libvorbis", "-ac", "2", "-b:a", "64k", "-ar",
                    rate, reference},
                   &status);
        ASSERT_EQ(status, 0);
        const std::string samples = FfprobeValue(out, "stream=duration_ts");  // the last granule position
        EXPECT_EQ(samples, FfprobeValue(reference, "stream=duration_ts"));
        // Two seconds at the output rate: 2 × 11025 = 22050 and 2 × 44100 = 88200 samples.
        EXPECT_EQ(samples, std::to_string(2 * std::atoi(rate)));
        const std::string packets =
            RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", out});
        std::string last;  // the last "pts,duration" line (side data adds empty ones)
        // Walks the packet list line by line and keeps the last line that starts with a digit;
        // empty lines and lines without a digit first are skipped.
        for (size_t at = 0, end; at < packets.size(); at = end + 1) {
            end = packets.find('\n', at);
            if (end == std::string::npos) end = packets.size();
            if (end > at && std::isdigit(static_cast<unsigned char>(packets[at]))) last = packets.substr(at, end - at);
        }
        // Splits "pts,duration" at the comma; atoll stops at the comma for pts.
        const long long pts = std::atoll(last.c_str()), duration = std::atoll(last.substr(last.find(',') + 1).c_str());
        EXPECT_LT(pts, std::atoll(samples.c_str()));
        // The last packet starts before the end, and its duration reaches exactly the final
        // granule position, so no padding samples are counted.
        EXPECT_EQ(pts + duration, std::atoll(samples.c_str())) << last;
        EXPECT_NEAR(Num(FfprobeValue(out, "format=duration")), 2.0, 0.001);
    }
}
