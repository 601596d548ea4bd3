#include "worker/JobsAtOnce.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace vexlo {

int EncoderCores(const TOutputOptions& output, bool sourceHasVideo) {
    if (output.DisableVideo || !sourceHasVideo) return 1;
    // The MPEG-video family encodes on the calling thread; libx264, libx265, VP9 and AV1
    // spread over every core, and an encoder not named here is taken to do the same.
    static const char* const single[] = {"mpeg4", "msmpeg4",    "msmpeg4v2",  "msmpeg4v3", "wmv1",    "wmv2", "h263",
                                         "h263p", "mpeg1video", "mpeg2video", "flv",       "dvvideo", "mjpeg"};
    const std::string& codec = output.VideoCodec;
    return std::any_of(std::begin(single), std::end(single), [&](const char* c) { return codec == c; }) ? 1 : 0;
}

int MachineCores() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool MayStartNext(const std::vector<int>& running, int next, int jobsAtOnce, int cores) {
    if (running.empty()) return true;
    cores = std::max(1, cores);
    if (jobsAtOnce != kJobsAtOnceAutomatic) return static_cast<int>(running.size()) < std::min(jobsAtOnce, cores);
    auto load = [cores](int c) { return c <= 0 ? cores : std::min(c, cores); };
    int busy = 0;
    for (int c : running) busy += load(c);
    return busy + load(next) <= cores;
}

}  // namespace vexlo
