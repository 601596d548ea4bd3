#pragma once
// Whether a batch's outputs fit where they go: each job's size estimated from its bit rates
// and length, the folders' free space, and the failure that tells of a full disk.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ConvertOptions.h"

namespace vexlo {

// The facts of a source the estimate needs; bit rates in bit/s, 0 when unknown.
struct TSourceStreams {
    bool Video = false, Audio = false;
    int64_t VideoBitRate = 0, AudioBitRate = 0;
};

// About how many bytes a job writes: its video and audio bit rates (the source's where the
// options leave the rate to it) over the length it reads; 0 when the length is unknown.
int64_t EstimateOutputBytes(const TOutputOptions& out, const TSourceStreams& source, int64_t lengthUs);

// "1.2 GB", "300 MB", "800 kB", "12 bytes": decimal units, one decimal below 10.
std::string SizeText(int64_t bytes);

// Bytes an unprivileged writer may still put into the folder's file system; -1 when unknown.
int64_t FreeSpaceOf(const std::string& folder);
using TFreeSpaceFunction = std::function<int64_t(const std::string& folder)>;

// What to ask before a run whose outputs (destination and estimated size of each) may not fit
// into their folders; empty when they fit or the free space cannot be read.
std::string FreeSpaceQuestion(const std::vector<std::string>& destinations, const std::vector<int64_t>& sizes,
                              const TFreeSpaceFunction& freeSpace = FreeSpaceOf);

// Whether a job's error text tells that its disk or quota is full.
bool IsNoSpaceError(const std::string& message);

}  // namespace vexlo
