// The preview player against the ffplay program, on a generated 30 s 1280x720 30 fps H.264 +
// AAC clip whose picture flashes white and whose sound beeps at the same instants, once a
// second. Played with an in-memory surface at 243 x 171 and at 1280 x 720 and SDL's "disk"
// sound driver (which takes sound at the real rate), it prints:
//   - the A/V offset of the 30 flash/beep pairs (flash shown - beep's first sample played):
//     median and worst;
//   - pictures shown and dropped;
//   - CPU seconds per second of playback, and the same for ffplay at the same size;
//   - open to first picture (median of 10 opens), and seek to first picture (median of 20
//     seeks to random points);
//   - resident memory after 10 s, 1 minute (and N minutes) of a longer clip;
//   - exact seeks while paused on 720p clips with a key picture every 2 s and every 10 s:
//     seek to the exact picture shown (median and worst of 20), beside the ffmpeg program
//     decoding from the same key picture to the same picture (-ss T -frames:v 1), and the
//     steps to the next and the previous picture.
//   The same play at 1920 x 1080 and 3840 x 2160 (clips of that size), and at 1280 x 720 with
//   another process spinning on one core; ffplay's own dropped count (fd= of its status line)
//   beside each, and the load average before and after.
// Run: build/bin/bench_PlayerBench [minutes of the memory run, default 1] [exact | play [WxH[busy]...]]
//   "exact" runs only the exact-seek measures, "play" only the plays (those named, else all).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"
#include "player/DisplaySurface.h"
#include "player/FFPlay.h"

extern char** environ;

using namespace vexlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

std::string Folder() {
    std::string folder = (fs::temp_directory_path() / "vexlo-bench").string();
    fs::create_directories(folder);
    return folder;
}

// A flash (white picture) and a beep (1 kHz) in the first 1/30 s and 0.1 s of every second.
std::string FlashClip(int seconds, int width = 1280, int height = 720) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string clip =
        Folder() + "/flash-" + (width == 1280 ? std::string("720p") : size) + "-" + std::to_string(seconds) + "s.mp4";
    if (!fs::exists(clip)) {
        std::printf("making %s ...\n", clip.c_str());
        std::fflush(stdout);
        const std::string d = std::to_string(seconds);
        bench::RunSilenced({"ffmpeg",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=" + size + ":rate=30:duration=" + d,
                            "-f",
                            "lavfi",
                            "-i",
                            "aevalsrc='if(lt(mod(t,1),0.1),0.8*sin(2*PI*1000*t),0)|if(lt(mod(t,1),0.1),0.8*sin(2*PI*"
                            "1000*t),0)':s=48000:d=" +
                                d,
                            "-vf",
                            "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.03)'",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-g",
                            "60",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-b:a",
                            "128k",
                            "-shortest",
                            clip});
    }
    return clip;
}

// Records when pictures are shown, which of them are flashes, and the first picture after a
// mark.
class BenchSurface : public TDisplaySurface {
public:
    BenchSurface(int w, int h) : w_(w), h_(h) {}
    void GetSize(int& w, int& h) override {
        w = w_;
        h = h_;
    }
    void Show(const TSurfacePicture& p) override {
        const int64_t now = NowUs();
        // A copy as the GUI makes one, and a sample of the picture's brightness.
        if (copy_.size() < static_cast<size_t>(p.Width) * p.Height)
            copy_.resize(static_cast<size_t>(p.Width) * p.Height);
        long sum = 0;
        int n = 0;
        for (int y = 0; y < p.Height; ++y) {
            const uint8_t* row = p.Pixels + static_cast<ptrdiff_t>(y) * p.Stride;
            std::memcpy(&copy_[static_cast<size_t>(y) * p.Width], row, static_cast<size_t>(p.Width) * 4);
            if (y % 8 == 0)
                for (int x = 0; x < p.Width; x += 8, ++n) sum += row[x * 4 + 1];
        }
        const bool white = n && sum / n > 200;
        std::lock_guard<std::mutex> lock(m_);
        ++shown_;
        if (first_ < 0) first_ = now;
        if (markShown_ < 0 && mark_ >= 0) markShown_ = now;
        if (white && !lastWhite_) flashes_.push_back(now);
        lastWhite_ = white;
    }
    void Fill(uint32_t, int, int) override {}
    void Redraw() override {}

