#include "batch/WorkerPlan.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "batch/PartFile.h"
#include "media/FFmpegLogger.h"

namespace vexlo {
namespace {

// What the reader thread of one planning worker hands over.
struct TPlanMessages {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::deque<std::pair<TWorkerMessage, std::string>> Queue;
    bool Ended = false;
    TTerminateInfo End;
};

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

void PlanInWorkers(const TWorkerRunOptions& options, const std::vector<TBatchJob>& jobs, TBatchStart& run) {
    std::vector<std::string> taken;
    size_t next = 0;
    while (next < jobs.size()) {
        TPlanRequest request;
        for (size_t i = next; i < jobs.size(); ++i) {
            request.Jobs.push_back(jobs[i].Job);
            request.Rows.push_back(jobs[i].Row);
        }
        request.Taken = taken;
        auto messages = std::make_shared<TPlanMessages>();
        TWorkerEvents events;
        events.Plan = [messages](TWorkerMessage type, const std::string& payload) {
            std::lock_guard<std::mutex> lock(messages->Lock);
            messages->Queue.emplace_back(type, payload);
            messages->Arrived.notify_one();
        };
        events.Log = [](TLogLevel level, const std::string& line) { FFLogger().Log(nullptr, level, line); };
        events.End = [messages](const TTerminateInfo& end) {
            std::lock_guard<std::mutex> lock(messages->Lock);
            messages->Ended = true;
            messages->End = end;
            messages->Arrived.notify_one();
        };
        std::string error;
        auto worker = TWorkerProcess::Start(options.Program, TWorkerMessage::Plan, EncodePlanRequest(request),
                                            std::move(events), options.StallUs, error);
        auto refuse = [&](size_t job, const std::string& message) {
            run.Refused.push_back({jobs[job].Row, jobs[job].Job.Record.SourceFile, message});
        };
        if (!worker) {
            for (; next < jobs.size(); ++next) refuse(next, error);
            return;
        }
        for (;;) {
            std::unique_lock<std::mutex> lock(messages->Lock);
            messages->Arrived.wait(lock, [&] { return !messages->Queue.empty() || messages->Ended; });
            if (messages->Queue.empty()) break;
            auto [type, payload] = std::move(messages->Queue.front());
            messages->Queue.pop_front();
            lock.unlock();
            TPlannedTask task;
            int row = 0;
            std::string message;
            if (next >= jobs.size()) continue;
            if (type == TWorkerMessage::Planned && DecodePlannedTask(payload, task)) {
                AddPlannedTask(task, jobs[next].Job, run);
                taken.push_back(task.Destination);
                ++next;
            } else if (type == TWorkerMessage::Refused && DecodeRefusal(payload, row, message)) {
                refuse(next++, message);
            }
        }
        // The job it had open when it ended early is the one that ended it.
        if (next < jobs.size())
            refuse(next++, messages->End.ErrorMessage.empty() ? "The job got no task." : messages->End.ErrorMessage);
    }
}

}  // namespace vexlo
