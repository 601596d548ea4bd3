#pragma once
// Runs jobs on a terminal as the desktop program's Start runs its checked rows.
#include <string>
#include <vector>

#include "job/Job.h"
#include "worker/WorkerRun.h"

namespace vexlo::cli {

// How the jobs convert: each in a worker process of its own, as many at once as JobsAtOnce
// says (kJobsAtOnceAutomatic or a number of jobs); with InProcess, one after another inside
// this process (the engine's own path, which tests compare with).
struct TRunChoice {
    int JobsAtOnce = kJobsAtOnceAutomatic;
    bool InProcess = false;
    int64_t StallUs = TWorkerRunOptions{}.StallUs;  // a worker without progress this long fails
};

// --jobs: "auto" (or 0) or a number of jobs; false when the text is neither.
bool ParseJobsAtOnce(const std::string& text, int& jobsAtOnce);

// The jobs in order through the batch controller, with progress on stderr and
// "SOURCE -> FILE" on stdout for each file written, once it has its name. Exit status 0 when
// every job finished, 1 when any failed or got no task; stopped by SIGINT, SIGTERM or SIGHUP
// (the run ends as Cancel ends it), 128 + the signal's number: 130, 143, 129.
int RunJobs(const std::vector<TJob>& jobs, const TRunChoice& choice = {});

}  // namespace vexlo::cli
