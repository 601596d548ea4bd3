#include "batch/BatchStart.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "settings/Settings.h"
#include "batch/DestinationName.h"
#include "batch/PartFile.h"
#include "batch/WorkerPlan.h"
#include "worker/JobsAtOnce.h"
#include "edit/JobRecord.h"
#include "edit/EffectHooks.h"
#include "engine/FFmpegVCL.h"
#include "media/FFmpegApi.h"
#include "media/FFmpegLogger.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "probe/AVProbe.h"
#include "profiles/FormatFile.h"
#include "profiles/ParameterBoxes.h"

namespace vexlo {
namespace {

// "." and the current profile's file extension.
std::string ProfileSuffix() { return "." + ReadFileExt(std::to_string(settings::ReadInteger("FormatCode"))); }

void PlaceWatermarks(TlvFilesRecord& r, TCustomAVProbe& probe, const TJob& job) {
    if (probe.VideoStreamCount() <= 0) return;
    TVideoStreamInfo v = probe.GetVideoStreamInfo();
    // The hook draws on the upright picture.
    if (v.Rotation == 90 || v.Rotation == 270) std::swap(v.Width, v.Height);
    if (job.PlaceTextByPercent) {
        r.TextLeft = PercentPosition(v.Width, r.TextLeftPercent);
        r.TextTop = PercentPosition(v.Height, r.TextTopPercent);
    }
    if (job.PlaceImageByPercent) {
        r.ImageLeft = PercentPosition(v.Width, r.ImageLeftPercent);
        r.ImageTop = PercentPosition(v.Height, r.ImageTopPercent);
    }
}

TSourceStreams StreamsOf(TCustomAVProbe& probe) {
    TSourceStreams s;
    s.Video = probe.VideoStreamCount() > 0;
    s.Audio = probe.AudioStreamCount() > 0;
    if (s.Video) s.VideoBitRate = std::max<int64_t>(0, probe.GetVideoStreamInfo().BitRate);
    if (s.Audio) s.AudioBitRate = std::max<int64_t>(0, probe.GetAudioStreamInfo().BitRate);
    return s;
}

}  // namespace

void ApplyPriority(TFFmpegVCL& converter, int p) {
    static const TThreadPriority map[] = {TThreadPriority::tpIdle, TThreadPriority::tpNormal, TThreadPriority::tpLower,
                                          TThreadPriority::tpLowest};
    if (p >= 0 && p < 4) converter.SetThreadPriority(map[p]);
}

TProbeVideoInfo::TProbeVideoInfo(TCustomAVProbe& probe) {
    duration_ = std::max<int64_t>(0, probe.Duration());
    streams_ = std::max(0, probe.VideoStreamCount());
    if (streams_ == 0) return;
    TVideoStreamInfo v = probe.GetVideoStreamInfo();
    if (v.FrameRateNum > 0 && v.FrameRateDen > 0) frameRate_ = double(v.FrameRateNum) / v.FrameRateDen;
    width_ = std::max(0, v.Width);
    height_ = std::max(0, v.Height);
    bitRate_ = std::max<int64_t>(0, v.BitRate);
    // The probe's display aspect is single precision: square pixels come back nearly 1.
    if (v.AspectRatio > 0 && width_ > 0 && height_ > 0) pixelAspect_ = double(v.AspectRatio) * height_ / width_;
    if (std::abs(pixelAspect_ - 1.0) < 1e-5) pixelAspect_ = 1.0;
    // The conversion turns the picture upright before it is sized.
    if (v.Rotation == 90 || v.Rotation == 270) {
        std::swap(width_, height_);
        pixelAspect_ = 1.0 / pixelAspect_;
    }
}

std::string StartDestination(const std::string& sourceFile, const std::set<std::string>& handedOut) {
    return MakeDestinationName(sourceFile, ProfileSuffix(), handedOut);
}

std::vector<std::string> PlannedDestinations(const std::vector<TPlannedSource>& sources) {
    std::vector<std::string> names;
    std::set<std::string> handedOut;
    // Shown while the user types the folder: nothing is created and nobody is warned.
    const std::string folder = settings::ReadString("OutPutDir");
    const std::string suffix = ProfileSuffix();
    for (const auto& s : sources) {
        names.push_back(MakeDestinationNameIn(folder, s.SourceFile, suffix, handedOut));
        if (s.Checked) handedOut.insert(names.back());
    }
    return names;
}

TInputOptions JobInputOptions(const TlvFilesRecord& record) {
    TInputOptions in;
    in.FileName = record.SourceFile;
    if (record.TrimStart >= 0) in.StartTime = record.TrimStart;
    return in;
}

TJobTaskOptions PrepareJobTask(const TJob& job, TCustomAVProbe& probe, const std::set<std::string>& handedOut) {
    const TlvFilesRecord& record = job.Record;
    TJobTaskOptions t;
    t.Input = JobInputOptions(record);
    t.Input.FileFormat = probe.ForcedFormat();
    t.Destination = MakeDestinationNameIn(job.OutputFolder, probe.GetFileName(), "." + job.Profile.FileExt, handedOut);
    t.Output.FileName = t.Destination;
    BuildOutputOptions(record, job.Profile, t.Output, TProbeVideoInfo(probe), t.Input);
    // Every task passes its frames to the hook, edited or not; the hook lets go of a job
    // with nothing to draw.
    t.Output.CustomHook = true;
    if (record.TrimLength > 0) t.Output.RecordingTime = record.TrimLength;
    return t;
}

TTaskOutput WriteThroughPartFile(TJobTaskOptions& task, const std::string& sourceFile, const std::string& suffix) {
    TTaskOutput output{PartFileName(task.Destination), sourceFile, suffix};
    if (task.Output.FileFormat.empty())
        if (const AVOutputFormat* f = ff::avformat.av_guess_format(nullptr, task.Destination.c_str(), nullptr))
            task.Output.FileFormat = f->name;
    task.Output.FileName = output.PartFile;
    return output;
}

bool AddBatchTask(TFFmpegVCL& converter, const TBatchJob& batchJob, TBatchStart& run, std::set<std::string>& handedOut,
                  const TFixedOutput* fixed) {
    TJob job = batchJob.Job;
    TlvFilesRecord& record = job.Record;
    auto refuse = [&](const std::string& message) {
        run.Refused.push_back({batchJob.Row, record.SourceFile, message});
    };
    // A job file may name a folder this machine has not made yet.
    if (!ForceDirectories(job.OutputFolder)) {
        refuse("Cannot create the output folder " + job.OutputFolder + ".");
        return false;
    }
    // A watermark image that cannot be read is said now, by name, not left out of every frame.
    auto images = std::make_unique<TWatermarkImageCache>();
    if (!record.WatermarkImage.empty()) {
        try {
            images->Get(record.WatermarkImage);
        } catch (const std::exception& e) {
            refuse(e.what());
            return false;
        }
    }
    // The task's own open is the only one: its probe gives the facts the options need.
    const TInputOptions opened = JobInputOptions(record);
    const int task = converter.AddTask(record.SourceFile, &opened);
    if (task < 0) {
        refuse(converter.LastError());
        return false;
    }
    TAVProbe& probe = *converter.InputProbe(task, 0);
    // Reading from past the end would "finish" with a file holding nothing.
    const int64_t length = probe.Duration();
    if (record.TrimStart > 0 && length > 0 && record.TrimStart >= length) {
        refuse("The trim start " + FormatPTS(record.TrimStart) + " is past the end of the file (" + FormatPTS(length) +
               ").");
        converter.RemoveTask(task);
        return false;
    }
    if (job.PlaceTextByPercent || job.PlaceImageByPercent) PlaceWatermarks(record, probe, job);
    TJobTaskOptions t = PrepareJobTask(job, probe, handedOut);
    // A size limit that cannot be kept is said now: a file above it is of no use to the user.
    if (const std::string limit = SizeLimitRefusal(record, job.Profile, t.Output, TProbeVideoInfo(probe));
        !limit.empty()) {
        refuse(limit);
        converter.RemoveTask(task);
        return false;
    }
    if (fixed) t.Destination = fixed->Destination;
    handedOut.insert(t.Destination);
    TTaskOutput output = WriteThroughPartFile(t, probe.GetFileName(), "." + job.Profile.FileExt);
    if (fixed) output.PartFile = t.Output.FileName = fixed->PartFile;
    if (!converter.SetOutputFile(task, output.PartFile, &t.Output)) {
        refuse(ShownAsDestination(converter.LastError(), output.PartFile, t.Destination));
        converter.RemoveTask(task);
        return false;
    }
    // What the task will read: the kept part, else the rest of the file from the start.
    const int64_t rest = length > 0 ? std::max<int64_t>(0, length - std::max<int64_t>(0, record.TrimStart)) : 0;
    const int64_t taskLength =
        record.TrimLength > 0 ? std::min(record.TrimLength, rest > 0 ? rest : record.TrimLength) : rest;
    run.TaskSizes.push_back(EstimateOutputBytes(t.Output, StreamsOf(probe), taskLength));
    // The probe goes with the files below.
    run.TaskCores.push_back(EncoderCores(t.Output, probe.VideoStreamCount() > 0));
    // Checked; the files open again when the task's turn comes, with what the builder
    // added to the input (an audio-only profile leaves the video unread).
    converter.DeferTask(task, &t.Input);
    run.TaskRows.push_back(batchJob.Row);
    run.TaskLengths.push_back(taskLength);
    run.Destinations.push_back(t.Destination);
    run.TaskOutputs.push_back(std::move(output));
    run.TaskEffects.push_back(JobEffectsOf(record));
    run.TaskRecords.push_back(std::move(record));
    run.TaskImages.push_back(std::move(images));
    run.TaskJobs.push_back(batchJob.Job);
    return true;
}

void PrepareBatch(TFFmpegVCL& converter, const std::vector<TBatchJob>& jobs, TBatchStart& run, int priority,
                  const TFreeSpaceFunction& freeSpace, const TWorkerRunOptions* planners) {
    run = TBatchStart{};
    ApplyPriority(converter, priority);
    if (jobs.empty()) {
        CurrentPrompts().Show("Warning", "Please select a file by clicking the check box!", PromptButtons::OK,
                              PromptIcon::Warning);
        return;
    }
    converter.ClearTasks();
    if (planners) {
        PlanInWorkers(*planners, jobs, run);
    } else {
        std::set<std::string> handedOut;
        for (const TBatchJob& batchJob : jobs) AddBatchTask(converter, batchJob, run, handedOut);
    }
    std::set<std::string> folders;
    for (const std::string& d : run.Destinations) folders.insert(ExtractFilePath(d));
    for (const std::string& folder : folders)
        for (const std::string& orphan : RemoveOrphanedPartFiles(folder))
            FFLogger().LogF(nullptr, llInfo, "Removed %s, left by a run that was ended outright", orphan.c_str());
    // A full disk would otherwise show only when a job fails, minutes into the run.
    const std::string question = FreeSpaceQuestion(run.Destinations, run.TaskSizes, freeSpace);
    if (!question.empty() &&
        CurrentPrompts().Show("Warning", question, PromptButtons::YesNo, PromptIcon::Warning) != PromptResult::Yes) {
        converter.ClearTasks();
        TBatchStart declined;
        declined.Refused = std::move(run.Refused);
        run = std::move(declined);
    }
}

void StartBatch(TFFmpegVCL& converter, const std::vector<TBatchJob>& jobs, TBatchStart& run, int priority,
                const TFreeSpaceFunction& freeSpace) {
    PrepareBatch(converter, jobs, run, priority, freeSpace);
    if (converter.TaskCount() > 0) {
        converter.StartTask(1);
        run.Started = true;
    }
}

void DrawBatchHook(const TBatchStart& run, THookInfo& AHookInfo) {
    const int task = AHookInfo.TaskIndex;
    if (task < 0 || task >= static_cast<int>(run.TaskEffects.size())) {
        AHookInfo.Update = false;
        AHookInfo.StopHook = true;
        return;
    }
    ConversionCustomHook(AHookInfo, run.TaskEffects[task], run.TaskImages[task].get());
}

}  // namespace vexlo
