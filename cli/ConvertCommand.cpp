/*
 * Runs the convert and run commands. convert turns its options and files into jobs through
 * StartJobCommand, then either saves them as a job file or runs them. run reads the jobs of one or
 * more job files and runs them in file order. Both take the number of jobs at once from
 * ReadRunChoice before handing the jobs to RunJobs.
 */
#include "cli/ConvertCommand.h"

#include <cstdio>
#include <filesystem>

#include "cli/Arguments.h"
#include "cli/JobArguments.h"
#include "cli/JobRun.h"
#include "cli/Libraries.h"
#include "job/JobFile.h"
#include "job/JobSettings.h"
#include "platform/Paths.h"

namespace vexlo::cli {
namespace {

// lexically_normal drops "." and ".." parts without touching the disk: "clips/../a.mp4" read in
// /home/u becomes "/home/u/a.mp4".
std::string AbsolutePath(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// The jobs with absolute paths, so that the file runs from any folder and on any machine
// where the same paths are mounted; nothing is converted.
int SaveJobs(const std::string& path, const std::vector<TJob>& jobs) {
    std::vector<TJobListEntry> entries;
    // Taken by value, so the caller's jobs keep their paths as given.
    for (TJob job : jobs) {
        job.Record.SourceFile = AbsolutePath(job.Record.SourceFile);
        if (!job.Record.WatermarkImage.empty()) job.Record.WatermarkImage = AbsolutePath(job.Record.WatermarkImage);
        job.OutputFolder = AbsolutePath(job.OutputFolder);
        // lexically_normal keeps a trailing slash only when one was given, so one is added here:
        // "/data/out" becomes "/data/out/".
        if (job.OutputFolder.back() != '/') job.OutputFolder += '/';
        entries.push_back({std::move(job)});
    }
    std::string error;
    if (!WriteJobFile(path, entries, error)) {
        std::fprintf(stderr, "vexlo-cli convert: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu job%s saved in %s\n", entries.size(), entries.size() == 1 ? "" : "s", path.c_str());
    return 0;
}

}  // namespace

const char* const kRunUsage = "usage: vexlo-cli run [--jobs auto|N] FILE.json...\n";

const char* const kConvertUsage =
    "usage: vexlo-cli convert [--profile N] [--set KEY=VALUE]... [--out DIR]\n"
    "         [--trim START[,LENGTH]] [--crop T,L,B,R] [--zoom full|lbox|pan]\n"
    "         [--brightness N] [--contrast N] [--saturation N] [--exposure N]\n"
    "         [--text TEXT --text-pos X%,Y% --font NAME --font-size N --font-color #RRGGBB]\n"
    "         [--image IMAGE --image-pos X%,Y% --image-alpha N --image-blend 1|2]\n"
    "         [--jobs auto|N] [--save-jobs FILE.json] FILE...\n";

// --jobs N, else the stored "Jobs at once"; false after the usage error.
bool ReadRunChoice(const char* command, const char* usage, const TArguments& args, TRunChoice& choice, int& status) {
    // The stored value is read first so that it stays when --jobs is absent; status is set only
    // when false is returned.
    choice.JobsAtOnce = ReadJobsAtOnce();
    if (args.Has("jobs") && !ParseJobsAtOnce(args.Value("jobs"), choice.JobsAtOnce)) {
        status = UsageError(command, "--jobs takes auto or a number of jobs, not '" + args.Value("jobs") + "'", usage);
        return false;
    }
    return true;
}

int RunConvertCommand(const std::vector<std::string>& words) {
    TJobCommand job;
    // A nonzero result is already the exit status: 2 for wrong usage, 1 when the libraries fail to
    // load.
    if (int status = StartJobCommand("convert", kConvertUsage, words, job)) return status;
    // Saving returns before --jobs is read, so a bad --jobs value is not reported when saving a
    // job file.
    if (job.Args.Has("save-jobs")) return SaveJobs(job.Args.Value("save-jobs"), job.Jobs);
    TRunChoice choice;
    int status = 0;
    if (!ReadRunChoice("convert", kConvertUsage, job.Args, choice, status)) return status;
    return RunJobs(job.Jobs, choice);
}

int RunRunCommand(const std::vector<std::string>& words) {
    // run accepts only --jobs, so any edit option is reported as an unknown option here.
    const TArguments args = ParseArguments(words, {"jobs"});
    if (!args.Error.empty()) return UsageError("run", args.Error, kRunUsage);
    if (args.Files.empty()) return UsageError("run", "no job file given", kRunUsage);
    TRunChoice choice;
    int status = 0;
    if (!ReadRunChoice("run", kRunUsage, args, choice, status)) return status;
    std::vector<TJob> jobs;
    for (const std::string& file : args.Files) {
        std::vector<TJobListEntry> entries;
        std::string error;
        if (!ReadJobFile(file, entries, error)) {
            // Nothing runs when any file is refused: a half-run list is harder to resume.
            std::fprintf(stderr, "vexlo-cli run: %s\n", error.c_str());
            return 1;
        }
        for (TJobListEntry& e : entries) jobs.push_back(std::move(e.Job));
    }
    // Job files that hold no jobs end with status 0 without starting a batch.
    if (jobs.empty()) return 0;
    return RunJobs(jobs, choice);
}

}  // namespace vexlo::cli
