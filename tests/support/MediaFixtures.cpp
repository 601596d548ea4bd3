/*
 * Makes and caches the media files the tests use by running ffmpeg through RunProgram, and reads
 * their properties back with ffprobe. In MediaFixture, a missing file is built under an exclusive
 * file lock, written under a per-process temporary name, and renamed into place. StandardClip,
 * LateSoundClip and PhoneClip only choose ffmpeg arguments for MediaFixture. TransportStreamWith
 * instead filters the standard transport stream packet by packet.
 */
#include "support/MediaFixtures.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlo::test {
namespace {

std::string FixtureDir() {
    const char* env = std::getenv("VEXLO_FIXTURE_DIR");
    // A set, non-empty VEXLO_FIXTURE_DIR wins; otherwise a vexlo-fixtures folder under the system
    // temporary folder is used. The folder is created on each call, and the returned path ends in
    // a slash so that names can be appended.
    std::string dir = env && *env ? env : (std::filesystem::temp_directory_path() / "vexlo-fixtures").string();
    std::filesystem::create_directories(dir);
    return dir + "/";
}

}  // namespace

std::string RunProgram(const std::vector<std::string>& argv, int* status, std::string* errors) {
    int pipefd[2];
    // If no pipe can be made, nothing is started and the result is empty; status and errors are
    // left untouched.
    if (::pipe(pipefd) != 0) return {};
    // Standard error goes to an unlinked file, so that neither stream can block the other.
    FILE* errorFile = errors ? std::tmpfile() : nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child does not keep the
    // read end open.
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    if (errorFile) posix_spawn_file_actions_adddup2(&actions, ::fileno(errorFile), 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int st = -1;
    // The child is waited for only when it was started. A failed start, or a child ended by a
    // signal, reports status -1.
    if (rc == 0) ::waitpid(pid, &st, 0);
    if (status) *status = (rc == 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    if (errorFile) {
        errors->clear();
        std::rewind(errorFile);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, errorFile)) > 0) errors->append(buf, n);
        std::fclose(errorFile);
    }
    return out;
}

std::string MediaFixture(const std::string& name, const std::vector<std::string>& args) {
    std::string path = FixtureDir() + name;
    // A cached file is returned without locking, so only missing fixtures wait for the lock.
    if (std::filesystem::exists(path)) return path;
    // Test processes run in parallel: one makes the file, the others wait for it.
    std::string lockPath = FixtureDir() + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ::flock(lockFd, LOCK_EX);
    // The path is checked again under the lock, because another process may have made the file
    // while this one waited.
    if (!std::filesystem::exists(path)) {
        std::string tmp = FixtureDir() + "tmp-" + std::to_string(::getpid()) + "-" + name;
        std::vector<std::string> argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-nostdin"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(tmp);
        int status = -1;
        RunProgram(argv, &status);
        // The file is renamed into place only when ffmpeg exits with 0, so a half-written file
        // never appears under the final name.
        if (status == 0)
            std::filesystem::rename(tmp, path);
        else
            std::filesystem::remove(tmp);
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    // This is also reached when the lock holder's ffmpeg failed, so each waiting process reports
    // its own failure.
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "could not make fixture " << name;
        return "";
    }
    return path;
}

std::string Ffprobe(const std::string& file, const std::string& entries, const std::string& selectStreams) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!selectStreams.empty()) {
        argv.push_back("-select_streams");
        argv.push_back(selectStreams);
    }
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1", file});
    return RunProgram(argv);
}

std::string FfprobeValue(const std::string& file, const std::string& entry, const std::string& selectStreams) {
    std::string out = Ffprobe(file, entry, selectStreams);
    // The key is the part after the first '=': for example, "stream=width" gives "width=". With no
    // '=' at all, npos + 1 wraps to 0 and the whole entry is used.
    auto key = entry.substr(entry.find('=') + 1) + "=";
    auto pos = out.find(key);
    if (pos == std::string::npos) return "";
    auto end = out.find('\n', pos);
    // The value runs up to the next newline, or to the end of the output when it is on the last
    // line.
    return out.substr(pos + key.size(), end == std::string::npos ? std::string::npos : end - pos - key.size());
}

std::string StandardClip(const std::string& ext) {
    std::vector<std::string> args = {"-f",  "lavfi", "-i",       "testsrc=size=320x240:rate=25:duration=2",
                                     "-f",  "lavfi", "-i",       "sine=frequency=440:sample_rate=44100:duration=2",
                                     "-ac", "2",     "-shortest"};
    if (ext == "mp4" || ext == "mkv")
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    else if (ext == "avi")
        args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    else if (ext == "ts")
        args.insert(args.end(), {"-c:v", "mpeg2video", "-c:a", "mp2"});
    return MediaFixture("standard." + ext, args);
}

std::string LateSoundClip(const std::string& ext) {
    return MediaFixture("late-sound-2s." + ext, {"-f",         "lavfi",
                                                 "-i",         "testsrc2=size=320x240:rate=25:duration=6",
                                                 "-itsoffset", "2",
                                                 "-f",         "lavfi",
                                                 "-i",         "sine=frequency=1000:sample_rate=44100:duration=4",
                                                 "-map",       "0:v",
                                                 "-map",       "1:a",
                                                 "-ac",        "2",
                                                 "-c:v",       "libx264",
                                                 "-preset",    "ultrafast",
                                                 "-pix_fmt",   "yuv420p",
                                                 "-c:a",       "aac"});
}

std::string TransportStreamWith(const std::string& name, const std::vector<int>& pids) {
    const std::string path = FixtureDir() + name;
    if (std::filesystem::exists(path)) return path;
    const std::string source = StandardClip("ts");
    std::ifstream in(source, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string kept;
    // A transport stream is made of 188-byte packets. The PID is the low five bits of the second
    // byte followed by the third byte, so bytes 0x41 0x00 give 0x0100. A trailing partial packet
    // is dropped.
    for (size_t at = 0; at + 188 <= data.size(); at += 188) {
        const int pid = (static_cast<uint8_t>(data[at + 1]) & 0x1F) << 8 | static_cast<uint8_t>(data[at + 2]);
        if (std::find(pids.begin(), pids.end(), pid) != pids.end()) kept.append(data, at, 188);
    }
    // The output is written under a per-process name and then renamed, so no process sees a partly
    // written file; no lock is taken here.
    const std::string tmp = FixtureDir() + "tmp-" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(tmp, std::ios::binary) << kept;
    std::filesystem::rename(tmp, path);
    return path;
}

// The upright source is made once and shared. Each rotation is then a stream copy with only its
// rotate tag set: 90 is stored as (360 - 90) % 360 = 270.
std::string PhoneClip(int rotation) {
    const std::string stored = MediaFixture(
        "phone-stored-568x320.mp4",
        {"-f", "lavfi", "-i", "color=c=black:s=568x320:r=25:d=1,drawbox=x=0:y=0:w=568:h=160:color=white:t=fill", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // The mp4 muxer makes a "rotate" tag of t into a display matrix shown turned 360 - t.
    return MediaFixture(
        "phone-rotated-" + std::to_string(rotation) + ".mp4",
        {"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string((360 - rotation) % 360)});
}

}  // namespace vexlo::test
