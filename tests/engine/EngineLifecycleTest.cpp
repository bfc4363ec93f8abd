#include "Waiting.h"
#include "base/FFmpegException.h"
#include "base/FFmpegLoader.h"
#include "base/MainThread.h"
#include "engine/FFmpeg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tarnel;
using namespace std::chrono_literals;

namespace {

// An engine whose conversion is a loop over safe points, so the life cycle can be driven without
// media: it counts iterations until a stop is requested, or fails at once when told to.
class LoopingEngine : public TCustomFFmpeg {
public:
    LoopingEngine() {
        Reset();
        TerminateCallback = [this](TCustomFFmpeg& engine) {
            EXPECT_EQ(&engine, this);
            EXPECT_FALSE(engine.IsRunning());
            EXPECT_TRUE(engine.IsTerminated());
            ++terminations;
        };
    }
    // A stepwise worker waits on members of this class: it is stopped before they go.
    ~LoopingEngine() override {
        if (stepwise)
            Stop(true);
    }

    // Stands in for opened files, so Start's checks can be met without media.
    void SetFileCounts(int inputs, int outputs) {
        inputFileCount_ = inputs;
        outputFileCount_ = outputs;
    }

    // From the test's thread: one more iteration for a stepwise engine.
    void Step() {
        std::lock_guard lock(stepMutex_);
        ++steps_;
        stepGiven_.notify_all();
    }

    std::atomic<int> iterations{0};
    std::atomic<int> safePoints{0}; // safe points the worker has come to, counted before each
    std::atomic<int> terminations{0};
    bool failWith = false;
    // Set before Start: after each iteration the worker waits for a Step (or a stop) instead of
    // going on by itself, so the test knows where it is.
    bool stepwise = false;

protected:
    void Transcode() override {
        if (failWith)
            throw FFmpegException("Could not open codec");
        for (;;) {
            ++safePoints;
            if (CheckStopAndPause())
                break;
            ++iterations;
            if (stepwise)
                WaitForStep();
            else
                std::this_thread::sleep_for(1ms);
        }
        SetFinished(!StopRequested());
    }

private:
    void WaitForStep() {
        std::unique_lock lock(stepMutex_);
        while (steps_ == 0 && !StopRequested())
            stepGiven_.wait_for(lock, 1ms); // a stop does not wake this wait
        if (steps_ > 0)
            --steps_;
    }

    std::mutex stepMutex_;
    std::condition_variable stepGiven_;
    int steps_ = 0; // guarded by stepMutex_
};

template <typename Condition>
bool Eventually(Condition condition) {
    return test::PollUntil(condition);
}

class EngineLifecycle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError(); }
};

TEST_F(EngineLifecycle, ConstructionAppliesTheDefaults) {
    LoopingEngine engine;
    const TOptionState& o = engine.Options();
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.AudioVolume, 256);
    EXPECT_EQ(o.IntraDcPrecision, 8);
    EXPECT_EQ(o.RecordingTime, INT64_MAX);
    EXPECT_EQ(o.VideoSync, -1);
    EXPECT_EQ(o.TopFieldFirst, -1);
    EXPECT_FLOAT_EQ(o.AudioQScale, -99999.0f);
    EXPECT_FLOAT_EQ(o.MuxMaxDelay, 0.7f);
    EXPECT_EQ(o.MaxFrames[0], INT32_MAX);
    EXPECT_EQ(engine.ProgressInterval, 500000);
    EXPECT_EQ(engine.PreviewInterval, 100000);
    EXPECT_EQ(engine.TotalDuration(), -1);
}

TEST_F(EngineLifecycle, TypedSettersIgnoreUnsetValues) {
    LoopingEngine engine;
    engine.SetStartTime(AV_NOPTS_VALUE);
    engine.SetRecordingTime(AV_NOPTS_VALUE);
    engine.SetAudioVolume(-1);
    engine.SetMuxDelay(0);
    EXPECT_EQ(engine.Options().StartTime, 0);
    EXPECT_EQ(engine.Options().RecordingTime, INT64_MAX);
    EXPECT_EQ(engine.TotalDuration(), -1);
    EXPECT_EQ(engine.Options().AudioVolume, 256);
    EXPECT_FLOAT_EQ(engine.Options().MuxMaxDelay, 0.7f);

    engine.SetStartTime(1500000);
    engine.SetRecordingTime(4000000);
    engine.SetAudioVolume(512);
    engine.AddMetadata("title", "Clip");
    EXPECT_EQ(engine.Options().StartTime, 1500000);
    EXPECT_EQ(engine.Options().RecordingTime, 4000000);
    EXPECT_EQ(engine.TotalDuration(), 4000000);
    EXPECT_EQ(engine.Options().AudioVolume, 512);
    ASSERT_EQ(engine.PendingMetadata().size(), 1u);
    engine.Defaults(); // pending metadata belongs to the next output, not to the option state
    EXPECT_EQ(engine.PendingMetadata().size(), 1u);
}

