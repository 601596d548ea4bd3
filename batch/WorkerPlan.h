#pragma once
// A batch's jobs opened and planned by a worker process rather than by the program itself:
// a source that blocks (a pipe nobody writes) or crashes the media libraries then refuses its
// own job, and the batch goes on.
#include <vector>

#include "batch/BatchStart.h"
#include "worker/WorkerRun.h"

namespace vexlo {

// What AddBatchTask would make of each job in turn, made by workers: run gets the tasks (part
// files named for this process) and the refusals, in job order. A worker that dies or stops
// answering refuses the job it had open with what happened, and another plans the rest.
void PlanInWorkers(const TWorkerRunOptions& options, const std::vector<TBatchJob>& jobs, TBatchStart& run);

}  // namespace vexlo
