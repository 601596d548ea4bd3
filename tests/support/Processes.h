#pragma once
// The processes a test's program started, to end one of them as a crash or a kill would.
#include <sys/types.h>

#include <filesystem>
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

// Of those, the ones with a file open in `folder`: the workers converting into it, not the
// ones started ahead of their task.
inline std::vector<pid_t> ChildrenWritingIn(pid_t pid, const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    std::vector<pid_t> writers;
    for (pid_t child : ChildrenOf(pid)) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
            const std::string target = fs::read_symlink(fd.path(), error).string();
            if (!error && target.rfind(prefix, 0) == 0) {
                writers.push_back(child);
                break;
            }
        }
    }
    return writers;
}

}  // namespace vexlo::test
