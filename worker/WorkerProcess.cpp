/*
 * Runs a worker program with one end of a Unix socket pair as descriptor 3. It hands the worker
 * one message and starts a reader thread that forwards progress, pictures, log lines and plan
 * replies to the event callbacks under eventLock_, and kills the worker when progress stalls. When
 * the socket closes, the reader reaps the process and delivers a single End. killLock_ serialises
 * reaping and killing. A worker handed a Plan stays alive after its End and can be handed another
 * message. The destructor stops callbacks, kills the worker and reaps it.
 */
#include "worker/WorkerProcess.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/SteadyTime.h"

extern char** environ;

namespace vexlo {
namespace {

// The descriptor the worker finds its socket on.
constexpr int kWorkerFd = 3;

std::string StallText(int64_t stallUs) {
    // Rounded to the nearest second: 1'000'000 us gives "1 s", and 1'500'000 gives "2 s".
    return "no progress for " + std::to_string((stallUs + 500000) / 1000000) + " s";
}

}  // namespace

std::string WorkerDeathText(int status) {
    std::string what;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        what = "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    } else if (WIFEXITED(status)) {
        what = "exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        // This branch is reached by a status that is neither a signal nor an exit, and it falls
        // back to the raw number.
        what = "status " + std::to_string(status);
    }
    return "The conversion stopped unexpectedly: " + what;
}

std::unique_ptr<TWorkerProcess> TWorkerProcess::Start(const std::string& program, TWorkerMessage type,
                                                      const std::string& payload, TWorkerEvents events, int64_t stallUs,
                                                      std::string& error) {
    auto worker = Spawn(program, error);
    // When Spawn fails, the result is null with error filled in, and no event is ever called.
    if (worker) worker->Hand(type, payload, std::move(events), stallUs);
    return worker;
}

std::unique_ptr<TWorkerProcess> TWorkerProcess::Spawn(const std::string& program, std::string& error) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("Cannot start a conversion process: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only descriptor 3 survives into the worker.
    posix_spawn_file_actions_adddup2(&actions, fds[1], kWorkerFd);
    const std::string parent = std::to_string(::getpid());
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("worker"),
                               const_cast<char*>("--parent"), const_cast<char*>(parent.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        ::close(fds[0]);
        error = "Cannot start a conversion process (" + program + "): " + std::strerror(rc);
        return nullptr;
    }
    return std::unique_ptr<TWorkerProcess>(new TWorkerProcess(pid, fds[0]));
}

void TWorkerProcess::Hand(TWorkerMessage type, const std::string& payload, TWorkerEvents events, int64_t stallUs) {
    // The reader of what it did before has delivered its end and stopped.
    if (reader_.joinable()) reader_.join();
    idle_ = ended_ = false;
    handed_ = type;
    events_ = std::move(events);
    stallUs_ = stallUs;
    // The stall clock starts at the hand, so a worker that never reports progress is still caught.
    lastProgressUs_ = SteadyMicroseconds();
    // A worker that dies before reading its task shows in its end; the write's failure says
    // nothing more.
    WriteWorkerMessage(socket_, type, payload);
    // The thread uses this object's members, and the destructor joins it before they go.
    reader_ = std::thread([this] { ReadMessages(); });
}

bool TWorkerProcess::HasDied() {
    std::lock_guard<std::mutex> lock(killLock_);
    if (reaped_) return true;
    int status = 0;
    // WNOHANG makes this a poll: it is true only once the process has ended and been collected.
    reaped_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
    return reaped_;
}

TWorkerProcess::TWorkerProcess(pid_t pid, int socket)
    : pid_(pid), socket_(socket), lastProgressUs_(SteadyMicroseconds()) {}

TWorkerProcess::~TWorkerProcess() {
    {
        // Nobody waits for this job any more: nothing more of it is delivered.
        std::lock_guard<std::mutex> lock(eventLock_);
        detached_ = true;
    }
    // Kill does nothing when the reader has already reaped the worker.
    Kill("the batch has gone");
    if (reader_.joinable()) reader_.join();
    {
        // Never handed anything, or idle after planning: nobody else reaps it.
        std::lock_guard<std::mutex> lock(killLock_);
        int status = 0;
        // A pid that was never reaped is waited on with blocking, retrying if a signal interrupts.
        if (!reaped_)
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }
    ::close(socket_);
}

template <class F>
void TWorkerProcess::Deliver(F&& call) {
    std::lock_guard<std::mutex> lock(eventLock_);
    if (!detached_) call();
}

void TWorkerProcess::Send(TWorkerMessage type) { WriteWorkerMessage(socket_, type); }

