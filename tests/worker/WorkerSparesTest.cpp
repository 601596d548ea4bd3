// Workers started ahead of their tasks: a waiting one is what the next task gets, one that died
// while waiting is never handed a task, and spares not needed are ended. Stand-in workers
// (shell scripts) note each start in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "WorkerEnd.h"
#include "support/TempDir.h"
#include "worker/WorkerSpares.h"

namespace vexlo {
namespace {

// A stand-in worker that notes its process number in `started`, then runs `body`.
std::string StandIn(const test::TempDir& dir, const std::string& body) {
    const std::string program = dir.file("worker.sh");
    std::ofstream(program) << "#!/bin/sh\necho $$ >> " << dir.file("started") << "\n" << body << "\n";
    ::chmod(program.c_str(), 0755);
    return program;
}

std::vector<pid_t> Started(const test::TempDir& dir) {
    std::vector<pid_t> pids;
    std::istringstream in(test::ReadFile(dir.file("started")));
    for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// Waits until `count` stand-ins have noted their start.
void WaitForStarts(const test::TempDir& dir, size_t count) {
    for (int i = 0; i < 500 && Started(dir).size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Started(dir).size(), count);
}

bool Exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Whether pid has ended and waits to be reaped.
bool Ended(pid_t pid) {
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
}

TTerminateInfo EndOfTaken(TWorkerSpares& spares) {
    return test::EndOfWorker([&](TWorkerEvents events, std::string& error) {
        return spares.Take(TWorkerMessage::Task, "{}", std::move(events), 10'000'000, error);
    });
}

TEST(WorkerSpares, TheWaitingWorkerGetsTheTaskAndNoOtherStarts) {
    test::TempDir dir;
    // Ends, as a stand-in can, once it has read its task.
    TWorkerSpares spares(StandIn(dir, "head -c 1 <&3 >/dev/null; exit 3"));
    spares.Keep(1);
    WaitForStarts(dir, 1);
    EXPECT_EQ(EndOfTaken(spares).ErrorMessage, "The conversion stopped unexpectedly: exit status 3");
    EXPECT_EQ(Started(dir).size(), 1u);
    EXPECT_EQ(spares.Waiting(), 0u);
}

TEST(WorkerSpares, AWorkerThatDiedWaitingIsNeverHandedATask) {
    test::TempDir dir;
    // The first dies at once; the next reads its task and ends.
    const std::string first = dir.file("first");
    TWorkerSpares spares(StandIn(
        dir, "if [ ! -e " + first + " ]; then touch " + first + "; exit 7; fi\nhead -c 1 <&3 >/dev/null; exit 3"));
    spares.Keep(1);
    WaitForStarts(dir, 1);
    const pid_t dead = Started(dir)[0];
    for (int i = 0; i < 500 && !Ended(dead); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Ended(dead));
    EXPECT_EQ(EndOfTaken(spares).ErrorMessage, "The conversion stopped unexpectedly: exit status 3");
    EXPECT_EQ(Started(dir).size(), 2u);
    EXPECT_FALSE(Exists(dead));  // reaped
}

TEST(WorkerSpares, SparesNotNeededAreEnded) {
    test::TempDir dir;
    std::vector<pid_t> pids;
    {
        TWorkerSpares spares(StandIn(dir, "exec sleep 600"));
        spares.Keep(2);
        WaitForStarts(dir, 2);
        pids = Started(dir);
        spares.Keep(1);
        EXPECT_EQ(spares.Waiting(), 1u);
        EXPECT_EQ(Exists(pids[0]) + Exists(pids[1]), 1);
    }
    // And the last with the pool itself.
    EXPECT_FALSE(Exists(pids[0]));
    EXPECT_FALSE(Exists(pids[1]));
}

}  // namespace
}  // namespace vexlo
