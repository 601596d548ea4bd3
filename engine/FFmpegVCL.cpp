/*
 * Implements the converter component. AddTask and SetOutputFile build and open tasks while idle;
 * StartTask then hands them out through StartNext, which takes the next index and updates the
 * counters in one step under terminateLock_. In a threaded run, each task's DoTerminate starts the
 * next task, so up to MaxThreads run at once until remaining_ reaches zero. In the caller's
 * thread, StartTask's loop runs the tasks one after another. Progress, preview and hook events
 * copy the task's record into a shared one under that event's own lock before calling the handler;
 * terminate records go through deliveries_ when threaded.
 */
#include "engine/FFmpegVCL.h"

#include <stdexcept>

#include "engine/ConvertThread.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "engine/TaskOptions.h"
#include "platform/MainThread.h"

namespace vexlo {

namespace {

// A handler's exception must not end the worker that raised the event.
template <class F>
void Guarded(const void* sender, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        FFLogger().Log(sender, llError, e.what());
    } catch (...) {
        // Exceptions not derived from std::exception carry no text, so a fixed message is logged
        // instead.
        FFLogger().Log(sender, llError, "Unknown error in an event handler");
    }
}

}  // namespace

TCustomFFmpegVCL::TCustomFFmpegVCL() = default;

TCustomFFmpegVCL::~TCustomFFmpegVCL() { Shutdown(); }

void TCustomFFmpegVCL::Shutdown() {
    // exchange lets only the first call run, though both the derived and the base destructor call
    // Shutdown; setting closing_ first also makes every later Do* and delivery raise nothing.
    if (closing_.exchange(true)) return;
    // Stops with waiting, so no worker is still converting when the tasks are freed below.
    StopTasks(true);
    // Queued terminate deliveries now find closing_ set and call nothing, but are waited for so
    // none still runs while members are destroyed.
    deliveries_.WaitAll();
    tasks_.Extract().clear();
    // Nobody may still be inside a delivery when the records go away.
    { std::lock_guard<std::mutex> l(hookLock_); }
    { std::lock_guard<std::mutex> l(previewLock_); }
    { std::lock_guard<std::mutex> l(progressLock_); }
    { std::lock_guard<std::recursive_mutex> l(terminateLock_); }
}

// ---- properties ----

int TCustomFFmpegVCL::PreviewFlags() const {
    // Builds bit flags from the two switches, e.g. both on gives kPreviewWindow | kPreviewBitmap,
    // and a switch that is off adds no bit.
    return (preview_ ? kPreviewWindow : 0) | (previewBitmap_ ? kPreviewBitmap : 0);
}

void TCustomFFmpegVCL::SetPreview(bool Value) {
    preview_ = Value;
    // Pushed to every existing task, so the change reaches tasks already added, not only new ones.
    for (int i = 0; i < tasks_.Count(); ++i) tasks_.Get(i)->SetPreviewFlags(PreviewFlags());
}

void TCustomFFmpegVCL::SetPreviewBitmap(bool Value) {
    previewBitmap_ = Value;
    for (int i = 0; i < tasks_.Count(); ++i) tasks_.Get(i)->SetPreviewFlags(PreviewFlags());
}

void TCustomFFmpegVCL::SetOnCustomHook(TCustomHookEvent Handler) {
    // Only the swap is locked; a delivery that already copied the old handler still calls that
    // copy.
    std::lock_guard<std::mutex> lock(handlerLock_);
    onCustomHook_ = std::move(Handler);
}
void TCustomFFmpegVCL::SetOnPreviewBitmap(TPreviewBitmapEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    onPreviewBitmap_ = std::move(Handler);
}
void TCustomFFmpegVCL::SetOnProgress(TProgressEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    onProgress_ = std::move(Handler);
}
void TCustomFFmpegVCL::SetOnTerminate(TTerminateEvent Handler) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    onTerminate_ = std::move(Handler);
}

std::string TCustomFFmpegVCL::LastError() const {
    // Returned as a copy under errorLock_, so a concurrent SetLastError cannot change the string
    // while it is read.
    std::lock_guard<std::mutex> lock(errorLock_);
    return lastError_;
}

void TCustomFFmpegVCL::SetLastError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    lastError_ = text;
}

// ---- task list ----

bool TCustomFFmpegVCL::LoadLibraries(const std::string& LibraryFolder) {
    auto& loader = TFFmpegLoader::Instance();
    loader.SetLibraryFolder(LibraryFolder);
    // On failure, the loader's error text becomes the component's LastError.
    if (loader.Load(kConverterLibraries)) return true;
    SetLastError(loader.LastError());
    return false;
}

