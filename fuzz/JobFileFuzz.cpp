// libFuzzer target for job files: any bytes are either refused with a reason and no job, or
// read into jobs whose file, written out again, reads back into the same jobs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/JobFile.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<vexlo::TJobListEntry> jobs;
    std::string error;
    if (!vexlo::ParseJobFile(text, jobs, error)) {
        Require(!error.empty() && jobs.empty());
        return 0;
    }
    // The reader takes only valid UTF-8, so what it read is written and read back as it was.
    std::vector<vexlo::TJobListEntry> again;
    std::string againError;
    Require(vexlo::ParseJobFile(vexlo::JobFileText(jobs), again, againError));
    Require(again == jobs);
    return 0;
}
