#pragma once
// The processes a test's program started, to end one of them as a crash or a kill would.
#include <sys/types.h>

#include <fstream>
#include <string>
#include <vector>

namespace vexlo::test {

// The processes that `pid`'s main thread started and that are still there.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

}  // namespace vexlo::test
