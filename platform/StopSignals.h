#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a logout or shutdown, a closed terminal) turned into a
// request to stop, for a program that then stops its run as Cancel does and exits with
// 128 + the signal's number. Their default action would end the program in the middle of
// writing a file. One instance at a time.
#include <signal.h>

namespace vexlo {

class TStopSignals {
public:
    // Installs the handlers; the earlier ones come back with the destructor.
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first of the signals received since, 0 none.
    static int Received();
    // Becomes readable when one of them arrives: for an event loop to watch.
    int WakeFd() const { return pipe_[0]; }
    static int ExitStatus(int signal) { return 128 + signal; }

private:
    int pipe_[2] = {-1, -1};
    struct sigaction previous_[3]{};
};

}  // namespace vexlo
