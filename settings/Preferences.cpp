/*
 * Maps the Preference window's values to and from the settings section.
 */
#include "settings/Preferences.h"

#include "settings/Settings.h"
#include "platform/Paths.h"

namespace vexlo {

TPreferenceValues DefaultPreferences() {
    TPreferenceValues v;
    // Fields other than these two keep the struct's initializers, not the section's defaults:
    // Quality stays 20, while jpgCmp defaults to 30.
    v.SnapFolder = DefaultOutputFolder();
    v.CheckUpdates = settings::DefaultOf("checkUpdates") == "1";
    return v;
}

void StorePreferences(const TPreferenceValues& values) {
    settings::WriteString("snapOutPutDir", values.SnapFolder.empty() ? DefaultOutputFolder() : values.SnapFolder);
    settings::WriteBool("snapBmp", values.Bmp);
    settings::WriteBool("snapJpg", values.Jpg);
    settings::WriteBool("snapFullSize", values.FullSize);
    settings::WriteBool("snapSmallSize", values.SmallSize);
    // Zero or a negative quality leaves the stored jpgCmp unchanged.
    if (values.Quality > 0) settings::WriteInteger("jpgCmp", values.Quality);
    settings::WriteInteger("priority", values.Priority);
    settings::WriteInteger("jobsAtOnce", values.JobsAtOnce);
    settings::WriteBool("keepJobList", values.KeepJobList);
    settings::WriteBool("checkUpdates", values.CheckUpdates);
}

}  // namespace vexlo
