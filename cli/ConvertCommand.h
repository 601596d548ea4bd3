#pragma once
#include <string>
#include <vector>

namespace vexlo::cli {

extern const char* const kConvertUsage;
extern const char* const kRunUsage;

// `vexlo-cli convert [options] FILE...`: what the desktop program's Start does with these
// files as checked rows, with progress on stderr and "SOURCE -> FILE" on stdout for each file
// written, once it has its name. Exit status 0 when every job finished, 1 when any failed or
// got no task, 2 for wrong usage; stopped by SIGINT, SIGTERM or SIGHUP (the run ends as
// Cancel ends it), 128 + the signal's number: 130, 143, 129.
// With --save-jobs FILE.json, writes the jobs it would run into that job file instead, with
// absolute paths, and converts nothing.
int RunConvertCommand(const std::vector<std::string>& words);

// `vexlo-cli run FILE.json...`: the jobs of the job files, in order, as convert runs its
// files, with its progress, lines and exit status. A file that cannot be read or holds a bad
// value is named with the reason, and nothing is converted (status 1).
int RunRunCommand(const std::vector<std::string>& words);

}  // namespace vexlo::cli
