/*
 * Tests for the logger and its bridge from the library's `av_log` calls: the level conversions,
 * which levels are delivered, how fragments become whole lines, and the thread a line is handled
 * on. The fixture installs the bridge and a handler that copies each delivered line into `lines_`
 * under `mutex_`. Tests then log directly or through `av_log` and read a snapshot with `Lines()`.
 * Every test starts at level info with delivery in the logging thread, and `TearDown` puts the
 * logger back to main-thread delivery with no handler.
 */
#include "base/FFmpegLogger.h"
#include "base/MainThread.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

using namespace tarnel;

namespace {

// One delivered call as the handler received it; `handlerThread` is the thread the handler ran on,
// which can differ from the thread named by `threadId` when delivery is moved to the main thread.
struct Line {
    const void* sender;
    uint32_t threadId;
    TLogLevel level;
    std::string text;
    std::thread::id handlerThread;
};

// Captures delivered lines directly in the logging thread, and restores the logger afterwards.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger().InstallLogBridge();
        Logger().SetLogLevel(llInfo);
        // With delivery in the logging thread, a line is already in `lines_` when the logging call
        // returns, so tests can assert right after logging without pumping messages.
        Logger().SetTriggerEventInMainThread(false);
        Logger().SetOnLog(
            [this](const void* sender, uint32_t thread, TLogLevel level, const std::string& text) {
                // The lock is needed because the handler also runs on worker threads, as in the
                // two-thread fragment test.
                std::lock_guard lock(mutex_);
                lines_.push_back({sender, thread, level, text, std::this_thread::get_id()});
            });
    }
    void TearDown() override {
        // The handler is cleared first because its lambda captures `this`, and the fixture object
        // is destroyed after the test.
        Logger().SetOnLog(nullptr);
        Logger().SetTriggerEventInMainThread(true);
        Logger().SetLogLevel(llInfo);
    }
    // Returns a copy taken under the lock, so assertions read a fixed snapshot while other threads
    // may still append.
    std::vector<Line> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::mutex mutex_;
    std::vector<Line> lines_;
};

// Library levels between two named thresholds map down to the lower one: -7 and 7 give panic, 15
// gives fatal, and 56 gives debug. The reverse mapping returns the threshold itself, for example
// warning gives 24.
TEST(LogLevelConversion, LibraryLevelsMapToLogLevels) {
    const std::pair<int, TLogLevel> cases[] = {{-8, llQuiet}, {-7, llPanic},   {0, llPanic},  {7, llPanic},
                                               {8, llFatal},  {15, llFatal},   {16, llError}, {24, llWarning},
                                               {32, llInfo},  {40, llVerbose}, {48, llDebug}, {56, llDebug}};
    for (const auto& [library, level] : cases)
        EXPECT_EQ(LibraryToLogLevel(library), level) << "library level " << library;
    EXPECT_EQ(LogLevelToLibrary(llQuiet), -8);
    EXPECT_EQ(LogLevelToLibrary(llWarning), 24);
    EXPECT_EQ(LogLevelToLibrary(llDebug), 48);
}

// At level error, the verbose "stats" line still passes but info is dropped. At quiet, verbose is
// dropped too, yet a call made at `llQuiet` itself is delivered, formatted printf-style by
// `LogFmt`. That leaves 3 lines.
TEST_F(LoggerTest, DeliveryRuleLetsVerboseThroughUnlessQuiet) {
    Logger().SetLogLevel(llError);
    Logger().Log(this, llVerbose, "stats");
    Logger().Log(this, llInfo, "info is above error");
    Logger().Log(this, llError, "error");
    Logger().SetLogLevel(llQuiet);
    Logger().Log(this, llVerbose, "not when quiet");
    Logger().LogFmt(this, llQuiet, "quiet %d", 7);

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "stats");
    EXPECT_EQ(lines[0].sender, this);
    EXPECT_EQ(lines[0].threadId, CurrentThreadId());
    EXPECT_EQ(lines[1].text, "error");
    EXPECT_EQ(lines[2].text, "quiet 7");
}

