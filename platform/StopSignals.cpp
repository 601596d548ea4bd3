/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stored signal number plus a byte on a non-blocking pipe
 * whose read end an event loop can watch. The destructor restores the saved handlers before it
 * closes the pipe.
 */
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vexlo {
namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> gReceived{0};
std::atomic<int> gWakeWrite{-1};

void OnStopSignal(int signal) {
    // errno is saved and restored because write may change it under the interrupted thread.
    const int saved = errno;
    int none = 0;
    // Only the first signal is kept: the exchange succeeds only while the value is still 0.
    gReceived.compare_exchange_strong(none, signal);
    const int fd = gWakeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TStopSignals::TStopSignals() {
    gReceived = 0;
    // Without a pipe the handler only records the signal.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
    gWakeWrite = pipe_[1];
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // A system call of another thread goes on instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &previous_[i]);
}

TStopSignals::~TStopSignals() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    gWakeWrite = -1;
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

int TStopSignals::Received() { return gReceived.load(); }

}  // namespace vexlo