void TCustomFFmpegVCL::CheckIdle(const char* operation) const {
    // terminateLock_ is recursive, so this also works from an OnTerminate handler of a run in the
    // caller's thread, which DoTerminate calls while holding the lock.
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    if (working_) throw std::runtime_error(std::string("Cannot ") + operation + " while working.");
}

void TCustomFFmpegVCL::ClearTasks() {
    std::vector<std::unique_ptr<TFFmpeg>> old;
    {
        std::lock_guard<std::recursive_mutex> lock(terminateLock_);
        // A run without tasks never ends on its own; it must not lock the component for good.
        if (working_ && !allDone_ && tasks_.Count() > 0) throw std::runtime_error("Cannot ClearTasks while working.");
        old = tasks_.Extract();
        finished_ = 0;
        // nextTask_ -1 marks that no run has taken a task; StartTask sets it to 0.
        nextTask_ = -1;
        remaining_ = 0;
        allDone_ = threaded_ = working_ = paused_ = stopping_ = false;
    }
    SetLastError("");
    // The last workers may still be on their way out; freeing a task waits for its thread.
    old.clear();
    // ClearTasks returns only after every queued OnTerminate of the old run has been delivered.
    deliveries_.WaitAll();
}

int TCustomFFmpegVCL::AddTask(const std::string& FileName, const TInputOptions* InputOptions) {
    // Throws while running rather than returning -1; only the library check below reports through
    // LastError.
    CheckIdle("AddTask");
    if (!TFFmpegLoader::Instance().Loaded(kConverterLibraries)) {
        SetLastError("libav not loaded.");
        return -1;
    }
    try {
        auto task = std::make_unique<TFFmpeg>();
        task->Reset();
        task->SetVerbosity(kVerbosity);
        task->SetPreviewFlags(PreviewFlags());
        task->SetOnPreviewBitmap(
            [this](TCustomFFmpeg& t, const TPreviewInfo& info) { DoPreviewBitmap(static_cast<TFFmpeg&>(t), info); });
        // The same slot indexes both the stored record and the name, so DeferTask can later reopen
        // this input from them.
        const int slot = task->InputFileCount();
        if (InputOptions) {
            auto copy = std::make_unique<TInputOptions>(*InputOptions);
            // A record without its own file name takes the name given to AddTask.
            if (copy->FileName.empty()) copy->FileName = FileName;
            task->InputOptions[slot] = std::move(copy);
        }
        task->InputNames[slot] = FileName;
        // On a failed open, the task is freed as its unique_ptr leaves scope, and nothing is added
        // to the list.
        if (!OpenInput(*task, slot)) {
            SetLastError(task->LastError());
            return -1;
        }
        // Probes the input just opened (count minus one), so its stream facts exist before any
        // conversion.
        task->InputProbe(task->InputFileCount() - 1);
        task->SetOnProgress(
            [this](TCustomFFmpeg& t, const TProgressInfo& info) { DoProgress(static_cast<TFFmpeg&>(t), info); });
        task->SetOnTerminate([this](TCustomFFmpeg& t) { DoTerminate(static_cast<TFFmpeg&>(t)); });
        // Returns the index Add assigns to the new task.
        return tasks_.Add(std::move(task));
    } catch (const std::exception& e) {
        SetLastError(e.what());
        return -1;
    }
}

