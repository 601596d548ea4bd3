#pragma once
// The desktop's job list between runs: where it is kept and what a row's result becomes.
#include <string>

#include "job/JobFile.h"

namespace vexlo {

// $XDG_STATE_HOME/vexlo/joblist.json; ~/.local/state/vexlo/joblist.json when that is unset
// or not an absolute path.
std::string SavedJobListPath();

// What is kept of a row's Progress text: "Done" for a finished job, a failure's or a stop's
// text as shown; nothing for a job that has not ended (a run cut off by a crash starts over).
std::string KeptResult(const std::string& progressText);

// The result a restored row shows: the kept one, or a failure when its source is gone.
std::string RestoredResult(const TJobListEntry& entry);

}  // namespace vexlo
