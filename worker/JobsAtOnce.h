#pragma once
// How many jobs of a batch convert at once. A job whose encoders use one core (sound only,
// the MPEG-4 family) leaves the others idle, so the automatic choice runs such jobs side by
// side; a job whose encoder spreads over every core runs alone.
#include <vector>

#include "engine/ConvertOptions.h"

namespace vexlo {

// The preference's and --jobs' automatic choice.
constexpr int kJobsAtOnceAutomatic = 0;

// The cores a job's encoders keep busy: 1, or 0 for all of them.
int EncoderCores(const TOutputOptions& output, bool sourceHasVideo);

// The cores this machine offers to a batch (at least 1).
int MachineCores();

// May the next task start while the tasks of `running` (their EncoderCores) convert?
// jobsAtOnce: kJobsAtOnceAutomatic, or a number of jobs (capped at the cores).
bool MayStartNext(const std::vector<int>& running, int next, int jobsAtOnce, int cores);

}  // namespace vexlo
