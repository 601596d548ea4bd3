#pragma once
#include <string>
#include <vector>

namespace vexlo::cli {

extern const char* const kConvertUsage;

// `vexlo-cli convert [options] FILE...`: what the desktop program's Start does with these
// files as checked rows, with progress on stderr and "SOURCE -> FILE" on stdout for each file
// written, once it has its name. Exit status 0 when every job finished, 1 when any failed or
// got no task, 2 for wrong usage; stopped by SIGINT, SIGTERM or SIGHUP (the run ends as
// Cancel ends it), 128 + the signal's number: 130, 143, 129.
int RunConvertCommand(const std::vector<std::string>& words);

}  // namespace vexlo::cli
