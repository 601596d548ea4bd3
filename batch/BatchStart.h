#pragma once
// What the Start command does with the checked jobs of the list: one converter task per job,
// its options built from the current profile and the job's edits, then the run with one
// task at a time. Shared by the desktop program and vexlo-cli; no window involved.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/FreeSpace.h"
#include "edit/JobRecord.h"
#include "edit/JobEffects.h"
#include "edit/WatermarkImageCache.h"
#include "job/Job.h"
#include "engine/ConvertOptions.h"
#include "engine/FFmpegEvents.h"
#include "profiles/OptionBuilder.h"
#include "worker/WorkerRun.h"

namespace vexlo {

class TFFmpegVCL;
class TCustomAVProbe;

// One checked row: its index in the list and its job.
struct TBatchJob {
    int Row = 0;
    TJob Job;
};

// The options of one job's task, as Start hands them to the converter.
struct TJobTaskOptions {
    TInputOptions Input;
    TOutputOptions Output;
    std::string Destination;
};

// A job that got no task, with the engine's text.
struct TBatchRefusal {
    int Row = 0;
    std::string SourceFile;
    std::string Message;
};

// Where a task writes until its end, and what its final name is made of then.
struct TTaskOutput {
    std::string PartFile;    // the hidden file the task writes
    std::string SourceFile;  // the source its name comes from
    std::string Suffix;      // "." and the profile's extension
};

struct TBatchStart {
    std::vector<int> TaskRows;  // list row of each task
    // Output file of each task: the name planned at Start, and once the task has given its
    // file a name, the name it got (another when the planned one was taken meanwhile).
    std::vector<std::string> Destinations;
    std::vector<TTaskOutput> TaskOutputs;     // part file of each task
    std::vector<int64_t> TaskLengths;         // µs of source each task reads, 0 unknown
    std::vector<int64_t> TaskSizes;           // bytes each task is expected to write
    std::vector<TlvFilesRecord> TaskRecords;  // record of each task, watermarks placed
    std::vector<TJobEffects> TaskEffects;     // what the hook draws for each task
    // Each task's watermark image, read once per run.
    std::vector<std::unique_ptr<TWatermarkImageCache>> TaskImages;
    std::vector<TJob> TaskJobs;          // each task's job as it came in, for a worker process
    std::vector<int> TaskCores;          // the cores each task's encoders keep busy (EncoderCores)
    std::vector<TBatchRefusal> Refused;  // jobs left out, in list order
    bool Started = false;                // StartTask was called
};

// The probe's video facts for the option builder.
class TProbeVideoInfo final : public ISourceVideoInfo {
public:
    explicit TProbeVideoInfo(TCustomAVProbe& probe);
    int VideoStreamCount() const override { return streams_; }
    int VideoWidth() const override { return width_; }
    int VideoHeight() const override { return height_; }
    int64_t VideoBitRate() const override { return bitRate_; }
    double VideoPixelAspect() const override { return pixelAspect_; }
    double VideoFrameRate() const override { return frameRate_; }
    int64_t Duration() const override { return duration_; }

private:
    int streams_ = 0, width_ = 0, height_ = 0;
    int64_t bitRate_ = 0, duration_ = 0;
    double pixelAspect_ = 1.0, frameRate_ = 0;
};

// The file Start writes for a source with the current profile and output folder: a name
// neither on disk nor in handedOut.
std::string StartDestination(const std::string& sourceFile, const std::set<std::string>& handedOut);

// What Start would write for each row of the list now, in list order: a checked row takes
// its name, so a later row of the same base name gets the next one; an unchecked row shows
// the name it would get if checked, without taking it.
struct TPlannedSource {
    std::string SourceFile;
    bool Checked = true;
};
std::vector<std::string> PlannedDestinations(const std::vector<TPlannedSource>& sources);

// The input part of a job's options that needs nothing but its record: file and start.
TInputOptions JobInputOptions(const TlvFilesRecord& record);

// The options Start builds for one job whose source the probe has open: input file and
// start, the destination in the job's output folder (a name neither on disk nor in
// handedOut), the builder's profile options, the per-frame hook and the trimmed length.
TJobTaskOptions PrepareJobTask(const TJob& job, TCustomAVProbe& probe, const std::set<std::string>& handedOut);

// Points the task's output at a part file beside its destination, the muxer still chosen
// by the destination's extension when the profile names none.
TTaskOutput WriteThroughPartFile(TJobTaskOptions& task, const std::string& sourceFile, const std::string& suffix);

// Where a task's file goes when its batch has decided already: a worker process writes what
// the batch that started it planned.
struct TFixedOutput {
    std::string Destination;
    std::string PartFile;
};

// One job as Start makes it a task (below): appended to run, or to run.Refused with the
// reason; true when it got a task.
bool AddBatchTask(TFFmpegVCL& converter, const TBatchJob& batchJob, TBatchStart& run, std::set<std::string>& handedOut,
                  const TFixedOutput* fixed = nullptr);

// The converter's thread priority as the `priority` key has it (0 idle, 1 normal, 2 lower,
// 3 lowest); other values leave it.
void ApplyPriority(TFFmpegVCL& converter, int priority);

// StartBatch up to the run itself: the tasks made and closed again, nothing converting. With
// planners, worker processes open the sources and plan the tasks (PlanInWorkers), and the
// converter gets none.
void PrepareBatch(TFFmpegVCL& converter, const std::vector<TBatchJob>& jobs, TBatchStart& run, int priority = -1,
                  const TFreeSpaceFunction& freeSpace = FreeSpaceOf, const TWorkerRunOptions* planners = nullptr);

// The Start command: the thread priority given (0 idle, 1 normal, 2 lower, 3 lowest, others
// leave it), a warning and nothing else when
// there is no job, then ClearTasks, a task per job in order (a job whose source cannot be
// opened, whose output folder cannot be made, or whose task or output the converter refuses,
// is left out with the reason),
// the part files that runs killed outright left in the output folders are removed, a Yes/No
// question when the outputs' estimated sizes exceed their folders' free space (No: no task is
// left and nothing starts), and StartTask(1) when any task was made. Each task writes a part
// file (WriteThroughPartFile). Each source is opened once here, by its task, whose files are
// closed again until its turn. `run` is complete before the run starts, so the handlers may
// read it. The caller sets the converter's handlers first; its OnCustomHook draws each task's
// record (DrawBatchHook). Everything comes from the jobs: no setting is read.
void StartBatch(TFFmpegVCL& converter, const std::vector<TBatchJob>& jobs, TBatchStart& run, int priority = -1,
                const TFreeSpaceFunction& freeSpace = FreeSpaceOf);

// The conversion hook of a batch: draws the edits of the task's record on its frame; a
// task with nothing to draw lets go of the hook.
void DrawBatchHook(const TBatchStart& run, THookInfo& AHookInfo);

}  // namespace vexlo