    void Mark() {
        std::lock_guard<std::mutex> lock(m_);
        mark_ = NowUs();
        markShown_ = -1;
    }
    int64_t MarkDelay() {
        std::lock_guard<std::mutex> lock(m_);
        return markShown_ < 0 ? -1 : markShown_ - mark_;
    }
    int64_t First() {
        std::lock_guard<std::mutex> lock(m_);
        return first_;
    }
    int Shown() {
        std::lock_guard<std::mutex> lock(m_);
        return shown_;
    }
    std::vector<int64_t> Flashes() {
        std::lock_guard<std::mutex> lock(m_);
        return flashes_;
    }

private:
    int w_, h_;
    std::mutex m_;
    std::vector<uint32_t> copy_;
    int shown_ = 0;
    int64_t first_ = -1, mark_ = -1, markShown_ = -1;
    bool lastWhite_ = false;
    std::vector<int64_t> flashes_;
};

// When the first sample of every beep plays: the "disk" driver takes each block as it is
// handed over and plays it at the real rate, so sample i of a block plays i / rate after the
// hand-over. (The hand-over time alone put every beep up to a block, 21 ms, early.)
struct BeepTap {
    static constexpr int kRate = 48000;  // the clip's, which the player keeps
    std::mutex m;
    std::vector<int64_t> beeps;
    int64_t silentFrames = 1 << 30;
    void Take(const int16_t* s, int frames, int channels, int64_t wall) {
        std::lock_guard<std::mutex> lock(m);
        for (int i = 0; i < frames; ++i) {
            if (std::abs(s[i * channels]) > 1000) {
                if (silentFrames > 4800) beeps.push_back(wall + int64_t{i} * 1000000 / kRate);
                silentFrames = 0;
            } else {
                ++silentFrames;
            }
        }
    }
};

