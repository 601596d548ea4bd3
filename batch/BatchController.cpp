#include "batch/BatchController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "batch/FreeSpace.h"
#include "batch/PartFile.h"
#include "batch/StoppedText.h"
#include "edit/EffectHooks.h"
#include "engine/PassLogs.h"
#include "platform/Paths.h"
#include "platform/MainThread.h"
#include "platform/Shell.h"

namespace vexlo {
namespace {

std::string FailedText(const std::string& reason) { return reason.empty() ? "Failed" : "Failed: " + reason; }

}  // namespace

TBatchController::TBatchController(TFFmpegVCL& converter, TBatchView& view)
    : converter_(converter), view_(view), self_(std::make_shared<TBatchController*>(this)) {
    converter_.SetOnProgress([this](TCustomFFmpegVCL*, PProgressInfo info) { Progress(*info); });
    converter_.SetOnPreviewBitmap(
        [this](TCustomFFmpegVCL*, const TPreviewInfo& info) { CopyPreviewBitmap(info, view_.PreviewTarget()); });
    converter_.SetOnCustomHook([this](TCustomFFmpegVCL*, PHookInfo info) { CustomHook(*info); });
    // Terminations come on a delivery thread of their own; everything they do touches the
    // windows, so the work is handed to the GUI thread and the delivery returns at once.
    std::weak_ptr<TBatchController*> weak = self_;
    converter_.SetOnTerminate([weak](TCustomFFmpegVCL*, const TTerminateInfo& info) {
        MainThread::Instance().Post([weak, info] {
            if (auto self = weak.lock()) (*self)->Terminate(info);
        });
    });
}

TBatchController::~TBatchController() {
    converter_.SetOnProgress(nullptr);
    converter_.SetOnPreviewBitmap(nullptr);
    converter_.SetOnCustomHook(nullptr);
    converter_.SetOnTerminate(nullptr);
    self_.reset();
}

bool TBatchController::Start() {
    if (running_) return false;
    endPending_ = false;
    const std::vector<TBatchJob> jobs = view_.CheckedJobs();
    // Rows of this run show nothing of an earlier one.
    for (const TBatchJob& job : jobs) {
        view_.SetRowProgress(job.Row, "");
        view_.SetRowWritten(job.Row, "");
    }
    converter_.SetPreviewBitmap(view_.PreviewTarget() != nullptr);
    timer_.Start();
    summary_ = TBatchSummary{};
    pictureTask_ = -1;
    ended_ = 0;
    lastFinished_ = false;
    if (workerOptions_)
        StartWorkers(jobs);
    else
        StartBatch(converter_, jobs, run_, view_.ThreadPriority());
    summary_.Failed = static_cast<int>(run_.Refused.size());
    for (const TBatchRefusal& r : run_.Refused) {
        view_.SetRowProgress(r.Row, FailedText(r.Message));
        view_.JobRefused(r);
    }
    positions_.assign(run_.TaskRows.size(), -1);
    written_.assign(run_.TaskRows.size(), -1);
    totals_.assign(run_.TaskRows.size(), -1);
    done_.assign(run_.TaskRows.size(), 0);
    running_ = run_.Started;
    return running_;
}

void TBatchController::UseWorkers(TWorkerRunOptions options) {
    if (!options.Spares) options.Spares = std::make_shared<TWorkerSpares>(options.Program);
    workerOptions_ = std::move(options);
}

void TBatchController::StartWorkers(const std::vector<TBatchJob>& jobs) {
    // Workers open the sources to plan names, lengths and sizes, and other workers convert:
    // this process never reads a source.
    const int priority = view_.ThreadPriority();
    PrepareBatch(converter_, jobs, run_, priority, FreeSpaceOf, &*workerOptions_);
    if (run_.TaskRows.empty()) {
        workerOptions_->Spares->Keep(0);
        return;
    }
    std::vector<TWorkerTask> tasks;
    const bool pictures = view_.PreviewTarget() != nullptr;
    for (size_t i = 0; i < run_.TaskRows.size(); ++i)
        tasks.push_back({run_.TaskJobs[i], run_.Destinations[i], run_.TaskOutputs[i].PartFile, priority,
                         pictures ? view_.PreviewWidth() : 0, pictures ? view_.PreviewHeight() : 0,
                         converter_.ProgressInterval()});
    workers_ = std::make_unique<TWorkerRun>(*workerOptions_);
    workers_->OnProgress = [this](const TProgressInfo& info) { Progress(info); };
    workers_->OnPicture = [this](int task, TBitmap& picture, bool whole) {
        if (task != PictureTask()) return;
        CopyPreviewBitmap(picture, view_.PreviewTarget());
        wholePicture_ = wholePicture_ || whole;
    };
    workers_->OnTerminate = [this](const TTerminateInfo& info) { Terminate(info); };
    workers_->Start(std::move(tasks), run_.TaskCores);
    run_.Started = true;
}

bool TBatchController::FetchFullPicture(std::chrono::milliseconds wait) {
    // The engine in this process hands over whole pictures anyway.
    if (!workers_) return true;
    // A paused worker makes no picture.
    if (timer_.Paused()) return false;
    const int task = PictureTask();
    if (task < 0) return false;
    wholePicture_ = false;
    workers_->RequestFullPicture(task);
    return MainThread::Instance().PumpUntil([this] { return wholePicture_; }, wait);
}

std::vector<int> TBatchController::RunningTasks() const {
    if (workers_) return workers_->RunningTasks();
    // In this process the tasks run one after another.
    if (static_cast<size_t>(ended_) < positions_.size()) return {ended_};
    return {};
}

int TBatchController::PictureTask() const {
    const std::vector<int> running = RunningTasks();
    for (int t : running)
        if (t == pictureTask_) return t;
    return running.empty() ? -1 : running.front();
}

void TBatchController::Stop() {
    if (stopping_) return;
    stopping_ = true;
    if (workers_)
        workers_->Stop(true);
    else
        converter_.StopTasks(true);
    stopping_ = false;
    if (endPending_) EndRun();
}

void TBatchController::Pause() {
    if (workers_)
        workers_->Pause();
    else
        converter_.PauseTasks();
    timer_.Pause();
}

void TBatchController::Resume() {
    if (workers_)
        workers_->Resume();
    else
        converter_.ResumeTasks();
    timer_.Resume();
}

void TBatchController::Progress(const TProgressInfo& AProgressInfo) {
    const int row = TaskRow(run_.TaskRows, AProgressInfo.TaskIndex);
    if (row < 0) return;
    if (const size_t task = static_cast<size_t>(AProgressInfo.TaskIndex); task < positions_.size()) {
        positions_[task] = std::max(positions_[task], AProgressInfo.CurrentDuration);
        written_[task] = std::max(written_[task], AProgressInfo.WrittenDuration);
        totals_[task] = AProgressInfo.TotalDuration;
        done_[task] = std::max<int64_t>(0, AProgressInfo.CurrentDuration);
    }
    // The engine's total is the whole source; a trimmed job reads only its kept part.
    const TProgressTexts texts =
        MakeProgressTexts(AProgressInfo, static_cast<int>(run_.TaskRows.size()), view_.RowCaption(row),
                          run_.TaskLengths[static_cast<size_t>(AProgressInfo.TaskIndex)]);
    view_.SetRowProgress(row, texts.RowProgress);
    view_.ShowProgress(texts);
    view_.ShowBatchFigures(MakeBatchFigures(run_.TaskLengths, done_, timer_.ElapsedUs()));
}

void TBatchController::Terminate(const TTerminateInfo& ATerminateInfo) {
    if (ATerminateInfo.TaskIndex < 0) {
        // The component is still inside StopTasks when the run ends by a stop; clearing its
        // tasks there would free the task it is stopping.
        if (stopping_)
            endPending_ = true;
        else
            EndRun();
        return;
    }
    const int row = TaskRow(run_.TaskRows, ATerminateInfo.TaskIndex);
    if (row < 0) return;
    const size_t task = static_cast<size_t>(ATerminateInfo.TaskIndex);
    ++ended_;
    if (task < done_.size()) done_[task] = run_.TaskLengths[task];
    TJobEnd end{ATerminateInfo, "", "", row};
    SettleOutput(end);
    if (end.Info.Failed) {
        ++summary_.Failed;
        end.RowText = FailedText(end.Info.ErrorMessage);
        view_.SetRowProgress(row, end.RowText);
        view_.TaskEnded(end);
        // A full disk would fail every following job the same way, each after its own wait.
        if (IsNoSpaceError(end.Info.ErrorMessage) && running_ && ended_ < static_cast<int>(run_.TaskRows.size())) {
            summary_.StopReason = "no space left in " + ExtractFilePath(run_.Destinations[task]);
            Stop();
        }
        AfterLastEnd();
        return;
    }
    if (!end.Info.Finished) {
        // Stopped by the user, unless the run stopped itself for a reason of its own.
        if (summary_.StopReason.empty()) summary_.Stopped = true;
        // A task stopped before its turn wrote nothing and says nothing.
        const int64_t position = task < positions_.size() ? positions_[task] : -1;
        if (!end.Written.empty()) {
            int64_t length = task < totals_.size() ? totals_[task] : -1;
            if (task < run_.TaskLengths.size() && run_.TaskLengths[task] > 0) length = run_.TaskLengths[task];
            // Where the kept file ends, which a job of two passes does not report as its progress.
            const int64_t kept = task < written_.size() ? written_[task] : -1;
            end.RowText = StoppedText(std::max<int64_t>(0, kept), length);
            summary_.StoppedAt = end.RowText;
            view_.SetRowProgress(row, end.RowText);
        } else if (position >= 0) {
            // Begun but nothing kept (the first of two passes writes no file): no place to name.
            end.RowText = "Stopped";
            view_.SetRowProgress(row, end.RowText);
        }
        if (!end.Written.empty()) view_.SetRowWritten(row, end.Written);
        view_.TaskEnded(end);
        AfterLastEnd();
        return;
    }
    ++summary_.Finished;
    end.RowText = FinishedRowText(end.Info.Warning);
    if (!end.Info.Warning.empty()) summary_.Warnings.push_back(view_.RowCaption(row) + ": " + end.Info.Warning);
    view_.SetRowProgress(row, end.RowText);
    view_.SetRowWritten(row, end.Written);
    view_.TaskEnded(end);
    view_.SetProgressBar(100);
    // Rows left out at Start never get a task, so the run's own task count, not the checked
    // rows, tells which one is last.
    lastFinished_ = lastFinished_ || ATerminateInfo.TaskIndex + 1 == static_cast<int>(run_.TaskRows.size());
    AfterLastEnd();
}

void TBatchController::AfterLastEnd() {
    // Jobs side by side may end in any order: the actions wait for the last end of the run,
    // and need its last task finished.
    if (!lastFinished_ || ended_ < static_cast<int>(run_.TaskRows.size())) return;
    lastFinished_ = false;
    if (view_.OpenFolderAfterBatch()) view_.OpenOutputFolder();
    if (view_.ShutDownAfterBatch()) CurrentShell().PowerOff();
}

void TBatchController::SettleOutput(TJobEnd& end) {
    const size_t task = static_cast<size_t>(end.Info.TaskIndex);
    if (task >= run_.TaskOutputs.size()) return;
    const TTaskOutput& output = run_.TaskOutputs[task];
    std::string& planned = run_.Destinations[task];
    end.Info.ErrorMessage = ShownAsDestination(end.Info.ErrorMessage, output.PartFile, planned);
    struct stat st {};
    const bool hasFile = ::lstat(output.PartFile.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (end.Info.Failed) {
        // The engine removes what it had begun; whatever is left of it (a worker that died,
        // with a two-pass job's statistics) is not a file to keep.
        if (hasFile) ::unlink(output.PartFile.c_str());
        for (const std::string& name : PassLogFiles(PassLogName(output.PartFile, 0))) ::unlink(name.c_str());
        return;
    }
    // A task stopped before it wrote anything has nothing to name.
    if (!end.Info.Finished && !hasFile) return;
    std::string error;
    const std::string name = GiveFinalName(output.PartFile, planned, output.SourceFile, output.Suffix, error);
    if (name.empty()) {
        if (hasFile) ::unlink(output.PartFile.c_str());
        end.Info.Failed = true;
        end.Info.Finished = false;
        end.Info.ErrorMessage = planned + ": " + error;
        return;
    }
    planned = name;
    end.Written = name;
}

void TBatchController::CustomHook(THookInfo& AHookInfo) { DrawBatchHook(run_, AHookInfo); }

void TBatchController::EndRun() {
    endPending_ = false;
    if (!running_) return;
    running_ = false;
    workers_.reset();
    converter_.ClearTasks();
    summary_.ElapsedUs = timer_.ElapsedUs();
    view_.RunEnded(summary_);
}

}  // namespace vexlo
