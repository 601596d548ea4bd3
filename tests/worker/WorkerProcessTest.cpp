// A worker that dies or hangs fails its job with what happened, and the program that started
// it carries on. Stand-in workers (shell scripts) play each way of ending.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "WorkerEnd.h"
#include "support/TempDir.h"
#include "worker/WorkerProcess.h"

namespace vexlo {
namespace {

// The end of a worker running `script` as its body.
TTerminateInfo EndOf(const test::TempDir& dir, const std::string& script, int64_t stallUs = 10'000'000) {
    const std::string program = dir.file("worker.sh");
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    ::chmod(program.c_str(), 0755);
    return test::EndOfWorker([&](TWorkerEvents events, std::string& error) {
        return TWorkerProcess::Start(program, TWorkerMessage::Task, "{}", std::move(events), stallUs, error);
    });
}

TEST(WorkerProcess, AWorkerThatDiesFailsItsJobSayingHow) {
    test::TempDir dir;
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"kill -SEGV $$", "The conversion stopped unexpectedly: signal 11 (Segmentation fault)"},
        {"kill -KILL $$", "The conversion stopped unexpectedly: signal 9 (Killed)"},
        {"kill -ABRT $$", "The conversion stopped unexpectedly: signal 6 (Aborted)"},
        {"exit 3", "The conversion stopped unexpectedly: exit status 3"},
        // Ended well but said nothing: no result is no success.
        {"exit 0", "The conversion stopped unexpectedly: exit status 0"},
    };
    for (const auto& c : cases) {
        const TTerminateInfo end = EndOf(dir, c.script);
        EXPECT_TRUE(end.Failed) << c.script;
        EXPECT_FALSE(end.Finished) << c.script;
        EXPECT_EQ(end.ErrorMessage, c.message) << c.script;
    }
}

TEST(WorkerProcess, AWorkerWithoutProgressIsStoppedAfterTheTimeOut) {
    test::TempDir dir;
    const TTerminateInfo end = EndOf(dir, "exec sleep 600", 1'000'000);
    EXPECT_TRUE(end.Failed);
    EXPECT_EQ(end.ErrorMessage, "The conversion stopped unexpectedly: no progress for 1 s");
}

TEST(WorkerProcess, AProgramThatCannotBeStartedSaysSo) {
    std::string error;
    EXPECT_FALSE(TWorkerProcess::Start("/nonexistent/vexlo-cli", TWorkerMessage::Task, "{}", {}, 1'000'000, error));
    EXPECT_NE(error.find("/nonexistent/vexlo-cli"), std::string::npos) << error;
}

}  // namespace
}  // namespace vexlo
