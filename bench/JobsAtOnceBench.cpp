// Batches through worker processes: the wall time of a batch with one job at a time, two at a
// time and the automatic choice, against the ffmpeg program run once per file one after
// another, in the same run; what a worker's start costs per job (40 tiny jobs, workers
// against the engine in this process, and against ffmpeg's own start); the memory of the
// program that runs the batch before and after 100 jobs, and the largest worker's.
// Cases: 8 sound files of 60 s into MP3 (700); 8 clips of 10 s 720p into MPEG-4 (602) and
// into WMV (605).
// Run: build/bin/bench_JobsAtOnceBench [rounds, default 3] [case name part]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "cli/JobRun.h"
#include "cli/Libraries.h"
#include "job/JobFile.h"
#include "platform/Paths.h"
#include "worker/JobsAtOnce.h"

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

const std::string kFolder = (fs::temp_directory_path() / "vexlo-bench-jobs").string();

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string Cli() { return ProgramFolder() + "vexlo-cli"; }

// Sources made once with the ffmpeg program.
std::vector<std::string> Sources(const std::string& kind, int count, const std::vector<std::string>& input) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const std::string file = kFolder + "/" + kind + "-" + std::to_string(i) + (kind == "sound" ? ".wav" : ".mp4");
        if (!fs::exists(file)) {
            std::vector<std::string> args = {"ffmpeg", "-y"};
            args.insert(args.end(), input.begin(), input.end());
            args.push_back(file);
            bench::RunSilenced(args);
        }
        files.push_back(file);
    }
    return files;
}

