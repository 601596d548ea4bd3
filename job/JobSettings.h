#pragma once
// The one place where a Start reads the settings store for its jobs.
#include "job/Job.h"

namespace vexlo {

// The current profile (FormatCode) with its stored choices, and the output folder, created
// when missing (EnsureOutputFolder, which may warn and fall back to the default folder).
TJobSettings ReadJobSettings();

// The same without making the folder or warning, for keeping and exporting the list.
TJobSettings PeekJobSettings();

// When the profile's frame size cannot be read, asks the user once through the prompts
// ("Error output Video Size.Use the default size 320x240?") and answers it in the settings.
void AskFrameSizeIfNeeded(TJobSettings& settings);

// The `priority` key: 0 idle, 1 normal, 2 lower, 3 lowest; other values as stored.
int ReadJobPriority();

// The `jobsAtOnce` key: 0 automatic, else a number of jobs; a value that is neither is
// automatic.
int ReadJobsAtOnce();

}  // namespace vexlo