TEST_F(EngineLifecycle, StartWithoutFilesTerminatesOnceWithTheMessage) {
    struct Case {
        int inputs;
        int outputs;
        const char* message;
    };
    for (const Case& c : {Case{1, 0, "At least one output file must be specified"},
                          Case{0, 1, "At least one input file must be specified"}}) {
        LoopingEngine engine;
        engine.SetFileCounts(c.inputs, c.outputs);
        EXPECT_EQ(engine.Start(true), nullptr);
        EXPECT_EQ(engine.terminations, 1);
        EXPECT_TRUE(engine.ErrorOccurred());
        EXPECT_EQ(engine.ErrorMessage(), c.message);
        EXPECT_TRUE(engine.IsTerminated());
        EXPECT_FALSE(engine.IsFinished());
        // A terminated engine does not start again.
        EXPECT_EQ(engine.Start(true), nullptr);
        EXPECT_EQ(engine.terminations, 1);
    }
}

TEST_F(EngineLifecycle, SecondStartWhileRunningReturnsNull) {
    LoopingEngine engine;
    engine.SetFileCounts(1, 1);
    TConvertThread* thread = engine.Start(true);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(engine.Start(true), nullptr);
    thread->Resume();
    ASSERT_TRUE(Eventually([&] { return engine.iterations > 0; }));
    engine.Stop(true);
    EXPECT_EQ(engine.terminations, 1);
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_FALSE(engine.ErrorOccurred());
    EXPECT_EQ(engine.Thread(), nullptr);
}

TEST_F(EngineLifecycle, PauseHoldsTheWorkerAndStopFromAnotherThreadReleasesIt) {
    LoopingEngine engine;
    engine.SetFileCounts(1, 1);
    engine.stepwise = true;
    engine.Start(true)->Resume();
    // The worker is in its first iteration, waiting for a step.
    ASSERT_TRUE(Eventually([&] { return engine.iterations == 1; }));

    engine.Pause();
    // Paused inside an iteration, the worker finishes it and waits at its next safe point.
    engine.Step();
    ASSERT_TRUE(Eventually([&] { return engine.safePoints == 2; })) << "the iteration did not finish";
    // Steps it would take if it were not held; however long the test looks, none is taken.
    engine.Step();
    engine.Step();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(engine.iterations, 1);
    EXPECT_EQ(engine.safePoints, 2);

    // Resumed, it takes the two steps and waits in its fourth iteration for the next.
    engine.Resume();
    ASSERT_TRUE(Eventually([&] { return engine.iterations == 4; }));

    // Held at a safe point again, a stop from another thread releases it.
    engine.Pause();
    engine.Step();
    ASSERT_TRUE(Eventually([&] { return engine.safePoints == 5; }));
    std::thread controller([&] { engine.Stop(true); });
    controller.join();
    EXPECT_EQ(engine.terminations, 1);
    EXPECT_TRUE(engine.IsTerminated());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(engine.IsFinished());
}

TEST_F(EngineLifecycle, FailureDuringTheRunIsReportedAndStillTerminates) {
    LoopingEngine engine;
    engine.failWith = true;
    engine.SetFileCounts(1, 1);
    EXPECT_EQ(engine.Start(false), nullptr); // runs in this thread
    EXPECT_EQ(engine.terminations, 1);
    EXPECT_TRUE(engine.ErrorOccurred());
    EXPECT_EQ(engine.ErrorMessage(), "Could not open codec");
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_EQ(engine.InputFileCount(), 0); // freed after the run
}

TEST_F(EngineLifecycle, StopOrTerminateReportsAnEngineThatNeverStarted) {
    LoopingEngine engine;
    std::thread::id terminatedOn;
    engine.TerminateCallback = [&](TCustomFFmpeg&) {
        terminatedOn = std::this_thread::get_id();
        ++engine.terminations;
    };
    engine.StopOrTerminate(true);
    EXPECT_EQ(engine.terminations, 1);
    EXPECT_NE(terminatedOn, std::this_thread::get_id());
    engine.StopOrTerminate(true);
    EXPECT_EQ(engine.terminations, 1);
}

TEST_F(EngineLifecycle, WaitingStopNeedsNoMainThreadCalls) {
    LoopingEngine engine;
    bool ranOnMainThread = false;
    engine.TerminateCallback = [&](TCustomFFmpeg&) {
        // Posts work to the main thread, which is blocked in Stop(true) below and runs it after.
        PostToMainThread([&] { ranOnMainThread = IsMainThread(); });
        ++engine.terminations;
    };
    engine.SetFileCounts(1, 1);
    engine.Start(true)->Resume();
    ASSERT_TRUE(Eventually([&] { return engine.iterations > 0; }));
    engine.Stop(true);
    EXPECT_EQ(engine.terminations, 1);
    EXPECT_FALSE(ranOnMainThread);
    ProcessMessages();
    EXPECT_TRUE(ranOnMainThread);
}

TEST_F(EngineLifecycle, DestroyingARunningEngineStopsIt) {
    std::atomic<int> terminations{0};
    {
        LoopingEngine engine;
        engine.TerminateCallback = [&](TCustomFFmpeg&) {
            ++terminations;
        };
        engine.SetFileCounts(1, 1);
        engine.Start(true)->Resume();
        ASSERT_TRUE(Eventually([&] { return engine.iterations > 0; }));
    }
    EXPECT_EQ(terminations, 1);
}

} // namespace
