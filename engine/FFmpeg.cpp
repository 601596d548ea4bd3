/*
 * Drives one task through its life: option reset, start on the caller's or a worker thread, pause,
 * stop and final cleanup. State flags are atomics, and the messages are guarded by messageMutex_.
 * Pause uses a mutex and condition variable in State that Resume signals. Every path that ends a
 * task, whether a run, a refused start or a stop before start, goes through DoTerminate. Two-pass
 * tasks open their files again through the reopen function between passes.
 */
#include "engine/FFmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "engine/ConvertThread.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "engine/OptionLines.h"
#include "engine/PassLogs.h"
#include "engine/TranscoderState.h"
#include "platform/MainThread.h"

namespace vexlo {

namespace {

// Serialises every task's preview step with the component's changes of the preview flags.
std::mutex& PreviewMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// Hands the same engine-wide lock to other code that must hold it around preview work.
std::mutex& EnginePreviewMutex() { return PreviewMutex(); }

TCustomFFmpeg::TCustomFFmpeg() : st_(std::make_unique<State>()) { Reset(); }

// Abort first so the run ends, then destroy the worker, then join a pending terminator thread.
// Only after that are the files the threads may use released.
TCustomFFmpeg::~TCustomFFmpeg() {
    Abort(true);
    st_->worker.reset();
    if (st_->terminator.joinable()) st_->terminator.join();
    ReleaseAll();
}

void TCustomFFmpeg::Reset() {
    // Without the converter libraries nothing was opened, so nothing at all is reset, options
    // included.
    if (!TFFmpegLoader::Instance().Loaded(kConverterLibraries)) return;
    if (running_) Abort(true);
    // The worker and terminator are only released or joined from another thread; called from
    // inside one of them, they are left in place.
    if (st_->worker && !st_->worker->IsCurrentThread()) st_->worker.reset();
    if (st_->terminator.joinable() && st_->terminator.get_id() != std::this_thread::get_id()) st_->terminator.join();
    ReleaseAll();
    ResetOptions();
    reopen_ = nullptr;
    running_ = ended_ = finished_ = failed_ = stopRequested_ = paused_ = false;
    {
        std::lock_guard<std::mutex> lock(messageMutex_);
        errorMessage_.clear();
        warning_.clear();
    }
    lastError_.clear();
    totalDuration_ = -1;
    frameNumber_ = 0;
}

void TCustomFFmpeg::ResetOptions() {
    // The verbosity is saved and restored around the default construction of the options.
    int verbose = opt_.verbose;
    opt_ = TTranscoderOptions{};
    opt_.verbose = verbose;
    for (auto& p : st_->codecParams) p.clear();
    st_->formatParams.clear();
    st_->swsParams.clear();
    st_->setNames.clear();
    st_->twoPass = false;
}

void TCustomFFmpeg::CloseFiles(std::function<void(TCustomFFmpeg&)> reopen) {
    // Once a run has begun its files belong to it, so closing them is refused with
    // std::runtime_error.
    if (running_ || ended_) throw std::runtime_error("Cannot close the files of a task that has started.");
    ReleaseAll();
    reopen_ = std::move(reopen);
}

std::string TCustomFFmpeg::ErrorMessage() const {
    std::lock_guard<std::mutex> lock(messageMutex_);
    return errorMessage_;
}

std::string TCustomFFmpeg::Warning() const {
    std::lock_guard<std::mutex> lock(messageMutex_);
    return warning_;
}

int TCustomFFmpeg::InputFileCount() const { return static_cast<int>(st_->inputs.size()); }
int TCustomFFmpeg::OutputFileCount() const { return static_cast<int>(st_->outputs.size()); }

AVFormatContext* TCustomFFmpeg::InputContext(int i) const {
    return i >= 0 && i < InputFileCount() ? st_->inputs[i].ctx.get() : nullptr;
}
AVFormatContext* TCustomFFmpeg::OutputContext(int i) const {
    return i >= 0 && i < OutputFileCount() ? st_->outputs[i].ctx.get() : nullptr;
}

int TCustomFFmpeg::PreviewFlags() const {
    std::lock_guard<std::mutex> lock(PreviewMutex());
    return st_->previewFlags;
}

void TCustomFFmpeg::SetPreviewFlags(int flags) {
    std::lock_guard<std::mutex> lock(PreviewMutex());
    st_->previewFlags = flags;
}

bool TCustomFFmpeg::Start(bool threaded, TThreadPriority priority) {
    // A task runs once; a Start while running or after the end is refused.
    if (running_ || ended_) return false;
    const char* missing = nullptr;
    if (st_->outputs.empty())
        missing = "At least one output file must be specified";
    else if (st_->inputs.empty())
        missing = "At least one input file must be specified";
    // With a reopen function, the files are opened at the start of Run, so an empty list here is
    // not yet an error.
    if (missing && !reopen_) {
        FFLogger().Log(this, llQuiet, missing);
        failed_ = true;
        {
            std::lock_guard<std::mutex> lock(messageMutex_);
            errorMessage_ = missing;
        }
        ReleaseAll();
        // A refused task still ends through DoTerminate, so listeners see Failed and ErrorMessage.
        DoTerminate();
        return false;
    }
    // The flags are cleared before running_ is set: a stop requested as soon as the task
    // shows as running must not be undone.
    stopRequested_ = finished_ = ended_ = false;
    running_ = true;
    if (!threaded) {
        Run();
        return true;
    }
    // Kept in State so Abort, Reset and the destructor can wait for it.
    st_->worker = std::make_unique<TConvertThread>([this] { Run(); }, priority);
    st_->worker->Resume();
    return true;
}

void TCustomFFmpeg::Abort(bool wait) {
    // Resume follows the flag so a paused loop wakes and can notice the stop.
    stopRequested_ = true;
    Resume();
    if (wait && st_->worker) st_->worker->WaitFor();
}

void TCustomFFmpeg::Stop(bool wait) {
    if (running_) {
        Abort(wait);
        return;
    }
    if (ended_) return;
    // A terminator already launched is only waited for; a second one is never started.
    if (st_->terminator.joinable()) {
        if (wait && st_->terminator.get_id() != std::this_thread::get_id()) st_->terminator.join();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(st_->runMutex);
        st_->terminateDone = false;
    }
    // A task that never started is ended on a short-lived thread, so the terminate callback runs
    // off the caller. terminateDone tells a waiting main thread when to stop serving.
    st_->terminator = std::thread([this] {
        DoTerminate();
        {
            std::lock_guard<std::mutex> lock(st_->runMutex);
            st_->terminateDone = true;
        }
        MainThread::Instance().Notify();
    });
    if (wait) {
        WaitServingMainThread([this] {
            std::lock_guard<std::mutex> lock(st_->runMutex);
            return st_->terminateDone;
        });
        st_->terminator.join();
    }
}

void TCustomFFmpeg::Pause() {
    std::lock_guard<std::mutex> lock(st_->pauseMutex);
    if (running_) paused_ = true;
}

void TCustomFFmpeg::Resume() {
    {
        std::lock_guard<std::mutex> lock(st_->pauseMutex);
        paused_ = false;
    }
    st_->pauseCv.notify_all();
}

void TCustomFFmpeg::Run() {
    finished_ = false;
    try {
        // reopen_ is taken once, so a later Run does not open the files again.
        auto reopen = std::exchange(reopen_, nullptr);
        runPass_ = 1;
        firstPassPictures_ = -1;
        if (reopen) {
            ResetOptions();
            reopen(*this);
        }
        if (st_->twoPass) {
            // The first pass gathers the statistics the second needs to spread its bits.
            if (!reopen) throw FFmpegException("Two passes need a task whose files can be opened again");
            // The second pass runs only when the first finished and no stop was requested;
            // otherwise the job ends after one pass.
            Transcode();
            if (finished_ && !stopRequested_) {
                ReleaseAll();
                ResetOptions();
                runPass_ = 2;
                frameNumber_ = 0;
                finished_ = false;  // the first pass's end is not the job's
                reopen(*this);
                Transcode();
            }
        } else {
            Transcode();
        }
    } catch (const std::exception& e) {
        FFLogger().Log(this, llQuiet, e.what());
        failed_ = true;
        std::lock_guard<std::mutex> lock(messageMutex_);
        errorMessage_ = e.what();
    } catch (...) {
        failed_ = true;
        std::lock_guard<std::mutex> lock(messageMutex_);
        errorMessage_ = "Unknown error";
    }
    // A failed job's file is cut short (no index, no trailer) under a finished-looking name.
    std::vector<std::string> unfinished;
    // Only outputs that write a real file are listed; formats with AVFMT_NOFILE leave nothing on
    // disk.
    if (failed_)
        for (const auto& out : st_->outputs)
            if (out.ctx && out.ctx->oformat && !(out.ctx->oformat->flags & AVFMT_NOFILE))
                unfinished.push_back(out.fileName);
    try {
        // Released before deleting, so every writer is closed first.
        ReleaseAll();
    } catch (const std::exception& e) {
        FFLogger().Log(this, llQuiet, e.what());
    }
    // Every pass's statistics files are removed, whether the job succeeded or not.
    for (const std::string& log : std::exchange(passLogs_, {}))
        for (const std::string& name : PassLogFiles(log)) ::unlink(name.c_str());
    for (const std::string& name : unfinished) {
        struct stat sb {};
        // Only regular files are deleted, so an output naming a device or pipe is left alone.
        if (::stat(name.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && ::unlink(name.c_str()) == 0)
            FFLogger().LogF(this, llError, "Removed the output of the failed job: %s", name.c_str());
    }
    try {
        // DoTerminate comes last, so the terminate callback sees the files closed. Its exceptions
        // are logged, since Run must not throw.
        DoTerminate();
    } catch (const std::exception& e) {
        FFLogger().Log(this, llQuiet, e.what());
    }
}

void TCustomFFmpeg::DoTerminate() {
    running_ = false;
    ended_ = true;
    if (onTerminate_) onTerminate_(*this);
}

void TCustomFFmpeg::SetOptions(const std::string& lines) {
    // Options are applied in order; a throwing SetOption stops the rest and leaves the earlier
    // ones applied.
    for (const auto& [name, value] : SplitOptionLines(lines)) SetOption(name, value);
}

}  // namespace vexlo