// Names match in any case, and a number is read on the library's scale: "20" falls between 16 and
// 24, so it gives error. The library's own level follows the setting. An unknown name or trailing
// characters throw, and the level stays debug.
TEST_F(LoggerTest, SetLogLevelByName) {
    Logger().SetLogLevelByName("WARNING");
    EXPECT_EQ(Logger().LogLevel(), llWarning);
    EXPECT_EQ(av_log_get_level(), 24);
    Logger().SetLogLevelByName("20");
    EXPECT_EQ(Logger().LogLevel(), llError);
    Logger().SetLogLevelByName("debug");
    EXPECT_EQ(Logger().LogLevel(), llDebug);
    EXPECT_THROW(Logger().SetLogLevelByName("loud"), std::invalid_argument);
    EXPECT_THROW(Logger().SetLogLevelByName("12x"), std::invalid_argument);
    EXPECT_EQ(Logger().LogLevel(), llDebug);
}

TEST_F(LoggerTest, BridgeFiltersByLibraryLevelAndConvertsLevels) {
    // `AV_LOG_VERBOSE` (40) is above the fixture's info level (32), so this line is not delivered.
    av_log(nullptr, AV_LOG_VERBOSE, "dropped before formatting\n");
    av_log(nullptr, AV_LOG_WARNING, "warned %s\n", "here");

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "warned here");
    EXPECT_EQ(lines[0].level, llWarning);
    // A null `av_log` context gives the logger itself as the sender, and the trailing newline is
    // stripped.
    EXPECT_EQ(lines[0].sender, &Logger());
}

TEST_F(LoggerTest, BridgeJoinsFragmentsIntoOneLineWithOnePrefix) {
    AVFormatContext* context = avformat_alloc_context();
    // Reads the `AVClass` pointer that the library keeps as the struct's first member, to build
    // the same `item_name` the prefix uses.
    const AVClass* avClass = *reinterpret_cast<AVClass**>(context);
    const std::string name = avClass->item_name(context);
    av_log(context, AV_LOG_INFO, "abc");
    // Without a newline the fragment is held as pending text, so nothing is delivered yet.
    EXPECT_TRUE(Lines().empty());
    av_log(context, AV_LOG_INFO, "def\nrest");
    av_log(nullptr, AV_LOG_INFO, "abc");
    av_log(nullptr, AV_LOG_INFO, "def\n");
    // The context is freed here; later only its address is formatted, and it is never
    // dereferenced.
    avformat_free_context(context);

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(context));
    EXPECT_EQ(lines[0].text, "[" + name + " @ " + address + "] abcdef");
    // The second line continues the pending "rest": the prefix marks only the start of a line.
    EXPECT_EQ(lines[1].text, "restabcdef");
    // The final newline completes the line, so no text stays pending for this thread.
    EXPECT_EQ(Logger().PendingText(CurrentThreadId()), "");
}

TEST_F(LoggerTest, BridgeKeepsEachThreadsFragmentsApart) {
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    int turn = 0;
    // The turns interleave the threads strictly: turn 0 is one-a, 1 is two-a, 2 is one-b and 3 is
    // two-b. Each thread waits for its turn under `turnMutex` and logs while holding it.
    auto fragments = [&](int first, const char* a, const char* b) {
        auto takeTurn = [&](int mine, const char* text) {
            std::unique_lock lock(turnMutex);
            turnChanged.wait(lock, [&] { return turn == mine; });
            av_log(nullptr, AV_LOG_INFO, "%s", text);
            ++turn;
            turnChanged.notify_all();
        };
        takeTurn(first, a);
        takeTurn(first + 2, b);
    };
    std::thread one(fragments, 0, "one-a ", "one-b\n");
    std::thread two(fragments, 1, "two-a ", "two-b\n");
    one.join();
    two.join();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Thread one completes its line at turn 2, before thread two does at turn 3, so the order is
    // fixed. Each line holds only its own thread's fragments.
    EXPECT_EQ(lines[0].text, "one-a one-b");
    EXPECT_EQ(lines[1].text, "two-a two-b");
    EXPECT_NE(lines[0].threadId, lines[1].threadId);
}

TEST_F(LoggerTest, DeliversInTheMainThreadWhenAsked) {
    Logger().SetTriggerEventInMainThread(true);
    std::thread worker([] { Logger().Log(nullptr, llInfo, "from worker"); });
    // The worker never waits for the main thread: its line is handled when the main thread runs
    // its pending calls.
    worker.join();
    // The worker has ended, but its line is still queued for the main thread.
    EXPECT_TRUE(Lines().empty());
    ProcessMessages();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "from worker");
    EXPECT_NE(lines[0].threadId, CurrentThreadId());
    // The line keeps the worker's thread id, while the handler runs in the test's thread, where
    // `ProcessMessages` ran the queued call.
    EXPECT_EQ(lines[0].handlerThread, std::this_thread::get_id());
}

} // namespace
