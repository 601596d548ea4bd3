#pragma once
// Running the built vexlo-cli from the tests, with settings of the test's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/MediaFixtures.h"
#include "support/Processes.h"
#include "support/TempDir.h"

namespace vexlo::test {

struct TCliRun {
    int status = -1;
    std::string out, err;
};

// The program built beside this test program.
inline std::string Cli() { return ProgramFolder() + "vexlo-cli"; }

// vexlo-cli with args, reading and writing its settings file in `settings`.
inline TCliRun RunCli(const TempDir& settings, std::vector<std::string> args) {
    ::setenv("VEXLO_SETTINGS_DIR", settings.path().c_str(), 1);
    args.insert(args.begin(), Cli());
    TCliRun run;
    run.out = RunProgram(args, &run.status, &run.err);
    return run;
}

// A run of vexlo-cli that got `signal` once its first progress line was out.
struct TSignalledRun {
    int wait = -1;      // the wait status
    bool sent = false;  // the signal went out before the program ended
    std::string out, err;
};

// vexlo-cli with args and its settings in `settings`; `act` is called with its process number
// at its first progress line. Both streams are read to the end, so the program never blocks
// on them.
inline TSignalledRun RunCliAndAct(const TempDir& settings, std::vector<std::string> args,
                                  const std::function<void(pid_t)>& act) {
    ::setenv("VEXLO_SETTINGS_DIR", settings.path().c_str(), 1);
    args.insert(args.begin(), Cli());
    TSignalledRun run;
    int errPipe[2];
    if (::pipe(errPipe) != 0) return run;
    FILE* outFile = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(outFile), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    if (rc == 0) {
        char buf[512];
        for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) {
            run.err.append(buf, static_cast<size_t>(n));
            if (!run.sent && run.err.find("elapsed") != std::string::npos) {
                act(pid);
                run.sent = true;
            }
        }
        ::waitpid(pid, &run.wait, 0);
    }
    ::close(errPipe[0]);
    std::rewind(outFile);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, outFile)) > 0;) run.out.append(buf, n);
    std::fclose(outFile);
    return run;
}

// The same, sent `signal` at its first progress line.
inline TSignalledRun RunCliWithSignal(const TempDir& settings, std::vector<std::string> args, int signal) {
    return RunCliAndAct(settings, std::move(args), [signal](pid_t pid) { ::kill(pid, signal); });
}

// 120 s of 320x240 10 fps picture with sound: long enough to be stopped while converting.
inline std::string LongClip() {
    return MediaFixture("cli-long-120s.mp4",
                        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=120", "-f", "lavfi", "-i",
                         "sine=sample_rate=22050:duration=120", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-shortest"});
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 5 s of 640x360 25 fps picture with a 44.1 kHz stereo tone.
inline std::string ProfileClip() {
    return MediaFixture("cli-640x360-5s.mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=5", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=5", "-ac", "2", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Mean luma of a rectangle of the first frame.
inline double RegionLuma(const std::string& file, int x, int y, int w, int h) {
    std::string out = RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                                  "movie=" + file + ",crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                                      std::to_string(x) + ":" + std::to_string(y) + ",signalstats",
                                  "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "default=nw=1:nk=1",
                                  "-read_intervals", "%+#1"});
    return out.empty() ? -1 : std::atof(out.c_str());
}

// The destinations of a convert run's "SOURCE -> DESTINATION" lines, in order.
inline std::vector<std::string> Destinations(const std::string& out) {
    std::vector<std::string> d;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos) d.push_back(line.substr(arrow + 4));
        at = end + 1;
    }
    return d;
}

// The same, sorted.
inline std::vector<std::string> SortedDestinations(const std::string& out) {
    std::vector<std::string> d = Destinations(out);
    std::sort(d.begin(), d.end());
    return d;
}

}  // namespace vexlo::test
