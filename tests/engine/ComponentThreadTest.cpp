// The component's threads: worker priorities and ordered terminate deliveries.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ConvertThread.h"
#include "engine/DoTerminateThread.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"

using namespace vexlo;

namespace {

struct ThreadPriorityState {
    // policy starts at -1, which matches no scheduling policy.
    int policy = -1;
    int nice = 0;
};

// Reads the calling thread's policy with pthread_getschedparam and its nice value with getpriority
// on its kernel thread id; on Linux nice is per thread, so PRIO_PROCESS with a tid reads just this
// thread.
ThreadPriorityState CurrentPriority() {
    ThreadPriorityState s;
    sched_param sp{};
    pthread_getschedparam(pthread_self(), &s.policy, &sp);
    // getpriority can return -1 as a genuine nice value, so errno is cleared beforehand.
    errno = 0;
    s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return s;
}

// Runs body on a TConvertThread of the given priority and waits for it.
ThreadPriorityState RunAt(TThreadPriority priority, const std::function<void()>& before = {}) {
    ThreadPriorityState seen;
    TConvertThread t(
        [&] {
            if (before) before();
            seen = CurrentPriority();
        },
        priority);
    // A new TConvertThread does not run until Resume: before that, Started is false and Done is
    // already true.
    EXPECT_FALSE(t.Started());
    EXPECT_TRUE(t.Done());
    t.Resume();
    // WaitFor returns after the body has run, so seen is filled before it is returned.
    t.WaitFor();
    EXPECT_TRUE(t.Done());
    return seen;
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (capabilities are per thread).
void DropNiceCapability() {
    // Version 3 takes two data words because capability bits span 64 bits, and pid 0 in the header
    // means the calling thread; CAP_TO_INDEX picks the word holding CAP_SYS_NICE and CAP_TO_MASK
    // its bit.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    // Only the effective bit is cleared; the permitted set is left as it was.
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

}  // namespace

TEST(ConvertThread, PrioritiesMapOntoPolicyAndNiceValues) {
    MainThread::Instance().BindToCurrentThread();
    struct Case {
        TThreadPriority priority;
        int policy;
        int nice;
    };
    const Case cases[] = {
        {TThreadPriority::tpIdle, SCHED_IDLE, 0},
        {TThreadPriority::tpLowest, SCHED_OTHER, 19},
        {TThreadPriority::tpLower, SCHED_OTHER, 10},
        {TThreadPriority::tpNormal, SCHED_OTHER, 0},
    };
    // Each case runs on a fresh thread started from the test thread, so one case's setting does
    // not carry into the next.
    for (const Case& c : cases) {
        ThreadPriorityState s = RunAt(c.priority);
        EXPECT_EQ(s.policy, c.policy) << static_cast<int>(c.priority);
        // Only SCHED_OTHER rows compare nice; the tpIdle row's nice is not checked.
        if (c.policy == SCHED_OTHER) {
            EXPECT_EQ(s.nice, c.nice) << static_cast<int>(c.priority);
        }
    }
}

TEST(ConvertThread, AThreadStartedFromALowWorkerStillGetsItsOwnPriority) {
    MainThread::Instance().BindToCurrentThread();
    ThreadPriorityState inner;
    // The outer worker runs under SCHED_IDLE, and a thread it creates would inherit that policy,
    // so the expected SCHED_OTHER with nice 10 shows that tpLower is applied as a policy as well
    // as a nice value.
    RunAt(TThreadPriority::tpIdle, [&] {
        // A worker starting its successor, as a task's end does; nothing may be inherited.
        TConvertThread t([&] { inner = CurrentPriority(); }, TThreadPriority::tpLower);
        t.Resume();
        t.WaitFor();
    });
    EXPECT_EQ(inner.policy, SCHED_OTHER);
    EXPECT_EQ(inner.nice, 10);
}

TEST(ConvertThread, ARefusedPriorityIsLoggedAndTheBodyStillRuns) {
    MainThread::Instance().BindToCurrentThread();
    std::mutex m;
    std::vector<std::string> warnings;
    // Log events are handed over on the thread that writes them, since nothing pumps the main
    // thread in this test; the mutex guards warnings against that thread.
    FFLogger().SetTriggerEventInMainThread(false);
    // llInfo lets warnings through to the callback.
    FFLogger().SetLogLevel(llInfo);
    FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
        std::lock_guard<std::mutex> lock(m);
        if (level == llWarning) warnings.push_back(msg);
    });
    bool ran = false;
    bool applied = true;
    std::thread unprivileged([&] {
        DropNiceCapability();
        // Raising the priority needs the capability just dropped (or root's rlimit).
        applied = ApplyThreadPriority(TThreadPriority::tpHighest);
        ran = true;
    });
    // join orders the thread's writes to ran and applied before the reads below.
    unprivileged.join();
    // The callback is cleared before the locals it captures go out of scope.
    FFLogger().SetOnLog(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(applied);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Cannot set thread priority highest"), std::string::npos) << warnings[0];
}

TEST(ConvertThread, WaitForServesTheMainThreadMeanwhile) {
    MainThread::Instance().BindToCurrentThread();
    int ranOnMain = 0;
    // The body queues work for the main thread, and this thread was just bound as main.
    TConvertThread t([&] { MainThread::Instance().Call([&] { ++ranOnMain; }); }, TThreadPriority::tpNormal);
    t.Resume();
    t.WaitFor();
    // A count of 1 right after WaitFor shows that WaitFor ran the queued call on this thread while
    // it waited.
    EXPECT_EQ(ranOnMain, 1);
}

TEST(TerminateDeliveries, LaterDeliveriesNeverOvertakeASlowOne) {
    MainThread::Instance().BindToCurrentThread();
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    {
        TTerminateDeliveries deliveries;
        for (int i = 0; i < 12; ++i) {
            // Delivery i sleeps 12 - i ms, from 12 ms for the first down to 1 ms for the last, so
            // a delivery run alongside an earlier one would finish first.
            deliveries.Deliver([&, i] {
                // The earlier a delivery, the longer it takes.
                std::this_thread::sleep_for(std::chrono::milliseconds(12 - i));
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
        }
        // The block's end destroys deliveries, so the full order is compared only after it is
        // gone.
        deliveries.WaitAll();
        EXPECT_EQ(order.size(), 12u);
    }
    std::vector<int> expected(12);
    for (int i = 0; i < 12; ++i) expected[i] = i;
    // Order 0 to 11 despite the falling delays shows that each delivery waits for the one before
    // it.
    EXPECT_EQ(order, expected);
    // No delivery ran on the test thread, so Deliver hands its work to other threads.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}