void TWorkerProcess::Pause() {
    // While paused_ is set, the reader skips its stall check.
    paused_ = true;
    Send(TWorkerMessage::Pause);
}

void TWorkerProcess::Resume() {
    // The time spent paused does not count toward a stall.
    lastProgressUs_ = SteadyMicroseconds();
    paused_ = false;
    Send(TWorkerMessage::Resume);
}

void TWorkerProcess::Stop() {
    // A paused worker stops too; it must not be taken for one that hangs meanwhile.
    lastProgressUs_ = SteadyMicroseconds();
    paused_ = false;
    Send(TWorkerMessage::Stop);
}

void TWorkerProcess::Kill(const std::string& reason) {
    std::lock_guard<std::mutex> lock(killLock_);
    // Once reaped, the number may belong to another process.
    if (reaped_) return;
    // The first reason wins: after a stall kill, the destructor's later reason is not reported.
    if (killReason_.empty()) killReason_ = reason;
    ::kill(pid_, SIGKILL);
}

void TWorkerProcess::ReadMessages() {
    TWorkerMessageReader reader(socket_);
    TTerminateInfo end;
    bool ended = false;
    TProgressInfo last;
    std::string payload;
    TWorkerMessage type{};
    for (;;) {
        pollfd p{socket_, POLLIN, 0};
        // Waking every 250 ms bounds how late a stall is noticed.
        const int ready = ::poll(&p, 1, 250);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (!paused_ && stallUs_ > 0 && SteadyMicroseconds() - lastProgressUs_ > stallUs_)
                Kill(StallText(stallUs_));
            continue;
        }
        // A poll error, end of stream or damaged stream all end reading and lead to reaping.
        if (ready < 0 || !reader.Next(type, payload)) break;
        switch (type) {
            case TWorkerMessage::Progress: {
                TProgressInfo info;
                if (!DecodeProgress(payload, info)) break;
                // Only a change in duration or size resets the clock, so identical repeated
                // reports still count as a stall.
                if (info.CurrentDuration != last.CurrentDuration || info.CurrentSize != last.CurrentSize)
                    lastProgressUs_ = SteadyMicroseconds();
                last = info;
                Deliver([&] {
                    if (events_.Progress) events_.Progress(info);
                });
                break;
            }
            case TWorkerMessage::Preview:
            case TWorkerMessage::WholePicture: {
                TBitmap picture;
                const bool whole = type == TWorkerMessage::WholePicture;
                if (DecodePicture(payload, picture))
                    Deliver([&] {
                        if (events_.Picture) events_.Picture(picture, whole);
                    });
                break;
            }
            case TWorkerMessage::Log: {
                TLogLevel level{};
                std::string line;
                if (DecodeLogLine(payload, level, line))
                    Deliver([&] {
                        if (events_.Log) events_.Log(level, line);
                    });
                break;
            }
            case TWorkerMessage::Planned:
            case TWorkerMessage::Refused:
                // A plan reply counts as progress.
                lastProgressUs_ = SteadyMicroseconds();
                Deliver([&] {
                    if (events_.Plan) events_.Plan(type, payload);
                });
                break;
            case TWorkerMessage::End:
                // A task's End is only remembered here; it goes out after the socket closes and
                // the process is reaped.
                ended = DecodeEnd(payload, end);
                // A planner goes on waiting for a task of its own; its end is that of the plan.
                if (ended && handed_ == TWorkerMessage::Plan) {
                    idle_ = true;
                    ended_ = true;
                    Deliver([&] {
                        if (events_.End) events_.End(end);
                    });
                    // Returning here skips reaping and keeps the socket open for the next Hand.
                    return;
                }
                break;
            default:
                break;
        }
    }
    int status = 0;
    std::string killReason;
    {
        // The worker closes its socket only by ending, so this wait is short.
        std::lock_guard<std::mutex> lock(killLock_);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        killReason = killReason_;
    }
    // A kill reason outranks everything. Otherwise, failure follows unless an End was decoded and
    // the exit was 0, so "exit 0" without an End fails as "exit status 0".
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!killReason.empty()) {
        end = TTerminateInfo{};
        end.Failed = true;
        end.ErrorMessage = "The conversion stopped unexpectedly: " + killReason;
    } else if (!ended || !clean) {
        end = TTerminateInfo{};
        end.Failed = true;
        end.ErrorMessage = WorkerDeathText(status);
    }
    ended_ = true;
    Deliver([&] {
        if (events_.End) events_.End(end);
    });
}

}  // namespace vexlo
