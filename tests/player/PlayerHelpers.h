/*
 * Pictures reach MemorySurface through Show from whichever thread the player draws on. Show copies
 * the pixels and facts under a mutex, then notifies the main thread so that a PumpFor condition
 * reading Count or LastPixels sees the new picture. PlayerRecord collects the player's events
 * without a lock, so both the events and its readers have to be on the main thread. LogRecord
 * collects logger lines from any thread behind its own mutex. A suite's SetUp binds the main
 * thread and loads the libraries, Prepare attaches the record before Open so no early event is
 * lost, and the tests then pump until their conditions hold.
 */
#pragma once
// Shared pieces of the player suites: an in-memory display surface, a record of what the
// player reported, the clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"
#include "player/DisplaySurface.h"
#include "player/FFPlay.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace vexlo::test {

// Keeps every shown picture's facts and a copy of the last one.
class MemorySurface : public TDisplaySurface {
public:
    // One record is kept per Show call; Wall is the steady-clock time the picture arrived, so the
    // gaps between pictures can be timed.
    struct Shown {
        int64_t PTS;
        std::chrono::steady_clock::time_point Wall;
        int X, Y, Width, Height, SurfaceWidth, SurfaceHeight;
        // Show fills this with the sum of Luma over every pixel divided by the pixel count, or 0
        // for an empty picture.
        double MeanLuma;  // 0..255 over the picture
    };
    // GetSize reports this size, and the player fits its pictures into it; for example, 160 x 120
    // into 400 x 100 is placed as 132 x 100.
    MemorySurface(int w, int h) : w_(w), h_(h) {}
    void GetSize(int& AWidth, int& AHeight) override {
        AWidth = w_;
        AHeight = h_;
    }
    // Rows are copied one at a time because Stride, in bytes, can exceed Width * 4. The luma sum
    // is taken before the lock so that readers wait only for the push and the move.
    void Show(const TSurfacePicture& p) override {
        std::vector<uint32_t> copy(static_cast<size_t>(p.Width) * p.Height);
        double sum = 0;
        for (int y = 0; y < p.Height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(p.Pixels + static_cast<ptrdiff_t>(y) * p.Stride);
            std::memcpy(&copy[static_cast<size_t>(y) * p.Width], row, static_cast<size_t>(p.Width) * 4);
            for (int x = 0; x < p.Width; ++x) sum += Luma(row[x]);
        }
        std::lock_guard<std::mutex> lock(m_);
        shown_.push_back({p.PTS, std::chrono::steady_clock::now(), p.X, p.Y, p.Width, p.Height, p.SurfaceWidth,
                          p.SurfaceHeight, p.Width > 0 && p.Height > 0 ? sum / (p.Width * p.Height) : 0});
        last_ = std::move(copy);
        // Notify runs after the record and pixels are stored, so a woken condition never sees a
        // count without its picture.
        MainThread::Instance().Notify();
    }
    // Fill and Redraw are only counted, so Count and All reflect Show calls alone.
    void Fill(uint32_t, int, int) override { ++fills_; }
    void Redraw() override { ++redraws_; }

    // The pixel is read as 0xAARRGGBB with alpha ignored; the weights sum to 1, so a grey such as
    // 0x00808080 gives 128, and white gives 255.
    static double Luma(uint32_t px) {
        return 0.299 * ((px >> 16) & 0xFF) + 0.587 * ((px >> 8) & 0xFF) + 0.114 * (px & 0xFF);
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(m_);
        return shown_.size();
    }
    std::vector<Shown> All() const {
        std::lock_guard<std::mutex> lock(m_);
        return shown_;
    }
    // With nothing shown this returns a value-initialised record whose PTS and Width are 0.
    Shown Last() const {
        std::lock_guard<std::mutex> lock(m_);
        return shown_.empty() ? Shown{} : shown_.back();
    }
    // Clear leaves this untouched, so after Clear the last picture's pixels remain while Last
    // reads empty.
    std::vector<uint32_t> LastPixels() const {
        std::lock_guard<std::mutex> lock(m_);
        return last_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_);
        shown_.clear();
    }
    // These are atomic so they can be read without taking m_.
    std::atomic<int> fills_{0}, redraws_{0};

private:
    int w_, h_;
    // It is mutable so that the const readers can lock it.
    mutable std::mutex m_;
    std::vector<Shown> shown_;
    std::vector<uint32_t> last_;
};

// What the player reported through its events, on the main thread.
struct PlayerRecord {
    std::vector<TPlayState> states;
    std::vector<int64_t> positions;
    int fileOpens = 0;
    // The value -2 marks that no file-open event has arrived yet, which keeps it apart from the -1
    // the player reports for a clip with no pictures.
    int64_t duration = -2;
    int frameWidth = -2, frameHeight = -2;

