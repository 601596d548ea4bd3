/*
 * Resolves an output folder from a settings key and creates it when it is missing. When creation
 * fails, it warns, creates the default folder and writes that folder back to the key, so the next
 * call finds it.
 */
#include "settings/OutputFolder.h"

#include "settings/Settings.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"

namespace vexlo {

std::string EnsureOutputFolder(const std::string& key) {
    std::string folder = settings::ReadString(key);
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
        std::string fallback = DefaultOutputFolder();
        CurrentPrompts().Show(
            "Warning",
            "Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!",
            PromptButtons::OK, PromptIcon::Warning);
        ForceDirectories(fallback);
        settings::WriteString(key, fallback);
        folder = fallback;
    }
    return IncludeTrailingSlash(folder);
}

}  // namespace vexlo
