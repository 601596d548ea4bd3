/*
 * Routes engine log calls and the media libraries' own output to one OnLog handler. Engine calls
 * pass the Wanted level test and go straight to Deliver. Library output comes in through
 * LibraryLogCallback to LibraryMessage, which first feeds any TLibraryErrorCapture on the calling
 * thread, then filters by g_libraryLevel and joins fragments per thread id into whole lines before
 * Deliver. Install calls avutil directly, so it needs the function table resolved; until then
 * SetLogLevel only records the level, and Install applies it later.
 */
#include "media/FFmpegLogger.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "media/FFmpegApi.h"
#include "platform/MainThread.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace vexlo {
namespace {

// The level the libraries run at; always the library level of the logger's LogLevel.
std::atomic<int> g_libraryLevel{32};

// The innermost capture on this thread. Each capture saves the previous one in outer_ and restores
// it when destroyed, so captures nest and have to end in reverse order of creation, as scoped
// objects do.
thread_local TLibraryErrorCapture* t_capture = nullptr;

extern "C" void LibraryLogCallback(void* context, int level, const char* fmt, va_list args) {
    FFLogger().LibraryMessage(context, level, fmt, args);
}

}  // namespace

// Library levels step by 8: llQuiet (0) gives -8, llError (3) gives 16, llInfo (5) gives 32.
int LibraryLevelOf(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

// The inverse of LibraryLevelOf, with values between steps going to the more severe level. For
// example, 20 gives floor(2.5) + 1 = 3, llError; 48 and above give llDebug; -8 becomes -1 and then
// n = 0, llQuiet; -16 becomes -9, which is also quiet.
TLogLevel LogLevelOfLibrary(int l) {
    if (l < 0) {
        l += 7;
        if (l < -8) return llQuiet;
    }
    int n = static_cast<int>(std::floor(l / 8.0)) + 1;
    if (n <= 0) return llQuiet;
    if (n >= static_cast<int>(llDebug)) return llDebug;
    return static_cast<TLogLevel>(n);
}

// The kernel's id for the calling thread. It keys pending_, so fragments from different threads
// never mix.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// g_libraryLevel starts at 32, so a new logger starts at llInfo.
TFFLogger::TFFLogger() : level_(LogLevelOfLibrary(g_libraryLevel.load())) {}
TFFLogger::~TFFLogger() = default;

TFFLogger& FFLogger() {
    // Never destroyed: library threads may still log while the process exits.
    static TFFLogger* logger = new TFFLogger;
    return *logger;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    // exchange returns the old level, so setting the same level again leaves the library alone.
    if (level_.exchange(level) == level) return;
    if (ff::avutil.av_log_set_level) {
        g_libraryLevel = LibraryLevelOf(level);
        ff::avutil.av_log_set_level(g_libraryLevel);
    }
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onLog_ = std::move(handler);
}

void TFFLogger::SetLevelByName(const std::string& name) {
    // The index of each name is its TLogLevel ordinal, because the names follow the enum's order.
    static const char* const names[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
    for (int i = 0; i < 8; ++i)
        if (EqualsNoCase(name, names[i])) {
            SetLogLevel(static_cast<TLogLevel>(i));
            return;
        }
    int number;
    if (!ParseInteger(Trim(name), number)) throw std::invalid_argument("'" + name + "' is not a valid integer value");
    // A number is read as a library level, so "24" sets llWarning.
    SetLogLevel(LogLevelOfLibrary(number));
}

bool TFFLogger::Wanted(TLogLevel level) const {
    TLogLevel current = level_.load();
    // Verbose messages get through at every level except quiet; for example, at llError a
    // llVerbose message is still delivered.
    return current >= level || (level == llVerbose && current != llQuiet);
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& text) {
    if (!Wanted(level)) return;
    Deliver(sender, CurrentThreadId(), level, text);
}

void TFFLogger::LogF(const void* sender, TLogLevel level, const char* fmt, ...) {
    if (!Wanted(level)) return;
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    // Text longer than 2047 characters is cut off.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    Deliver(sender, CurrentThreadId(), level, buffer);
}

void TFFLogger::Deliver(const void* sender, uint32_t threadId, TLogLevel level, const std::string& line) {
    TLogEvent handler;
    {
        // The handler is copied under the lock and called outside it, so SetOnLog may replace it
        // while a delivery is running.
        std::lock_guard<std::mutex> lock(handlerMutex_);
        handler = onLog_;
    }
    if (!handler) return;
    // Each delivery carries its own values, so a handler never sees another thread's line.
    if (inMainThread_.load())
        MainThread::Instance().Call([&] { handler(sender, threadId, level, line); });
    else
        handler(sender, threadId, level, line);
}

void TFFLogger::Install() {
    // The level is stored before the callback goes in, so the first library message is already
    // filtered at the logger's level.
    g_libraryLevel = LibraryLevelOf(level_.load());
    ff::avutil.av_log_set_callback(&LibraryLogCallback);
    ff::avutil.av_log_set_level(g_libraryLevel);
}

TLibraryErrorCapture::TLibraryErrorCapture() : outer_(t_capture) { t_capture = this; }
TLibraryErrorCapture::~TLibraryErrorCapture() { t_capture = outer_; }

// Pieces collect until a newline. Only the last non-empty trimmed line is kept: "a\nb\n" leaves
// "b". A tail without a newline stays in partial_ and is never reported.
void TLibraryErrorCapture::Add(const char* piece) {
    partial_ += piece;
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
        std::string line = Trim(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
        if (!line.empty()) text_ = line;
    }
}

void TFFLogger::LibraryMessage(void* context, int libraryLevel, const char* fmt, va_list args) {
    // This check runs before the level filter, so error lines are captured even when the logger is
    // quiet. Lower library levels are more severe.
    if (t_capture && libraryLevel <= AV_LOG_ERROR) {
        char piece[2048];
        va_list copy;
        // args is read again below, so this pass uses a copy.
        va_copy(copy, args);
        std::vsnprintf(piece, sizeof piece, fmt, copy);
        va_end(copy);
        t_capture->Add(piece);
    }
    if (libraryLevel > g_libraryLevel.load()) return;
    std::string prefix;
    if (context) {
        // The libraries' contexts begin with an AVClass pointer, which names the object for the
        // prefix.
        const AVClass* cls = *static_cast<AVClass**>(context);
        if (cls && cls->item_name) prefix = Format("[%s @ %p]", cls->item_name(context), context);
    }
    char buffer[2048];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);

    uint32_t tid = CurrentThreadId();
    TLogLevel level = LogLevelOfLibrary(libraryLevel);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        std::string& text = pending_[tid];
        // The prefix only goes on when this thread starts a new line, not in front of each
        // fragment.
        if (text.empty()) text = prefix;
        text += buffer;
        size_t nl;
        while ((nl = text.find('\n')) != std::string::npos) {
            lines.push_back(text.substr(0, nl));
            text.erase(0, nl + 1);
        }
        // Finished lines leave no entry behind, so the map holds only threads with a partial line.
        if (text.empty()) pending_.erase(tid);
    }
    // Lines are delivered after pendingMutex_ is released, so a handler that logs cannot block on
    // it. The logger itself is the sender.
    for (const auto& line : lines) Deliver(this, tid, level, line);
}

}  // namespace vexlo
