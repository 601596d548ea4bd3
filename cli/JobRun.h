#pragma once
// Runs jobs on a terminal as the desktop program's Start runs its checked rows.
#include <vector>

#include "job/Job.h"

namespace vexlo::cli {

// The jobs in order through the batch controller, with progress on stderr and
// "SOURCE -> FILE" on stdout for each file written, once it has its name. Exit status 0 when
// every job finished, 1 when any failed or got no task; stopped by SIGINT, SIGTERM or SIGHUP
// (the run ends as Cancel ends it), 128 + the signal's number: 130, 143, 129.
int RunJobs(const std::vector<TJob>& jobs);

}  // namespace vexlo::cli