std::vector<std::string> SoundFiles() {
    return Sources("sound", 8, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60", "-ac", "2"});
}

std::vector<std::string> VideoClips() {
    return Sources("clip720", 8,
                   {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=10", "-f", "lavfi", "-i",
                    "sine=sample_rate=44100:duration=10", "-ac", "2", "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::vector<std::string> TinyClips() {
    return Sources("tiny", 40,
                   {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=0.3", "-f", "lavfi", "-i",
                    "sine=sample_rate=22050:duration=0.3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
}

// The profile's defaults as ffmpeg options: the picture keeps the source's size ("as source").
std::vector<std::string> FfmpegOptions(int profile) {
    if (profile == 700) return {"-vn", "-c:a", "libmp3lame", "-b:a", "128k", "-ar", "44100", "-ac", "2"};
    const std::string video = profile == 605 ? "wmv2" : "mpeg4", audio = profile == 605 ? "wmav2" : "aac";
    return {"-c:v", video, "-b:v", "1024k", "-c:a", audio, "-b:a", "128k", "-ar", "44100", "-ac", "2"};
}

std::string Extension(int profile) { return profile == 700 ? ".mp3" : profile == 605 ? ".wmv" : ".mp4"; }

double FfmpegOneByOne(const std::vector<std::string>& files, int profile) {
    const double start = Now();
    for (size_t i = 0; i < files.size(); ++i) {
        std::vector<std::string> args = {"ffmpeg", "-y", "-nostdin", "-threads", "0", "-i", files[i]};
        const std::vector<std::string> options = FfmpegOptions(profile);
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(kFolder + "/out/ffmpeg-" + std::to_string(i) + Extension(profile));
        if (!bench::RunSilenced(args)) std::fprintf(stderr, "ffmpeg failed on %s\n", files[i].c_str());
    }
    return Now() - start;
}

double Vexlo(const std::vector<std::string>& files, int profile, const std::string& jobs) {
    fs::remove_all(kFolder + "/out");
    fs::create_directories(kFolder + "/out");
    std::vector<std::string> args = {Cli(),    "convert", "--profile", std::to_string(profile),
                                     "--jobs", jobs,      "--out",     kFolder + "/out"};
    args.insert(args.end(), files.begin(), files.end());
    const double start = Now();
    if (!bench::RunSilenced(args)) std::fprintf(stderr, "vexlo-cli failed (--jobs %s)\n", jobs.c_str());
    return Now() - start;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BatchCase(const char* name, const std::vector<std::string>& files, int profile, int rounds) {
    std::vector<double> one, two, automatic, ffmpeg;
    // Alternating, so that a slow moment of the machine weighs on every side alike.
    for (int r = 0; r < rounds; ++r) {
        ffmpeg.push_back(FfmpegOneByOne(files, profile));
        one.push_back(Vexlo(files, profile, "1"));
        two.push_back(Vexlo(files, profile, "2"));
        automatic.push_back(Vexlo(files, profile, "auto"));
    }
    const double f = Median(ffmpeg);
    std::printf(
        "%-22s ffmpeg one by one %7.2f s | --jobs 1 %7.2f s (%.2fx) | --jobs 2 %7.2f s (%.2fx) | auto %7.2f s "
        "(%.2fx)\n",
        name, f, Median(one), Median(one) / f, Median(two), Median(two) / f, Median(automatic), Median(automatic) / f);
}

// The jobs `convert` makes of these files with this profile, by way of a saved job file.
std::vector<TJob> JobsOf(const std::vector<std::string>& files, int profile) {
    const std::string list = kFolder + "/jobs.json";
    std::vector<std::string> args = {Cli(),   "convert",        "--profile",   std::to_string(profile),
                                     "--out", kFolder + "/out", "--save-jobs", list};
    args.insert(args.end(), files.begin(), files.end());
    bench::RunSilenced(args);
    std::vector<TJobListEntry> entries;
    std::string error;
    if (!ReadJobFile(list, entries, error)) std::fprintf(stderr, "%s\n", error.c_str());
    std::vector<TJob> jobs;
    for (TJobListEntry& e : entries) jobs.push_back(std::move(e.Job));
    return jobs;
}

// Runs the jobs here, their output silenced; the wall time.
double RunHere(const std::vector<TJob>& jobs, bool inProcess) {
    fs::remove_all(kFolder + "/out");
    fs::create_directories(kFolder + "/out");
    cli::TRunChoice choice;
    choice.JobsAtOnce = 1;
    choice.InProcess = inProcess;
    std::fflush(stdout);
    const int out = ::dup(1), err = ::dup(2);
    std::FILE* null = std::fopen("/dev/null", "w");
    ::dup2(::fileno(null), 1);
    ::dup2(::fileno(null), 2);
    const double start = Now();
    cli::RunJobs(jobs, choice);
    const double wall = Now() - start;
    std::fflush(stdout);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    std::fclose(null);
    return wall;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void StartCase(int rounds) {
    const std::vector<std::string> tiny = TinyClips();
    const std::vector<TJob> jobs = JobsOf(tiny, 602);
    std::vector<double> here, workers, ffmpeg;
    for (int r = 0; r < rounds; ++r) {
        here.push_back(RunHere(jobs, true));
        workers.push_back(RunHere(jobs, false));
        ffmpeg.push_back(FfmpegOneByOne(tiny, 602));
    }
    const double n = static_cast<double>(tiny.size());
    const double h = Median(here) / n * 1000, w = Median(workers) / n * 1000, f = Median(ffmpeg) / n * 1000;
    std::printf("%-22s per job: in this process %6.1f ms | in workers %6.1f ms (start %+.1f ms) | ffmpeg %6.1f ms\n",
                "start (40 tiny jobs)", h, w, w - h, f);
}

void MemoryCase() {
    const std::vector<std::string> tiny = TinyClips();
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(tiny[static_cast<size_t>(i) % tiny.size()]);
    const std::vector<TJob> jobs = JobsOf(hundred, 602);
    RunHere({jobs.front()}, false);  // the libraries and first allocations settle
    const long before = ResidentKb();
    RunHere(jobs, false);
    const long after = ResidentKb();
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%-22s resident before %ld kB, after %ld kB (%+.1f %%); largest worker %ld kB\n", "memory (100 jobs)",
                before, after, 100.0 * (after - before) / before, children.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    fs::create_directories(kFolder + "/out");
    // The run's own settings: the shipped defaults.
    setenv("VEXLO_SETTINGS_DIR", kFolder.c_str(), 1);
    if (!cli::LoadConverterLibraries()) return 1;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("cores %d, load average %.2f %.2f %.2f, %d rounds (medians)\n", MachineCores(), load[0], load[1],
                load[2], rounds);
    auto wanted = [&](const char* name) { return only.empty() || std::string(name).find(only) != std::string::npos; };
    // Memory first: the largest child is taken over every child so far, and the ffmpeg runs of
    // the other cases are larger than a worker.
    if (wanted("memory")) MemoryCase();
    if (wanted("mp3")) BatchCase("8 x 60 s sound -> mp3", SoundFiles(), 700, rounds);
    if (wanted("mpeg4")) BatchCase("8 x 10 s 720p -> mpeg4", VideoClips(), 602, rounds);
    if (wanted("wmv")) BatchCase("8 x 10 s 720p -> wmv", VideoClips(), 605, rounds);
    if (wanted("start")) StartCase(rounds);
    getloadavg(load, 3);
    std::printf("load average after %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
