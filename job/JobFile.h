#pragma once
// Job lists as JSON files: what `vexlo-cli run` reads, what `convert --save-jobs` and the
// desktop's Export write, and the desktop's own list between runs. Each file names a
// version; keys a reader does not know are ignored, values it cannot use are refused with
// the job and the field named ("job 3: trim start -5 is not a time").
#include <cstdint>
#include <string>
#include <vector>

#include "job/Job.h"

namespace vexlo {

constexpr int kJobFileVersion = 1;

// One job of a list, with what the desktop's row shows besides.
struct TJobListEntry {
    TJob Job;
    bool Checked = true;
    std::string Result;        // the row's Progress text when the list was saved ("Done", "Failed: ...")
    int64_t SourceLength = 0;  // µs of the source as probed when the row was added; 0 unknown

    bool operator==(const TJobListEntry&) const = default;
};

// The text of a job file holding these entries.
std::string JobFileText(const std::vector<TJobListEntry>& entries);

// Reads a job file's text; false with the reason in error, and entries left empty. newer,
// when given, tells whether the reason is a file of a later version.
bool ParseJobFile(const std::string& text, std::vector<TJobListEntry>& entries, std::string& error,
                  bool* newer = nullptr);

// The same from a file, the file's path leading the reason.
bool ReadJobFile(const std::string& path, std::vector<TJobListEntry>& entries, std::string& error,
                 bool* newer = nullptr);

// Writes atomically (a crash leaves the old file or the new one); false with the reason.
bool WriteJobFile(const std::string& path, const std::vector<TJobListEntry>& entries, std::string& error);

}  // namespace vexlo
