#pragma once
// The values the Preference window edits, as stored in section "settings".
#include <string>

namespace vexlo {

struct TPreferenceValues {
    std::string SnapFolder;
    bool FullSize = true, SmallSize = false, Bmp = true, Jpg = false;
    int Quality = 20;          // JPEG, 1..100
    int Priority = 1;          // index into kPriorityLabels
    int JobsAtOnce = 0;        // "Jobs at once": 0 automatic, else a number of jobs
    bool KeepJobList = true;   // restore the job list at the next start
    bool CheckUpdates = true;  // "Check for updates at start" (checkUpdates)
};

// What "&Default" puts into the window (it writes nothing).
TPreferenceValues DefaultPreferences();

// What "&Ok" writes: the default folder for an empty one; the quality only when above 0.
void StorePreferences(const TPreferenceValues& values);

}  // namespace vexlo