bool TCustomFFmpegVCL::SetOutputFile(int TaskIndex, const std::string& FileName, const TOutputOptions* OutputOptions) {
    CheckIdle("SetOutputFile");
    if (!tasks_.Valid(TaskIndex)) {
        SetLastError("Invalid task index " + std::to_string(TaskIndex));
        return false;
    }
    TFFmpeg* task = tasks_.Get(TaskIndex);
    const int slot = task->OutputFileCount();
    // Slots run from 0 to kMaxFiles-1; once OutputFileCount reaches kMaxFiles, no output is added
    // and the error is also logged.
    if (slot >= kMaxFiles) {
        SetLastError("max output files " + std::to_string(kMaxFiles) + " reached");
        FFLogger().Log(this, llError, LastError());
        return false;
    }
    try {
        // Clears any record left in this slot before a new one is stored.
        task->OutputOptions[slot].reset();
        if (OutputOptions) {
            auto copy = std::make_unique<TOutputOptions>(*OutputOptions);
            if (copy->FileName.empty()) copy->FileName = FileName;
            task->OutputOptions[slot] = std::move(copy);
        }
        task->OutputNames[slot] = FileName;
        if (!OpenOutput(*task, slot)) {
            SetLastError(task->LastError());
            // The record is dropped on failure, so the slot holds no options for the next attempt.
            task->OutputOptions[slot].reset();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        SetLastError(e.what());
        task->OutputOptions[slot].reset();
        return false;
    }
}

bool TCustomFFmpegVCL::OpenInput(TFFmpeg& task, int slot) {
    // Applies the stored record, if any, before opening, so a reopen from DeferTask gets the same
    // settings as the first open.
    if (const TInputOptions* o = task.InputOptions[slot].get()) ApplyInputOptions(task, *o);
    return task.OpenInputFile(task.InputNames[slot]);
}

bool TCustomFFmpegVCL::OpenOutput(TFFmpeg& task, int slot) {
    const TOutputOptions* o = task.OutputOptions[slot].get();
    std::unique_ptr<TOutputDefaults> defaults;
    if (o) {
        // The same defaults object goes to ApplyOutputOptions before the open and to
        // AddExtraStreams after it, once the output exists.
        defaults = std::make_unique<TOutputDefaults>(*o);
        ApplyOutputOptions(task, *o, *defaults);
        // The hook callback is set on the task only when the record asks for CustomHook.
        if (o->CustomHook)
            task.SetOnHook([this](TCustomFFmpeg& t, THookInfo& info) { DoCustomHook(static_cast<TFFmpeg&>(t), info); });
    }
    // OpenOutputFile reports failure as a negative value.
    if (task.OpenOutputFile(task.OutputNames[slot]) < 0) return false;
    if (defaults) AddExtraStreams(task, *o, *defaults);
    return true;
}

void TCustomFFmpegVCL::DeferTask(int TaskIndex, const TInputOptions* FirstInputOptions) {
    CheckIdle("DeferTask");
    if (!tasks_.Valid(TaskIndex)) throw std::out_of_range("Invalid task index " + std::to_string(TaskIndex));
    TFFmpeg* task = tasks_.Get(TaskIndex);
    if (FirstInputOptions) {
        auto copy = std::make_unique<TInputOptions>(*FirstInputOptions);
        // A replacement record without a file name takes the first input's stored name.
        if (copy->FileName.empty()) copy->FileName = task->InputNames[0];
        task->InputOptions[0] = std::move(copy);
    }
    // The counts are captured by the callback, which reopens every input slot first, then every
    // output slot, in index order.
    const int inputs = task->InputFileCount(), outputs = task->OutputFileCount();
    task->CloseFiles([this, task, inputs, outputs](TCustomFFmpeg&) {
        for (int i = 0; i < inputs; ++i)
            if (!OpenInput(*task, i)) throw FFmpegException(task->LastError());
        for (int i = 0; i < outputs; ++i)
            if (!OpenOutput(*task, i)) throw FFmpegException(task->LastError());
    });
}

void TCustomFFmpegVCL::RemoveTask(int TaskIndex) {
    CheckIdle("RemoveTask");
    if (!tasks_.Valid(TaskIndex)) throw std::out_of_range("Invalid task index " + std::to_string(TaskIndex));
    tasks_.Delete(TaskIndex);
}

TAVProbe* TCustomFFmpegVCL::InputProbe(int TaskIndex, int FileIndex) {
    if (!tasks_.Valid(TaskIndex)) throw std::out_of_range("Invalid task index " + std::to_string(TaskIndex));
    // Only the task index is checked here; a bad FileIndex is left to the task's InputProbe.
    return tasks_.Get(TaskIndex)->InputProbe(FileIndex);
}

// ---- run ----

void TCustomFFmpegVCL::StartTask(int MaxThreads) {
    {
        std::lock_guard<std::recursive_mutex> lock(terminateLock_);
        if (working_) throw std::runtime_error("Cannot StartTask while working.");
        finished_ = 0;
        nextTask_ = 0;
        // remaining_ counts tasks not yet taken, e.g. 5 tasks gives 5.
        remaining_ = tasks_.Count();
        allDone_ = paused_ = stopping_ = false;
        // threaded_ fixes the mode for the whole run; DoTerminate and DeliverTerminate read it
        // later.
        threaded_ = MaxThreads > 0;
        working_ = true;
    }
    const bool threaded = MaxThreads > 0;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(terminateLock_);
            // Read under the lock, because workers already started may take tasks and lower
            // remaining_ at the same time.
            if (remaining_ <= 0) break;
        }
        StartNext();
        // Threaded, e.g. MaxThreads 2 with 5 tasks: two start here and each DoTerminate starts one
        // more. In the caller's thread, each StartNext runs its task to the end before the loop
        // takes the next.
        if (threaded && --MaxThreads == 0) break;
    }
}

