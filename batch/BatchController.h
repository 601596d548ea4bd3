#pragma once
// The batch run as the main window drives it: Start turns the checked rows into converter
// tasks, progress reaches the row and the progress window, and each termination is carried
// out on the GUI thread, where the last finished job may open the output folder and power
// the computer off. Windows are reached through TBatchView, so the run works without them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/BatchStart.h"
#include "batch/ProgressTexts.h"
#include "batch/TaskRows.h"
#include "engine/FFmpegVCL.h"
#include "worker/WorkerRun.h"

namespace vexlo {

// A task's end as the run has carried it out.
struct TJobEnd {
    TTerminateInfo Info;  // as the converter reported it; Failed too when its file got no name
    std::string RowText;  // the row's Progress column now: "100%", "Stopped at ...", "Failed: ..."
    std::string Written;  // the file left under its final name; empty: none
    int Row = -1;         // the task's row
};

// What the run touches in the windows.
class TBatchView {
public:
    virtual ~TBatchView() = default;
    // The checked rows in list order, each with its job. Any question the jobs need answered
    // is asked here, before Start builds anything.
    virtual std::vector<TBatchJob> CheckedJobs() = 0;
    // The converters' thread priority for the run (0 idle, 1 normal, 2 lower, 3 lowest);
    // anything else leaves it as it is.
    virtual int ThreadPriority() const { return -1; }
    virtual std::string RowCaption(int row) const = 0;
    // The row's Progress column.
    virtual void SetRowProgress(int row, const std::string& text) = 0;
    // The file the row's job wrote; empty when it has written none in this run.
    virtual void SetRowWritten(int row, const std::string& destination) = 0;
    // Labels and bar of the progress window.
    virtual void ShowProgress(const TProgressTexts& texts) = 0;
    // The whole batch's percentage, time left and speed.
    virtual void ShowBatchFigures(const TRunFigures& figures) = 0;
    virtual void SetProgressBar(int percent) = 0;
    // The progress window's after-batch boxes.
    virtual bool OpenFolderAfterBatch() const = 0;
    virtual bool ShutDownAfterBatch() const = 0;
    // As the main window's Open command.
    virtual void OpenOutputFolder() = 0;
    // The run has ended: buttons back on, progress window closed, the user told.
    virtual void RunEnded(const TBatchSummary& summary) = 0;
    // Where the picture of the encoder's output goes; null: none is made.
    virtual TBitmap* PreviewTarget() = 0;
    // The largest picture the view shows, for workers that send it one.
    virtual int PreviewWidth() const { return 640; }
    virtual int PreviewHeight() const { return 360; }
    // A checked row that got no task, with the engine's reason.
    virtual void JobRefused(const TBatchRefusal& refusal) = 0;
    // A task's end, after the row was marked.
    virtual void TaskEnded(const TJobEnd&) {}
};

class TBatchController {
public:
    // Binds the converter's progress, terminate, hook and preview handlers.
    TBatchController(TFFmpegVCL& converter, TBatchView& view);
    // Unbinds the handlers; terminations still on their way are dropped.
    ~TBatchController();
    TBatchController(const TBatchController&) = delete;
    TBatchController& operator=(const TBatchController&) = delete;

    // Builds a task for every checked row and starts the run. True when a run is under way
    // (the caller then shows the progress window); false when nothing was checked (the
    // warning was shown) or no row could be made a task.
    bool Start();
    // Stops the run and waits for it (Cancel, closing the progress window). The run-end
    // work that arrives meanwhile is done once the stop has returned.
    void Stop();
    // A pause does not count as working time in the batch's figures.
    void Pause();
    void Resume();
    // Where the batch's working time is read (tests put a clock of their own); before Start.
    void SetClock(TMicrosecondClock clock) { timer_ = TWorkTimer(std::move(clock)); }
    // From the next Start on, each task converts in a worker process of its own, as many at
    // once as options say, so that a fault in the media libraries fails one job and never
    // this program. Without it the tasks run one at a time in this process.
    void UseWorkers(TWorkerRunOptions options);
    // The tasks converting now, in task order.
    std::vector<int> RunningTasks() const;
    // Brings the picture task's next picture whole into PreviewTarget (workers send pictures
    // shrunk to the view), for a snapshot; false when none came within `wait`.
    bool FetchFullPicture(std::chrono::milliseconds wait);
    // The task whose pictures reach PreviewTarget: the first running one unless chosen.
    void ShowPicturesOf(int task) { pictureTask_ = task; }
    int PictureTask() const;

    const TTaskRows& TaskRows() const { return run_.TaskRows; }
    // What the last Start made of the jobs: each task's row, destination and record.
    const TBatchStart& Run() const { return run_; }
    void ClearTaskRows() { run_ = TBatchStart{}; }
    bool Running() const { return running_; }

    // The handlers, public so that tests can feed records directly.
    void Progress(const TProgressInfo& AProgressInfo);
    // On the GUI thread. A finished task's file, or a stopped task's completed one, takes
    // its final name here; a failed task's part file is removed.
    void Terminate(const TTerminateInfo& ATerminateInfo);
    // On a worker thread: the job's effects on its frame.
    void CustomHook(THookInfo& AHookInfo);

private:
    void EndRun();
    void StartWorkers(const std::vector<TBatchJob>& jobs);
    void AfterLastEnd();
    // Names the task's file, or removes it when the task failed; fills Written, or turns
    // the end into a failure when the file cannot be named.
    void SettleOutput(TJobEnd& end);
    TFFmpegVCL& converter_;
    TBatchView& view_;
    TBatchStart run_;
    bool running_ = false;
    bool stopping_ = false;    // inside Stop(): the component is still unwinding
    bool endPending_ = false;  // the run ended while stopping
    TBatchSummary summary_;
    TWorkTimer timer_;
    std::vector<int64_t> positions_;  // each task's last reported position, -1 none
    std::vector<int64_t> written_;    // where each task's file reached, -1 none
    std::vector<int64_t> totals_;     // and the length it reported
    std::vector<int64_t> done_;       // µs of each task converted, its whole length once ended
    int ended_ = 0;                   // tasks ended in this run
    bool lastFinished_ = false;       // the run's last task finished
    std::optional<TWorkerRunOptions> workerOptions_;
    std::unique_ptr<TWorkerRun> workers_;
    int pictureTask_ = -1;
    bool wholePicture_ = false;  // a whole picture has come since FetchFullPicture asked
    // Posted terminations hold a weak reference, so they are dropped once we are gone.
    std::shared_ptr<TBatchController*> self_;
};

}  // namespace vexlo
