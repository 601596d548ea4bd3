/*
 * Sizes a batch's outputs and checks them against the free space of their folders.
 * EstimateOutputBytes gives each job's bytes from its bit rates and length, FreeSpaceQuestion sums
 * those bytes per folder and compares them with the given free-space function, and SizeText
 * renders both numbers in the question.
 */
#include "batch/FreeSpace.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cmath>
#include <cstring>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo {

int64_t EstimateOutputBytes(const TOutputOptions& out, const TSourceStreams& source, int64_t lengthUs) {
    if (lengthUs <= 0) return 0;
    // An audio encoder left to its default writes about 128 kbit/s.
    constexpr int64_t kDefaultAudioRate = 128000;
    int64_t bitsPerSecond = 0;
    if (source.Video && !out.DisableVideo)
        bitsPerSecond += out.VideoBitrate > 0 ? out.VideoBitrate : std::max<int64_t>(0, source.VideoBitRate);
    // Audio with no rate in the options or the source takes the default, so 60 s of such audio
    // alone gives 128000 × 60000000 / 8e6 = 960000 bytes.
    if (source.Audio && !out.DisableAudio)
        bitsPerSecond += out.AudioBitrate > 0      ? out.AudioBitrate
                         : source.AudioBitRate > 0 ? source.AudioBitRate
                                                   : kDefaultAudioRate;
    // In floating point: bit/s x µs leaves 64 bits for long, fast jobs.
    return static_cast<int64_t>(static_cast<double>(bitsPerSecond) * static_cast<double>(lengthUs) / 8e6);
}

std::string SizeText(int64_t bytes) {
    if (bytes < 1000) return std::to_string(std::max<int64_t>(0, bytes)) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    value /= 1000;
    // 999.6 MB is shown as 1.0 GB, not as 1000 MB.
    while (unit + 1 < std::size(units) && std::round(value) >= 1000) {
        value /= 1000;
        ++unit;
    }
    // Checked after rounding to one decimal, so 9.96 kB shows as "10 kB", not "10.0 kB".
    if (std::round(value * 10) / 10 < 10) return Format("%.1f %s", value, units[unit]);
    return Format("%.0f %s", value, units[unit]);
}

int64_t FreeSpaceOf(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string FreeSpaceQuestion(const std::vector<std::string>& destinations, const std::vector<int64_t>& sizes,
                              const TFreeSpaceFunction& freeSpace) {
    // Folders in the order the jobs first use them, each with the sum of its jobs.
    std::vector<std::pair<std::string, int64_t>> folders;
    // Pairs beyond the shorter of the two vectors are ignored.
    for (size_t i = 0; i < destinations.size() && i < sizes.size(); ++i) {
        const std::string folder = ExtractFilePath(destinations[i]);
        auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
        if (it == folders.end())
            folders.emplace_back(folder, sizes[i]);
        else
            it->second += sizes[i];
    }
    std::string text;
    for (const auto& [folder, needed] : folders) {
        if (needed <= 0) continue;
        // An empty folder part stands for the current directory; unknown space (negative) or
        // enough room leaves the folder out of the question.
        const int64_t available = freeSpace(folder.empty() ? std::string(".") : folder);
        if (available < 0 || available >= needed) continue;
        if (!text.empty()) text += "\n";
        text += "The batch needs about " + SizeText(needed) + "; " + SizeText(available) + " are free in " + folder;
    }
    if (!text.empty()) text += "\nStart it anyway?";
    return text;
}

// Looks for the system's own wording of ENOSPC or EDQUOT, or for the bare code name.
bool IsNoSpaceError(const std::string& message) {
    for (int code : {ENOSPC, EDQUOT})
        if (message.find(std::strerror(code)) != std::string::npos) return true;
    return message.find("ENOSPC") != std::string::npos;
}

}  // namespace vexlo
