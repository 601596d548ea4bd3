#pragma once
// The statistics files a two-pass encode keeps between its passes.
#include <string>
#include <vector>

namespace vexlo {

// The log of the output stream at `position` for a prefix (option "passlogfile"; a task with
// none takes its output's name).
std::string PassLogName(const std::string& prefix, int position);

// A log and the files its encoder keeps beside it (x264's macroblock tree, unfinished copies).
std::vector<std::string> PassLogFiles(const std::string& logName);

}  // namespace vexlo