bool PumpUntil(const std::function<bool()>& done, int seconds) {
    return MainThread::Instance().PumpUntil(done, std::chrono::seconds(seconds));
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Another process keeping one core busy while it lives.
class BusyCore {
public:
    explicit BusyCore(bool on) {
        if (!on) return;
        pid_ = fork();
        if (pid_ == 0) {
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
    }
    ~BusyCore() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

private:
    pid_t pid_ = -1;
};

// ffplay's own count of dropped pictures: the last "fd=" of its status line on stderr.
struct FfplayRun {
    bool ok = false;
    double cpu = 0, seconds = 0;
    int dropped = -1;
};

FfplayRun RunFfplay(const std::string& clip, int w, int h) {
    FfplayRun run;
    const std::string log = Folder() + "/ffplay-status.txt";
    const std::vector<std::string> args = {"env",
                                           "SDL_VIDEODRIVER=offscreen",
                                           "SDL_AUDIODRIVER=disk",
                                           "SDL_DISKAUDIOFILE=/dev/null",
                                           "ffplay",
                                           "-autoexit",
                                           "-x",
                                           std::to_string(w),
                                           "-y",
                                           std::to_string(h),
                                           clip};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int64_t t0 = NowUs();
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = (NowUs() - t0) / 1e6;
    run.cpu =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream f(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind("fd=");
    if (at != std::string::npos) run.dropped = std::atoi(text.c_str() + at + 3);
    return run;
}

// One play of the clip, shown at w x h; with `busy` another process spins on one core the
// whole time, for the player and for ffplay alike.
void PrintPlay(const std::string& clip, int w, int h, bool busy = false) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h) + (busy ? " (one core busy)" : "");
    std::printf("%s: load average before: %s\n", name.c_str(), LoadAverage().c_str());
    BusyCore spinner(busy);
    BenchSurface surface(w, h);
    BeepTap tap;
    TFFPlayer player;
    player.SetAudioDriver(adDisk);
    player.SetScreenWidth(w);
    player.SetScreenHeight(h);
    bool ended = false;
    player.SetOnState([&](TCustomPlayer*, TPlayState s) { ended = ended || s == psEnd; });
    player.SetOnAudioTap([&](const int16_t* s, int f, int c, int64_t wall) { tap.Take(s, f, c, wall); });
    const double cpu0 = ProcessCpu();
    const int64_t t0 = NowUs();
    if (!player.Open(clip, &surface, false)) {
        std::printf("open failed: %s\n", player.LastError().c_str());
        return;
    }
    const int64_t opened = NowUs();
    PumpUntil([&] { return ended; }, 120);
    const int64_t t1 = NowUs();
    player.Stop(true);
    const double cpu = ProcessCpu() - cpu0;
    auto flashes = surface.Flashes();
    std::vector<int64_t> offsets;
    {
        std::lock_guard<std::mutex> lock(tap.m);
        for (int64_t f : flashes) {
            int64_t best = INT64_MAX;
            for (int64_t b : tap.beeps)
                if (std::llabs(f - b) < std::llabs(best)) best = f - b;
            if (std::llabs(best) < 500000) offsets.push_back(best);
        }
    }
    std::vector<int64_t> mags;
    for (int64_t o : offsets) mags.push_back(std::llabs(o));
    std::sort(mags.begin(), mags.end());
    std::vector<int64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double seconds = (t1 - t0) / 1e6;
    std::printf(
        "%s: %zu flash/beep pairs; A/V offset (flash - beep) median %+.1f ms, median |offset| %.1f ms, worst %.1f "
        "ms\n",
        name.c_str(), offsets.size(), sorted.empty() ? 0 : sorted[sorted.size() / 2] / 1000.0,
        mags.empty() ? 0 : mags[mags.size() / 2] / 1000.0, mags.empty() ? 0 : mags.back() / 1000.0);
    std::printf(
        "%s: pictures shown %d of 900, dropped %d; open to first picture %.1f ms (Open returned after %.1f ms)\n",
        name.c_str(), surface.Shown(), 900 - surface.Shown(), (surface.First() - t0) / 1000.0, (opened - t0) / 1000.0);
    std::printf("%s: vexlo CPU %.2f s over %.1f s = %.3f CPU s per s\n", name.c_str(), cpu, seconds, cpu / seconds);
    const FfplayRun ff = RunFfplay(clip, w, h);
    std::printf(
        "%s: ffplay CPU %.2f s over %.1f s = %.3f CPU s per s, dropped %d (its fd=)%s; ratio vexlo/ffplay %.2f\n",
        name.c_str(), ff.cpu, ff.seconds, ff.cpu / ff.seconds, ff.dropped, ff.ok ? "" : " (ffplay failed)",
        (cpu / seconds) / (ff.cpu / ff.seconds));
    std::printf("%s: load average after: %s\n", name.c_str(), LoadAverage().c_str());
    std::fflush(stdout);
}

// Median of 10 opens from Open to the first picture shown.
void PrintOpens(const std::string& clip, int w, int h) {
    std::vector<int64_t> times, returns;
    for (int i = 0; i < 10; ++i) {
        BenchSurface surface(w, h);
        TFFPlayer player;
        player.SetAudioDriver(adDisk);
        const int64_t t0 = NowUs();
        if (!player.Open(clip, &surface, false)) return;
        returns.push_back(NowUs() - t0);
        PumpUntil([&] { return surface.First() >= 0; }, 10);
        times.push_back(surface.First() - t0);
        player.Stop(true);
    }
    std::sort(times.begin(), times.end());
    std::sort(returns.begin(), returns.end());
    std::printf(
        "%dx%d: open to first picture: median %.1f ms, worst %.1f ms (10 opens; Open itself returns after %.1f ms)\n",
        w, h, times[5] / 1000.0, times.back() / 1000.0, returns[5] / 1000.0);
    std::fflush(stdout);
}

void PrintSeeks(const std::string& clip) {
    BenchSurface surface(640, 360);
    TFFPlayer player;
    player.SetAudioDriver(adDisk);
    if (!player.Open(clip, &surface, false)) return;
    PumpUntil([&] { return surface.Shown() > 10; }, 30);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int64_t> at(0, 28000000);
    std::vector<int64_t> delays;
    for (int i = 0; i < 20; ++i) {
        surface.Mark();
        player.Seek(at(rng), 0, false);
        PumpUntil([&] { return surface.MarkDelay() >= 0; }, 10);
        delays.push_back(surface.MarkDelay());
        PumpUntil([] { return false; }, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    player.Stop(true);
    std::sort(delays.begin(), delays.end());
    std::printf("seek to first picture: median %.1f ms, worst %.1f ms (20 seeks)\n", delays[10] / 1000.0,
                delays.back() / 1000.0);
    std::fflush(stdout);
}

// 30 s of 720p at 30 pictures a second with a key picture every `gop` pictures.
std::string GopClip(int gop) {
    std::string clip = Folder() + "/gop" + std::to_string(gop) + "-720p-30s.mp4";
    if (!fs::exists(clip)) {
        std::printf("making %s ...\n", clip.c_str());
        std::fflush(stdout);
        bench::RunSilenced({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-c:v",
                            "libx264", "-preset", "veryfast", "-g", std::to_string(gop), "-keyint_min",
                            std::to_string(gop), "-sc_threshold", "0", "-pix_fmt", "yuv420p", clip});
    }
    return clip;
}

double MedianMs(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2] / 1000.0;
}
double WorstMs(const std::vector<int64_t>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()) / 1000.0; }

// Wall time of the ffmpeg program decoding the picture at `us` (from the key picture before it).
int64_t FfmpegPictureAt(const std::string& clip, int64_t us) {
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", us / 1e6);
    const int64_t t0 = NowUs();
    bench::RunSilenced(
        {"ffmpeg", "-v", "error", "-threads", "2", "-ss", at, "-i", clip, "-frames:v", "1", "-f", "null", "-"});
    return NowUs() - t0;
}

void PrintExactSeeks(int gop) {
    const std::string clip = GopClip(gop);
    BenchSurface surface(640, 360);
    TFFPlayer player;
    player.SetAudioDriver(adDisk);
    if (!player.Open(clip, &surface, true)) return;
    PumpUntil([&] { return surface.Shown() > 0; }, 30);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> picture(1, 28 * 30);
    // Seek to picture n, step to n + 1 and back to n: ffmpeg's measure of n is that of the step back too.
    std::vector<int64_t> seeks, ffmpeg, ffmpegFirst, forward, back;
    const auto settle = [] {
        PumpUntil([] { return false; }, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    const auto timed = [&](const std::function<void()>& act) {
        surface.Mark();
        act();
        PumpUntil([&] { return surface.MarkDelay() >= 0; }, 10);
        const int64_t d = surface.MarkDelay();
        settle();
        return d;
    };
    for (int i = 0; i < 20; ++i) {
        const int n = picture(rng);
        const int64_t t = (int64_t{n} * 1000000 + 15) / 30;
        seeks.push_back(timed([&] { player.Seek(t, 0, false, smExact); }));
        ffmpeg.push_back(FfmpegPictureAt(clip, t));
        forward.push_back(timed([&] { player.StepForward(); }));
        back.push_back(timed([&] { player.StepBack(); }));
        if (i < 5) ffmpegFirst.push_back(FfmpegPictureAt(clip, 0));
    }
    player.Stop(true);
    const double start = MedianMs(ffmpegFirst);
    std::printf(
        "key picture every %d s: exact seek median %.1f ms, worst %.1f ms; ffmpeg -ss T -frames:v 1 median %.1f ms, "
        "worst %.1f ms (of it %.1f ms to start and show its first picture at 0): ratio player/ffmpeg %.2f "
        "(%.2f without ffmpeg's start)\n",
        gop / 30, MedianMs(seeks), WorstMs(seeks), MedianMs(ffmpeg), WorstMs(ffmpeg), start,
        MedianMs(seeks) / MedianMs(ffmpeg), MedianMs(seeks) / std::max(0.1, MedianMs(ffmpeg) - start));
    std::printf(
        "key picture every %d s: step forward median %.1f ms, worst %.1f ms; step back median %.1f ms, worst %.1f "
        "ms, ratio to ffmpeg's picture before %.2f\n",
        gop / 30, MedianMs(forward), WorstMs(forward), MedianMs(back), WorstMs(back),
        MedianMs(back) / MedianMs(ffmpeg));
    std::fflush(stdout);
}

void PrintMemory(int minutes) {
    const std::string clip = FlashClip(minutes * 60 + 10);
    BenchSurface surface(1280, 720);
    TFFPlayer player;
    player.SetAudioDriver(adDisk);
    if (!player.Open(clip, &surface, false)) return;
    auto sleepPumping = [](int seconds) {
        MainThread::Instance().PumpUntil([] { return false; }, std::chrono::seconds(seconds));
    };
    sleepPumping(10);
    std::printf("memory after 10 s: resident %ld KiB, peak %ld KiB\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    sleepPumping(50);
    std::printf("memory after 1 min: resident %ld KiB, peak %ld KiB\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    if (minutes > 1) {
        sleepPumping((minutes - 1) * 60);
        std::printf("memory after %d min: resident %ld KiB, peak %ld KiB\n", minutes, StatusKb("VmRSS:"),
                    StatusKb("VmHWM:"));
    }
    player.Stop(true);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const bool exactOnly = argc > 2 && std::string(argv[2]) == "exact";
    MainThread::Instance().BindToCurrentThread();
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    if (!TFFmpegLoader::Instance().Load(kPlayerLibraries)) {
        std::printf("%s\n", TFFmpegLoader::Instance().LastError().c_str());
        return 1;
    }
    std::printf("load average: %s",
                [] {
                    std::ifstream f("/proc/loadavg");
                    std::string line;
                    std::getline(f, line);
                    return line + "\n";
                }()
                    .c_str());
    if (exactOnly) {
        PrintExactSeeks(60);
        PrintExactSeeks(300);
        return 0;
    }
    const std::string clip = FlashClip(30);
    std::printf("clip: %s (%u cores)\n", clip.c_str(), std::thread::hardware_concurrency());
    const bool playOnly = argc > 2 && std::string(argv[2]) == "play";
    // "play WxH[busy]...": only those cases.
    if (playOnly && argc > 3) {
        for (int i = 3; i < argc; ++i) {
            int w = 0, h = 0;
            std::sscanf(argv[i], "%dx%d", &w, &h);
            const bool busy = std::strstr(argv[i], "busy") != nullptr;
            PrintPlay(w == 1280 || w == 243 ? clip : FlashClip(30, w, h), w, h, busy);
        }
        return 0;
    }
    PrintPlay(clip, 243, 171);
    PrintPlay(clip, 1280, 720);
    PrintPlay(FlashClip(30, 1920, 1080), 1920, 1080);
    PrintPlay(FlashClip(30, 3840, 2160), 3840, 2160);
    PrintPlay(clip, 1280, 720, true);
    if (playOnly) return 0;
    PrintOpens(clip, 243, 171);
    PrintOpens(clip, 1280, 720);
    PrintSeeks(clip);
    PrintExactSeeks(60);
    PrintExactSeeks(300);
    PrintMemory(minutes);
    return 0;
}
