/*
 * Reads a Start's job settings from the settings store. ReadJobSettings and PeekJobSettings build
 * the same profile from FormatCode and differ only in the output folder, which just the first
 * creates.
 */
#include "job/JobSettings.h"

#include "platform/Prompts.h"
#include "settings/OutputFolder.h"
#include "settings/Settings.h"

namespace vexlo {

TJobSettings ReadJobSettings() {
    TJobSettings s;
    s.Profile = ReadProfile(settings::ReadInteger("FormatCode"));
    s.OutputFolder = EnsureOutputFolder("OutPutDir");
    return s;
}

TJobSettings PeekJobSettings() {
    TJobSettings s;
    s.Profile = ReadProfile(settings::ReadInteger("FormatCode"));
    s.OutputFolder = settings::ReadString("OutPutDir");
    return s;
}

void AskFrameSizeIfNeeded(TJobSettings& s) {
    if (!FrameSizeNeedsAnswer(s.Profile)) return;
    AnswerFrameSize(s.Profile, CurrentPrompts().Show("Warning", "Error output Video Size.Use the default size 320x240?",
                                                     PromptButtons::YesNo, PromptIcon::Question) == PromptResult::Yes);
}

int ReadJobPriority() { return settings::ReadInteger("priority"); }

int ReadJobsAtOnce() {
    const int n = settings::ReadInteger("jobsAtOnce");
    // A zero or negative stored value becomes 0, automatic; a positive one is the job count.
    return n > 0 ? n : 0;
}

}  // namespace vexlo
