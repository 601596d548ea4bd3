/*
 * Has worker processes plan a batch's jobs and collects each planned task or refusal into run, in
 * job order. Each round asks one worker for every job from next onward. Its Plan and End messages
 * are posted to the main thread, where the Plan handler consumes jobs[next] and advances next, and
 * PumpUntil waits for End.
 */
#include "batch/WorkerPlan.h"

#include "batch/PartFile.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"

namespace vexlo {
namespace {

// Appends one entry to each of run's per-task vectors, so index k in all of them describes the
// same task; the image slot starts null.
void AddPlannedTask(const TPlannedTask& t, const TJob& job, TBatchStart& run) {
    run.TaskRows.push_back(t.Row);
    run.TaskLengths.push_back(t.Length);
    run.TaskSizes.push_back(t.Size);
    run.Destinations.push_back(t.Destination);
    run.TaskOutputs.push_back({PartFileName(t.Destination), t.SourceFile, t.Suffix});
    run.TaskEffects.push_back(JobEffectsOf(job.Record));
    run.TaskRecords.push_back(job.Record);
    run.TaskImages.push_back(nullptr);
    run.TaskJobs.push_back(job);
    run.TaskCores.push_back(t.Cores);
}

}  // namespace

// Every round advances next by at least one, through messages or the refusal after the end, so the
// loop ends. Example: five jobs, a worker plans 0 and 1 and then dies; job 2 is refused and a new
// worker gets jobs 3 and 4.
void PlanInWorkers(const TWorkerRunOptions& options, const std::vector<TBatchJob>& jobs, TBatchStart& run) {
    std::vector<std::string> taken;
    size_t next = 0;
    while (next < jobs.size()) {
        TPlanRequest request;
        for (size_t i = next; i < jobs.size(); ++i) {
            request.Jobs.push_back(jobs[i].Job);
            request.Rows.push_back(jobs[i].Row);
        }
        // Carries every destination planned so far in this call, including those from earlier
        // workers.
        request.Taken = taken;
        // The worker's messages are handled here, on the main thread, in the order they came;
        // its end comes last.
        bool ended = false;
        std::string endError;
        auto refuse = [&](size_t job, const std::string& message) {
            run.Refused.push_back({jobs[job].Row, jobs[job].Job.Record.SourceFile, message});
        };
        TWorkerEvents events;
        events.Plan = [&](TWorkerMessage type, const std::string& payload) {
            MainThread::Instance().Post([&, type, payload] {
                TPlannedTask task;
                int row = 0;
                std::string message;
                if (next >= jobs.size()) return;
                if (type == TWorkerMessage::Planned && DecodePlannedTask(payload, task)) {
                    AddPlannedTask(task, jobs[next].Job, run);
                    taken.push_back(task.Destination);
                    ++next;
                } else if (type == TWorkerMessage::Refused && DecodeRefusal(payload, row, message)) {
                    refuse(next++, message);
                }
            });
        };
        events.Log = [](TLogLevel level, const std::string& line) { FFLogger().Log(nullptr, level, line); };
        events.End = [&](const TTerminateInfo& end) {
            MainThread::Instance().Post([&, end] {
                ended = true;
                endError = end.ErrorMessage;
            });
        };
        std::string error;
        // When no worker can be had, every remaining job is refused with TakeWorker's error and
        // planning stops.
        auto worker = TakeWorker(options, TWorkerMessage::Plan, EncodePlanRequest(request), std::move(events), error);
        if (!worker) {
            for (; next < jobs.size(); ++next) refuse(next, error);
            return;
        }
        MainThread::Instance().PumpUntil([&] { return ended; });
        // With its libraries loaded and the sources read once, it converts the first task.
        if (options.Spares && worker->Idle()) options.Spares->Return(std::move(worker));
        // The job it had open when it ended early is the one that ended it.
        if (next < jobs.size()) refuse(next++, endError.empty() ? "The job got no task." : endError);
    }
}

}  // namespace vexlo