void TCustomFFmpegVCL::StartNext() {
    TFFmpeg* task = nullptr;
    bool threaded = false;
    {
        // Taking the task is one step with the counters, so that every task starts exactly
        // once while workers start their successors.
        std::lock_guard<std::recursive_mutex> lock(terminateLock_);
        // After StopTasks set remaining_ to 0, nothing more is started.
        if (remaining_ <= 0) return;
        --remaining_;
        task = tasks_.Get(nextTask_++);
        threaded = threaded_;
        // Converts milliseconds for the task, e.g. 500 becomes 500000.
        task->SetProgressInterval(static_cast<int64_t>(progressInterval_) * 1000);
        // In the caller's thread the task counts as launched at once: StopTasks can only be
        // called from its own events then.
        task->Launch = threaded ? TTaskLaunch::tlTaken : TTaskLaunch::tlLaunched;
    }
    // Started outside the lock: a task that cannot start ends right here, through
    // DoTerminate, and the log may wait for the main thread.
    task->Start(threaded, threadPriority_);
    if (!threaded) return;
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    // PauseTasks and StopTasks skip a task still marked tlTaken, so their requests are applied
    // here, once it is marked launched.
    task->Launch = TTaskLaunch::tlLaunched;
    if (paused_) task->Pause();
    if (stopping_) task->Stop(false);
}

void TCustomFFmpegVCL::PauseTasks() {
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    // Pausing applies only to threaded runs.
    if (!working_ || !threaded_) return;
    paused_ = true;
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* task = tasks_.Get(i);
        // Tasks not yet launched are left alone; StartNext pauses them after launch because
        // paused_ is set.
        if (task->Launch == TTaskLaunch::tlLaunched) task->Pause();
    }
}

void TCustomFFmpegVCL::ResumeTasks() {
    std::lock_guard<std::recursive_mutex> lock(terminateLock_);
    paused_ = false;
    // Resume goes to every task, launched or not.
    for (int i = 0; i < tasks_.Count(); ++i) tasks_.Get(i)->Resume();
}

void TCustomFFmpegVCL::StopTasks(bool WaitForStop) {
    {
        std::lock_guard<std::recursive_mutex> lock(terminateLock_);
        if (!working_) return;
        // Zeroing remaining_ keeps StartNext, and the chaining in DoTerminate, from taking further
        // tasks.
        remaining_ = 0;
        stopping_ = true;
        // Cleared so that a task launched now is not paused after its stop.
        paused_ = false;
    }
    // No task is taken from here on; one being launched right now gets its stop request
    // from StartNext, or is waited for here.
    for (int i = 0; i < tasks_.Count(); ++i) {
        TFFmpeg* task = tasks_.Get(i);
        if (task->Launch == TTaskLaunch::tlTaken) {
            // Without waiting, a task still tlTaken is skipped; StartNext sees stopping_ and stops
            // it.
            if (!WaitForStop) continue;
            // Keeps serving main-thread calls while waiting, since the launching worker may itself
            // be waiting on the main thread before it marks the task launched.
            WaitServingMainThread([task] { return task->Launch != TTaskLaunch::tlTaken; });
        }
        task->Stop(WaitForStop);
    }
}

// ---- events ----

void TCustomFFmpegVCL::Raise(const std::function<void()>& call) {
    // With TriggerEventInMainThread, the call runs through MainThread; otherwise it runs on the
    // calling worker. Either way, Guarded logs its exceptions.
    Guarded(this, [&] {
        if (inMainThread_)
            MainThread::Instance().Call(call);
        else
            call();
    });
}

