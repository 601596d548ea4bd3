#pragma once
// One conversion job as a value: the source with every edit, the profile with its resolved
// choices and where the output goes. Made once (MakeJob) from what the settings say and a
// row's record; Start, job files and vexlo-cli take it and read nothing else.
#include <string>

#include "edit/JobRecord.h"
#include "profiles/Profile.h"

namespace vexlo {

// What a job does when its output name is taken: the only rule is a new name beside it
// ("_(new)", "_(new_1)", ...); nothing is ever replaced.
enum class TDestinationPolicy { NewName };

struct TJob {
    // Source path and edits; Record.ZoomMode is the profile's zoom mode.
    TlvFilesRecord Record;
    TProfile Profile;
    std::string OutputFolder;  // ends in '/'
    TDestinationPolicy Destination = TDestinationPolicy::NewName;
    // The record's watermark positions are percents of the source's upright picture, turned
    // into pixels at Start (the desktop's records carry pixels already).
    bool PlaceTextByPercent = false;
    bool PlaceImageByPercent = false;

    bool operator==(const TJob&) const = default;
};

// What the settings say for every job of a Start, read once by the caller.
struct TJobSettings {
    TProfile Profile;
    std::string OutputFolder;  // ends in '/'
};

// The job of one record under these settings; reads nothing and asks nothing.
TJob MakeJob(const TJobSettings& settings, const TlvFilesRecord& record);

// True when the profile's stored frame size cannot be read, so that the user has to say what
// to do before its jobs are made (a profile without video never needs it).
bool FrameSizeNeedsAnswer(const TProfile& profile);
// The answer to the frame-size question: Yes takes 320x240, No the source's size.
void AnswerFrameSize(TProfile& profile, bool useDefaultSize);

}  // namespace vexlo
