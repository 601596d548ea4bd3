/*
 * Finds where the desktop keeps its list between runs and turns a row's Progress text into the
 * result kept on saving and shown on restoring.
 */
#include "job/SavedJobList.h"

#include <cstdlib>

#include "platform/Paths.h"

namespace vexlo {

std::string SavedJobListPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    // Only an absolute path counts; otherwise HOME, or an empty prefix when HOME is unset, leads
    // /.local/state.
    if (state && state[0] == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/state";
    }
    if (folder.back() != '/') folder += '/';
    return folder + "vexlo/joblist.json";
}

std::string KeptResult(const std::string& progressText) {
    if (progressText == "100%" || progressText == "Done") return "Done";
    if (progressText.rfind("Failed", 0) == 0 || progressText.rfind("Stopped", 0) == 0) return progressText;
    return "";
}

std::string RestoredResult(const TJobListEntry& entry) {
    if (!FileExists(entry.Job.Record.SourceFile)) return "Failed: the source file is gone";
    return entry.Result;
}

}  // namespace vexlo
