#include "batch/DestinationName.h"

#include <sys/stat.h>
#include <unistd.h>

#include "settings/OutputFolder.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo {

size_t FileNameLimit(const std::string& folder) {
    long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : 255;
}

std::string MakeDestinationName(const std::string& sourcePath, const std::string& suffix,
                                const std::set<std::string>& handedOut) {
    return MakeDestinationNameIn(EnsureOutputFolder("OutPutDir"), sourcePath, suffix, handedOut);
}

std::string MakeDestinationNameIn(const std::string& folder, const std::string& sourcePath, const std::string& suffix,
                                  const std::set<std::string>& handedOut) {
    const std::string dir = IncludeTrailingSlash(folder);
    const std::string base = ExtractBaseName(sourcePath);
    const size_t limit = FileNameLimit(dir);
    // A source name that only just fits its own folder would not fit once "_(new)" is added:
    // the base name gives way, the marker and the extension stay.
    auto name = [&](const std::string& tail) {
        return dir + Utf8LeftBytes(base, tail.size() < limit ? limit - tail.size() : 0) + tail;
    };
    // Anything of that name, a folder included, makes the name taken.
    auto free = [&](const std::string& name) {
        struct stat st;
        return ::lstat(name.c_str(), &st) != 0 && !handedOut.count(name);
    };
    std::string candidate = name("_(new)" + suffix);
    for (unsigned n = 1; !free(candidate); ++n) candidate = name("_(new_" + std::to_string(n) + ")" + suffix);
    return candidate;
}

}  // namespace vexlo
