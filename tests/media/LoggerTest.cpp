/*
 * Tests the process-wide logger: how its levels map to library levels and back, which messages
 * pass the current level, level names, how library fragments join into lines per thread, delivery
 * on the main thread, the hook the loader installs into the library, and per-thread capture of the
 * last library error. LogCapture installs a collecting handler and in its destructor puts back the
 * handler, level and main-thread delivery. This keeps one test's logger state from reaching the
 * next, since all of them share the same instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media/FFmpegApi.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "platform/MainThread.h"

using namespace vexlo;

namespace {

// The arguments of one handler call as received.
struct Delivery {
    const void* sender;
    uint32_t thread;
    TLogLevel level;
    std::string text;
};

// Collects deliveries; resets the logger when done.
class LogCapture {
public:
    // With inMainThread false the handler runs on whichever thread logs, so the mutex guards both
    // vectors. onMain records, call by call, whether the handler ran on the bound main thread.
    explicit LogCapture(bool inMainThread) {
        FFLogger().SetTriggerEventInMainThread(inMainThread);
        FFLogger().SetOnLog([this](const void* s, uint32_t t, TLogLevel l, const std::string& m) {
            std::lock_guard<std::mutex> lock(mutex);
            got.push_back({s, t, l, m});
            onMain.push_back(MainThread::Instance().IsMainThread());
        });
    }
    ~LogCapture() {
        FFLogger().SetOnLog(nullptr);
        FFLogger().SetLogLevel(llInfo);
        FFLogger().SetTriggerEventInMainThread(true);
    }
    std::mutex mutex;
    std::vector<Delivery> got;
    std::vector<bool> onMain;
};

// Has the shape of the library's log callback and hands the va_list on to LibraryMessage, as the
// library itself would.
void LibraryLog(void* ctx, int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FFLogger().LibraryMessage(ctx, level, fmt, ap);
    va_end(ap);
}

}  // namespace

TEST(Logger, LevelConversions) {
    // Forward mapping is (n - 1) * 8: level 0 gives -8 and level 4 gives 24. Going back, a library
    // value falls to the highest level at or below it, so 7 gives llPanic and 47 gives llVerbose.
    // Values under -8 give llQuiet and values past 48 give llDebug.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(LibraryLevelOf(static_cast<TLogLevel>(n)), (n - 1) * 8);
    struct Case {
        int lib;
        TLogLevel level;
    } cases[] = {{-8, llQuiet},   {-100, llQuiet}, {0, llPanic},    {7, llPanic},    {8, llFatal},  {16, llError},
                 {24, llWarning}, {32, llInfo},    {40, llVerbose}, {47, llVerbose}, {48, llDebug}, {56, llDebug}};
    for (const auto& c : cases) EXPECT_EQ(LogLevelOfLibrary(c.lib), c.level) << c.lib;
}

TEST(Logger, DeliveryRules) {
    LogCapture cap(false);
    struct Case {
        TLogLevel current, message;
        bool delivered;
    } cases[] = {
        {llWarning, llInfo, false}, {llWarning, llVerbose, true}, {llWarning, llWarning, true},
        {llWarning, llError, true}, {llQuiet, llQuiet, true},     {llQuiet, llVerbose, false},
        {llQuiet, llError, false},  {llInfo, llDebug, false},     {llDebug, llDebug, true},
    };
    // The capture is emptied before each pair of current level and message level, so only this
    // message is counted.
    for (const auto& c : cases) {
        cap.got.clear();
        FFLogger().SetLogLevel(c.current);
        FFLogger().Log(&cap, c.message, "m");
        EXPECT_EQ(cap.got.size(), c.delivered ? 1u : 0u) << c.current << " " << c.message;
    }
}

// Names match in any letter case, and numbers go through the library mapping ("40" gives
// llVerbose). An unknown name throws, and the level is reset afterwards for later tests.
TEST(Logger, SetLevelByName) {
    struct Case {
        const char* name;
        TLogLevel level;
    } cases[] = {{"Debug", llDebug}, {"QUIET", llQuiet}, {"warning", llWarning},
                 {"24", llWarning},  {"40", llVerbose},  {"-8", llQuiet}};
    for (const auto& c : cases) {
        FFLogger().SetLevelByName(c.name);
        EXPECT_EQ(FFLogger().LogLevel(), c.level) << c.name;
    }
    EXPECT_THROW(FFLogger().SetLevelByName("loud"), std::invalid_argument);
    FFLogger().SetLogLevel(llInfo);
}

// The fake class reads its name through the context's first pointer, where library contexts keep
// their class. Text without a newline is held. At "\n" the joined line is delivered with the
// "[name @ address]" prefix of its first fragment, and the text after the newline starts the next
// line. The debug line is below the info level and is not delivered.
TEST(Logger, LibraryPartsJoinIntoOneLineWithPrefixOfFirstPart) {
    LogCapture cap(false);
    AVClass cls{};
    cls.class_name = "demo";
    cls.item_name = [](void* ctx) { return (*static_cast<AVClass**>(ctx))->class_name; };
    struct {
        const AVClass* c;
    } ctx{&cls};
    LibraryLog(&ctx, AV_LOG_INFO, "abc");
    LibraryLog(nullptr, AV_LOG_INFO, "def\nsecond ");
    LibraryLog(nullptr, AV_LOG_INFO, "line\n");
    LibraryLog(nullptr, AV_LOG_DEBUG, "dropped above the level\n");
    ASSERT_EQ(cap.got.size(), 2u);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[demo @ %p]", static_cast<void*>(&ctx));
    EXPECT_EQ(cap.got[0].text, std::string(prefix) + "abcdef");
    EXPECT_EQ(cap.got[0].sender, &FFLogger());
    EXPECT_EQ(cap.got[0].level, llInfo);
    EXPECT_EQ(cap.got[1].text, "second line");
}

// Each thread writes every line in three fragments. Lines must stay per thread: each delivered
// line reads "t-t-i", with i counting up from 0 for the thread that wrote it.
TEST(Logger, TwoThreadsWritingPartialLinesGetTheirOwnLines) {
    LogCapture cap(false);
    constexpr int kLines = 200;
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            LibraryLog(nullptr, AV_LOG_INFO, "%c-", tag);
            LibraryLog(nullptr, AV_LOG_INFO, "%c-%d", tag, i);
            LibraryLog(nullptr, AV_LOG_INFO, "\n");
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    ASSERT_EQ(cap.got.size(), 2u * kLines);
    std::map<uint32_t, int> next;
    std::map<uint32_t, char> tagOf;
    for (const auto& d : cap.got) {
        char tag = d.text[0];
        if (!tagOf.count(d.thread)) tagOf[d.thread] = tag;
        EXPECT_EQ(tagOf[d.thread], tag);
        EXPECT_EQ(d.text, (std::string{tag, '-', tag, '-'} + std::to_string(next[d.thread]++)));
    }
    EXPECT_EQ(tagOf.size(), 2u);
}

// Three workers log 20 error lines each. The handler must run only on the main thread, and the
// sender pointer must arrive unchanged.
TEST(Logger, InMainThreadDeliveryRunsOnMainThreadWhileWorkersWait) {
    MainThread::Instance().BindToCurrentThread();
    LogCapture cap(true);
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) FFLogger().LogF(&done, llError, "w%d-%d", t, i);
            ++done;
        });
    // Workers wait for their delivery, so the main thread has to pump before joining them.
    EXPECT_TRUE(MainThread::Instance().PumpUntil([&] { return done == 3; }, std::chrono::seconds(20)));
    for (auto& w : workers) w.join();
    ASSERT_EQ(cap.got.size(), 60u);
    for (bool main : cap.onMain) EXPECT_TRUE(main);
    for (const auto& d : cap.got) EXPECT_EQ(d.sender, &done);
}

// Setting the level also sets the library's own level. Library output arrives through the
// installed callback, lines below the level are dropped, and the trailing newline is cut off.
TEST(Logger, LoaderInstallsCallbackSoLibraryOutputArrives) {
    auto& loader = TFFmpegLoader::Instance();
    ASSERT_TRUE(loader.Load(kConverterLibraries)) << loader.LastError();
    LogCapture cap(false);
    FFLogger().SetLogLevel(llWarning);
    EXPECT_EQ(ff::avutil.av_log_get_level(), AV_LOG_WARNING);
    ff::avutil.av_log(nullptr, AV_LOG_ERROR, "from the library %d\n", 7);
    ff::avutil.av_log(nullptr, AV_LOG_INFO, "not wanted\n");
    ASSERT_EQ(cap.got.size(), 1u);
    EXPECT_EQ(cap.got[0].text, "from the library 7");
    EXPECT_EQ(cap.got[0].level, llError);
}

// The library's reason behind a failed call reaches the job even with the log silenced:
// the last error line of this thread, in pieces or not; warnings, other threads and lines
// before the capture began are not the reason.
TEST(Logger, ErrorCaptureKeepsTheLastLibraryErrorOfItsThread) {
    // A capture keeps the last error line of its own thread, joined from fragments, even at the
    // quiet level. A nested capture starts empty, and TextOr gives the fallback then. The outer
    // capture still holds "first reason" after the inner one has taken later lines, and lines
    // before a capture, warnings and other threads' errors never count.
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    LogCapture cap(false);
    FFLogger().SetLogLevel(llQuiet);
    LibraryLog(nullptr, AV_LOG_ERROR, "before the capture\n");
    {
        TLibraryErrorCapture outer;
        LibraryLog(nullptr, AV_LOG_ERROR, "first reason\n");
        {
            TLibraryErrorCapture inner;
            EXPECT_EQ(inner.TextOr("none"), "none");
            LibraryLog(nullptr, AV_LOG_ERROR, "Could not find tag ");
            LibraryLog(nullptr, AV_LOG_ERROR, "for codec %s\n", "wmv2");
            LibraryLog(nullptr, AV_LOG_WARNING, "only a warning\n");
            std::thread([] { LibraryLog(nullptr, AV_LOG_ERROR, "another thread\n"); }).join();
            EXPECT_EQ(inner.Text(), "Could not find tag for codec wmv2");
        }
        EXPECT_EQ(outer.Text(), "first reason");
    }
    EXPECT_TRUE(cap.got.empty()) << "nothing is delivered at the quiet level";
}
