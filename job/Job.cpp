/*
 * Builds a job from the settings and a row's record, and decides whether a profile's frame size
 * needs the user's answer.
 */
#include "job/Job.h"

#include "platform/Text.h"
#include "profiles/OptionBuilder.h"

namespace vexlo {

TJob MakeJob(const TJobSettings& settings, const TlvFilesRecord& record) {
    TJob job;
    job.Record = record;
    job.Profile = settings.Profile;
    // The record's zoom is overwritten with the profile's so the two always agree.
    job.Record.ZoomMode = settings.Profile.ZoomMode;
    job.OutputFolder = settings.OutputFolder;
    if (!job.OutputFolder.empty() && job.OutputFolder.back() != '/') job.OutputFolder += '/';
    return job;
}

bool FrameSizeNeedsAnswer(const TProfile& profile) {
    // A blank video encoder means no video, so nothing is asked; otherwise an absent size is
    // tested as "null".
    return !Trim(ChoiceOr(profile.VideoEncoder, "")).empty() && !UsableFrameSize(ChoiceOr(profile.VideoSize, "null"));
}

void AnswerFrameSize(TProfile& profile, bool useDefaultSize) {
    profile.VideoSize = useDefaultSize ? "320x240" : "as source";
}

}  // namespace vexlo