    // Attach replaces any handlers already set. The state handler also fails the test if the
    // player delivers a state off the main thread.
    void Attach(TFFPlayer& p) {
        p.SetOnState([this](TCustomPlayer*, TPlayState s) {
            EXPECT_TRUE(MainThread::Instance().IsMainThread());
            states.push_back(s);
        });
        p.SetOnPosition([this](TCustomPlayer*, int64_t pts) { positions.push_back(pts); });
        // The two int& outputs are left as the player passed them.
        p.SetOnFileOpen([this](TCustomPlayer*, int64_t d, int w, int h, int&, int&) {
            ++fileOpens;
            duration = d;
            frameWidth = w;
            frameHeight = h;
        });
    }
    int Count(TPlayState s) const { return static_cast<int>(std::count(states.begin(), states.end(), s)); }
    bool Has(TPlayState s) const { return Count(s) > 0; }
};

// Lines the logger delivered, from any thread.
struct LogRecord {
    std::mutex m;
    std::vector<std::string> lines;
    // With main-thread triggering off, the handler runs on the logging thread, hence the mutex.
    // The handler belongs to the one FFLogger, and the destructor removes it so that no line
    // reaches a destroyed record.
    LogRecord() {
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetLogLevel(llInfo);
        FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel, const std::string& msg) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(msg);
        });
    }
    ~LogRecord() { FFLogger().SetOnLog(nullptr); }
    bool Contains(const std::string& text) {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// Pumps the main thread until cond holds; false after a timeout long enough for sanitizers.
inline bool PumpFor(const std::function<bool()>& cond, int seconds = 60) {
    // This returns PumpUntil's result; callers that expect a quick answer pass 20 seconds.
    return MainThread::Instance().PumpUntil(cond, std::chrono::seconds(seconds));
}
inline void PumpSome(int ms) {
    // The condition is never true, so this always pumps for the full ms.
    MainThread::Instance().PumpUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Waits until the surface has shown nothing new for 300 ms (the pictures of a paused start
// are all out).
inline void WaitUntilSettled(const MemorySurface& surface) {
    // Each round pumps for 300 ms and returns once a round adds no picture. After 100 rounds,
    // about 30 s, it returns anyway without any failure.
    size_t seen = surface.Count();
    for (int i = 0; i < 100; ++i) {
        PumpSome(300);
        size_t now = surface.Count();
        if (now == seen) return;
        seen = now;
    }
}

// 2 s of 320x240 25 fps picture with a stereo tone (H.264 and AAC in MP4).
inline std::string AvClip() { return StandardClip("mp4"); }
inline std::string VideoOnlyClip() {
    // These are 50 MPEG-4 Part 2 pictures with no sound stream.
    return MediaFixture("player_video.mkv",
                        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "5"});
}
inline std::string AudioOnlyClip() {
    // The clip is mono at the source; -ac 2 makes the AAC stereo.
    return MediaFixture("player_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1.5",
                                             "-ac", "2", "-c:a", "aac"});
}
// For seeking: 3 s, a key picture every 5 pictures (MPEG-4 Part 2 and AAC).
inline std::string SeekClip() {
    // With -shortest, the file ends with the shorter of its two streams.
    return MediaFixture("player_seek.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f",
                                            "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:v",
                                            "mpeg4", "-g", "5", "-q:v", "5", "-c:a", "aac", "-shortest"});
}
// Half a second of black followed by white, with sound (MPEG-4 Part 2 and AAC).
inline std::string BlackThenWhiteClip() {
    // concat joins the two colour inputs in order into one stream [v], and the two -map options
    // make [v] and the tone the file's only streams.
    return MediaFixture("player_blackwhite.mp4", {"-f",
                                                  "lavfi",
                                                  "-i",
                                                  "color=black:size=320x240:rate=25:duration=1",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "color=white:size=320x240:rate=25:duration=1",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=frequency=440:sample_rate=44100:duration=2",
                                                  "-filter_complex",
                                                  "[0:v][1:v]concat=n=2:v=1:a=0[v]",
                                                  "-map",
                                                  "[v]",
                                                  "-map",
                                                  "2:a",
                                                  "-c:v",
                                                  "mpeg4",
                                                  "-q:v",
                                                  "3",
                                                  "-c:a",
                                                  "aac",
                                                  "-shortest"});
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Binding first makes IsMainThread and the pumps refer to the test's own thread; a failed
        // load stops the test before any player exists.
        MainThread::Instance().BindToCurrentThread();
        ASSERT_TRUE(TFFmpegLoader::Instance().Load(kPlayerLibraries)) << TFFmpegLoader::Instance().LastError();
    }
    // A player with SDL's dummy sound output, its events recorded.
    void Prepare(TFFPlayer& p, PlayerRecord& r) {
        // This must run before Open so that the dummy output and the handlers are in place for the
        // first events.
        p.SetAudioDriver(adDummy);
        r.Attach(p);
    }
    TempDir dir;
};

}  // namespace vexlo::test