void TCustomFFmpegVCL::DoCustomHook(TFFmpeg& ATask, THookInfo& AHookInfo) {
    TCustomHookEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        handler = onCustomHook_;
    }
    // With no handler, or while closing, the frame passes on unchanged.
    if (!handler || closing_) return;
    std::lock_guard<std::mutex> lock(hookLock_);
    hookInfo_ = AHookInfo;
    hookInfo_.TaskIndex = tasks_.IndexOf(&ATask);
    // Each frame starts with Update true and StopHook false, so a handler that sets neither keeps
    // the frame updated and the hook on.
    hookInfo_.Update = true;
    hookInfo_.StopHook = false;
    {
        std::unique_lock<std::recursive_mutex> canvas;
        if (AHookInfo.Bitmap) canvas = std::unique_lock<std::recursive_mutex>(AHookInfo.Bitmap->CanvasLock());
        // Called directly on the worker, never through Raise, with the bitmap's canvas lock held
        // when there is a bitmap.
        handler(this, &hookInfo_);
    }
    // Only these fields go back to the task's record; other changes the handler makes to hookInfo_
    // are not passed on.
    AHookInfo.Update = hookInfo_.Update;
    AHookInfo.StopHook = hookInfo_.StopHook;
    AHookInfo.Region = hookInfo_.Region;
    AHookInfo.Planes.Written = hookInfo_.Planes.Written;
}

void TCustomFFmpegVCL::DoPreviewBitmap(TFFmpeg& ATask, const TPreviewInfo& APreviewInfo) {
    TPreviewBitmapEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        handler = onPreviewBitmap_;
    }
    if (!handler || closing_) return;
    std::lock_guard<std::mutex> lock(previewLock_);
    previewInfo_ = APreviewInfo;
    previewInfo_.TaskIndex = tasks_.IndexOf(&ATask);
    // A task paused or a component closing while the call waited for the main thread
    // raises nothing.
    Raise([&] {
        if (!closing_ && !ATask.Paused()) handler(this, previewInfo_);
    });
}

void TCustomFFmpegVCL::DoProgress(TFFmpeg& ATask, const TProgressInfo& AProgressInfo) {
    TProgressEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        handler = onProgress_;
    }
    if (!handler || closing_) return;
    std::lock_guard<std::mutex> lock(progressLock_);
    progressInfo_ = AProgressInfo;
    progressInfo_.TaskIndex = tasks_.IndexOf(&ATask);
    // progressLock_ stays held while Raise may wait for the main thread, so the next progress
    // event of any task waits until this one is handled.
    Raise([&] {
        if (!closing_ && !ATask.Paused()) handler(this, &progressInfo_);
    });
}

void TCustomFFmpegVCL::DeliverTerminate(const TTerminateEvent& handler, const TTerminateInfo& info) {
    // In the caller's thread, the handler runs at once, still inside DoTerminate's terminateLock_.
    if (!threaded_) {
        Guarded(this, [&] { handler(this, info); });
        return;
    }
    // The delivery thread owns its copy of the record, so the next DoTerminate may refill
    // the shared one at once.
    deliveries_.Deliver([this, handler, info] {
        // closing_ is checked again when the delivery runs, since Shutdown may begin between
        // queuing and running.
        if (!closing_) Guarded(this, [&] { handler(this, info); });
    });
}

void TCustomFFmpegVCL::DoTerminate(TFFmpeg& ATask) {
    TTerminateEvent handler;
    {
        std::lock_guard<std::mutex> lock(handlerLock_);
        handler = onTerminate_;
    }
    std::unique_lock<std::recursive_mutex> lock(terminateLock_);
    if (handler && !closing_) {
        terminateInfo_.TaskIndex = tasks_.IndexOf(&ATask);
        terminateInfo_.Finished = ATask.Finished();
        terminateInfo_.Failed = ATask.Failed();
        terminateInfo_.ErrorMessage = ATask.ErrorMessage();
        // A warning is reported only for a finished task; otherwise the field is empty.
        terminateInfo_.Warning = ATask.Finished() ? ATask.Warning() : std::string();
        DeliverTerminate(handler, terminateInfo_);
    }
    // Counts every task that ended, whether or not a record was delivered.
    ++finished_;
    if (remaining_ > 0) {
        if (threaded_) {
            // Unlocked before StartNext, which locks again, and whose started task may end at once
            // through DoTerminate.
            lock.unlock();
            StartNext();
        }
        return;
    }
    // The whole-run record is sent once, when every listed task has ended, e.g. with 3 tasks, by
    // the third DoTerminate.
    if (finished_ < tasks_.Count() || allDone_) return;
    if (handler && !closing_) {
        terminateInfo_ = TTerminateInfo{};
        // TaskIndex -1 with Finished true marks the record for the whole run.
        terminateInfo_.TaskIndex = -1;
        terminateInfo_.Finished = true;
        DeliverTerminate(handler, terminateInfo_);
    }
    // Set even without a handler, so ClearTasks accepts the finished run.
    allDone_ = true;
}

}  // namespace vexlo
