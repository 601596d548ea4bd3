#include "cli/WorkerCommand.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <mutex>

#include "batch/BatchStart.h"
#include "cli/Libraries.h"
#include "engine/FFmpegVCL.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/StopSignals.h"
#include "worker/PreviewPicture.h"
#include "worker/WorkerProtocol.h"

namespace vexlo::cli {
namespace {

constexpr int kBatchFd = 3;

// Messages out, from the converter's threads and this one, each written whole.
class TBatchLink {
public:
    void Send(TWorkerMessage type, const std::string& payload) {
        std::lock_guard<std::mutex> lock(lock_);
        WriteWorkerMessage(kBatchFd, type, payload);
    }

private:
    std::mutex lock_;
};

// The batch shows our log lines in its own log, for as long as this lives.
class TLogToBatch {
public:
    explicit TLogToBatch(TBatchLink& link) {
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetOnLog([&link](const void*, uint32_t, TLogLevel level, const std::string& line) {
            link.Send(TWorkerMessage::Log, EncodeLogLine(level, line));
        });
    }
    ~TLogToBatch() { FFLogger().SetOnLog(nullptr); }
    TLogToBatch(const TLogToBatch&) = delete;
    TLogToBatch& operator=(const TLogToBatch&) = delete;
};

int Fail(TBatchLink& link, const std::string& message) {
    TTerminateInfo end;
    end.Failed = true;
    end.ErrorMessage = message;
    link.Send(TWorkerMessage::End, EncodeEnd(end));
    return 0;
}

// Opens each job's source in turn and says what its task would be, converting nothing.
int PlanJobs(TBatchLink& link, const std::string& payload) {
    TPlanRequest request;
    std::string error;
    if (!DecodePlanRequest(payload, request, error)) return Fail(link, error);
    TFFmpegVCL converter;
    std::set<std::string> handedOut(request.Taken.begin(), request.Taken.end());
    for (size_t i = 0; i < request.Jobs.size(); ++i) {
        TBatchStart run;
        const int row = request.Rows[i];
        if (!AddBatchTask(converter, TBatchJob{row, request.Jobs[i]}, run, handedOut)) {
            link.Send(TWorkerMessage::Refused,
                      EncodeRefusal(row, run.Refused.empty() ? "The job got no task." : run.Refused[0].Message));
            continue;
        }
        link.Send(TWorkerMessage::Planned,
                  EncodePlannedTask({row, run.Destinations[0], run.TaskOutputs[0].SourceFile, run.TaskOutputs[0].Suffix,
                                     run.TaskLengths[0], run.TaskSizes[0], run.TaskCores[0]}));
        converter.ClearTasks();
    }
    TTerminateInfo end;
    end.Finished = true;
    link.Send(TWorkerMessage::End, EncodeEnd(end));
    return 0;
}

}  // namespace

int RunWorkerCommand(const std::vector<std::string>& words) {
    // The batch that started us may be killed outright (a logout); its worker must not go on
    // writing a file nobody will name.
    long parent = 0;
    if (words.size() == 2 && words[0] == "--parent") parent = std::strtol(words[1].c_str(), nullptr, 10);
    if (parent <= 0) {
        std::fprintf(stderr, "vexlo-cli worker: started by a batch only (--parent PID, the task on fd 3)\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return 1;
    TBatchLink link;
    TLogToBatch log(link);
    // Before the task comes: a worker started ahead of its turn is ready when it does.
    const bool loaded = LoadConverterLibraries();
    TWorkerMessageReader reader(kBatchFd);
    TWorkerMessage type{};
    std::string payload, error;
    TWorkerTask task;
    // Plans, each ended by its End, and then the task, if the batch has one for us.
    for (;;) {
        if (!reader.Next(type, payload)) return 1;
        if (type != TWorkerMessage::Plan && type != TWorkerMessage::Task) return 1;
        if (!loaded) return Fail(link, TFFmpegLoader::Instance().LastError());
        if (type == TWorkerMessage::Task) break;
        PlanJobs(link, payload);
        // What the sources' opening took goes back before a conversion needs its own.
        ::malloc_trim(0);
    }
    if (!DecodeWorkerTask(payload, task, error)) return Fail(link, error);

    TFFmpegVCL converter;
    converter.SetTriggerEventInMainThread(false);
    converter.SetProgressInterval(task.ProgressIntervalMs);
    const bool pictures = task.PreviewWidth > 0 && task.PreviewHeight > 0;
    converter.SetPreviewBitmap(pictures);
    ApplyPriority(converter, task.Priority);

    TBatchStart run;
    std::set<std::string> handedOut;
    const TFixedOutput fixed{task.Destination, task.PartFile};
    if (!AddBatchTask(converter, TBatchJob{0, task.Job}, run, handedOut, &fixed))
        return Fail(link, run.Refused.empty() ? "The job got no task." : run.Refused[0].Message);

    std::atomic<bool> done{false};
    // Wakes the loop below at the end, so that the next job's worker starts at once.
    const int ended = ::eventfd(0, EFD_CLOEXEC);
    std::mutex endLock;
    TTerminateInfo end;
    std::atomic<bool> wholeWanted{false};
    converter.SetOnProgress(
        [&](TCustomFFmpegVCL*, PProgressInfo info) { link.Send(TWorkerMessage::Progress, EncodeProgress(*info)); });
    converter.SetOnCustomHook([&run](TCustomFFmpegVCL*, PHookInfo info) { DrawBatchHook(run, *info); });
    if (pictures)
        converter.SetOnPreviewBitmap([&](TCustomFFmpegVCL*, const TPreviewInfo& info) {
            if (!info.Bitmap) return;
            if (wholeWanted.exchange(false)) {
                link.Send(TWorkerMessage::WholePicture, EncodePicture(*info.Bitmap));
                return;
            }
            // The engine hands over ten a second, all the window shows.
            link.Send(TWorkerMessage::Preview,
                      EncodePicture(ShrinkToFit(*info.Bitmap, task.PreviewWidth, task.PreviewHeight)));
        });
    converter.SetOnTerminate([&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
        if (info.TaskIndex >= 0) {
            std::lock_guard<std::mutex> lock(endLock);
            end = info;
            return;
        }
        done = true;
        const uint64_t one = 1;
        if (ended >= 0) [[maybe_unused]]
            auto n = ::write(ended, &one, sizeof one);
    });

    // A logout signals the whole session: the job stops as Stop stops it and its file is
    // completed for the batch to name.
    TStopSignals signals;
    converter.StartTask(1);
    bool stopped = false, linked = true;
    while (!done) {
        pollfd fds[3] = {{linked ? kBatchFd : -1, POLLIN, 0}, {signals.WakeFd(), POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 3, 100) <= 0) continue;
        bool stop = (fds[1].revents & POLLIN) != 0;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!reader.Next(type, payload))
                stop = true, linked = false;  // the batch has gone
            else if (type == TWorkerMessage::Pause)
                converter.PauseTasks();
            else if (type == TWorkerMessage::Resume)
                converter.ResumeTasks();
            else if (type == TWorkerMessage::Stop)
                stop = true;
            else if (type == TWorkerMessage::FullPicture)
                wholeWanted = true;
        }
        if (stop && !stopped) {
            stopped = true;
            converter.StopTasks(true);
        }
    }
    converter.SetOnPreviewBitmap(nullptr);
    converter.SetOnProgress(nullptr);
    converter.SetOnTerminate(nullptr);
    if (ended >= 0) ::close(ended);
    std::lock_guard<std::mutex> lock(endLock);
    end.TaskIndex = 0;
    link.Send(TWorkerMessage::End, EncodeEnd(end));
    return 0;
}

}  // namespace vexlo::cli
