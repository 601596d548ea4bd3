#pragma once
// `vexlo-cli worker`: converts the one job a batch hands over on descriptor 3, reporting
// progress, pictures, log lines and its end there and taking Pause, Resume and Stop.
#include <string>
#include <vector>

namespace vexlo::cli {

int RunWorkerCommand(const std::vector<std::string>& words);

}  // namespace vexlo::cli
