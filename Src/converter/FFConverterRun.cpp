// Running the component's tasks: starting them (in the caller's thread or on worker threads),
// pausing, stopping, and the four events: the hook in the conversion thread, the other three
// through the report queue.
#include "base/FFmpegException.h"
#include "base/MainThread.h"
#include "converter/FFConverter.h"

#include <utility>

namespace tarnel {

void TCustomFFConverter::StartTask(int count) {
    std::unique_lock lock(terminateLock_);
    RefuseWhileWorking("StartTask");
    finished_ = 0;
    next_ = 0;
    remaining_ = TaskCount();
    allDone_ = false;
    background_ = count > 0;
    working_ = true;
    if (remaining_ == 0) {
        // Nothing to run: the final report comes at once, so the run is complete.
        lock.unlock();
        reports_.Add(TTerminateInfo{-1, true, false, {}}, ReportConsumer());
        lock.lock();
        allDone_ = true;
        return;
    }
    if (background_) {
        // Tasks that end quickly report under the same lock, so they wait until all are started.
        for (int started = 0; started < count && remaining_ > 0; ++started) {
            if (TFFmpeg* task = TakeNextTaskLocked())
                Launch(*task);
        }
        return;
    }
    while (TFFmpeg* task = TakeNextTaskLocked()) {
        lock.unlock();
        Launch(*task); // reports its end through DoTerminate, which takes the lock
        lock.lock();
    }
}

TFFmpeg* TCustomFFConverter::TakeNextTaskLocked() {
    if (remaining_ <= 0 || next_ >= TaskCount())
        return nullptr;
    remaining_ -= 1;
    TFFmpeg* task = tasks_[next_].get();
    next_ += 1;
    task->ProgressInterval = int64_t{progressIntervalMs_} * 1000;
    return task;
}

void TCustomFFConverter::Launch(TFFmpeg& task) {
    if (TConvertThread* thread = task.Start(background_, threadPriority_))
        thread->Resume();
}

void TCustomFFConverter::Pause() {
    if (!background_)
        return;
    for (auto& task : tasks_)
        task->Pause();
}

void TCustomFFConverter::Resume() {
    if (!background_)
        return;
    for (auto& task : tasks_)
        task->Resume();
}

void TCustomFFConverter::Stop(bool wait) {
    {
        std::lock_guard opening(openingMutex_);
        if (opening_)
            opening_->Stop(false);
    }
    probe_.Stop();
    {
        std::lock_guard lock(terminateLock_);
        remaining_ = 0;
        // Without a run there is nothing more to stop, and AddTask may be changing the task list.
        if (!working_)
            return;
    }
    for (auto& task : tasks_)
        task->StopOrTerminate(wait);
}

TReportConsumer TCustomFFConverter::ReportConsumer() const {
    if (!background_ && (!triggerInMainThread_ || IsMainThread()))
        return TReportConsumer::CallerThread;
    return triggerInMainThread_ ? TReportConsumer::MainThread : TReportConsumer::DeliveryThread;
}

void TCustomFFConverter::HandOut(const TReportQueue::TReport& report) {
    if (const auto* progress = std::get_if<TProgressInfo>(&report)) {
        TProgressInfo copy = *progress;
        if (OnProgress_)
            OnProgress_(*this, &copy);
    } else if (const auto* picture = std::get_if<TReportQueue::TPicture>(&report)) {
        if (OnPreviewBitmap_)
            OnPreviewBitmap_(*this,
                             {picture->TaskIndex, picture->Bitmap.get(), picture->FrameNumber, picture->PTS});
    } else if (OnTerminate_) {
        OnTerminate_(*this, std::get<TTerminateInfo>(report));
    }
}

// Runs in the conversion thread: the handler draws on the picture before it is encoded.
void TCustomFFConverter::DoCustomHook(TFFmpeg& task, TBitmap& bitmap, bool& stopHook, bool& update,
                                      int64_t pts, int32_t frameNumber) {
    if (!OnCustomHook_)
        return;
    std::lock_guard lock(hookLock_);
    hookInfo_ = {IndexOf(task), &bitmap, frameNumber, pts, update, stopHook};
    {
        std::lock_guard canvas(bitmap.CanvasLock());
        OnCustomHook_(*this, &hookInfo_);
    }
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
}

void TCustomFFConverter::DoPreviewBitmap(TFFmpeg& task, TBitmap& bitmap, int64_t pts, int32_t frameNumber) {
    if (!OnPreviewBitmap_)
        return;
    std::lock_guard canvas(bitmap.CanvasLock());
    reports_.AddPicture(IndexOf(task), bitmap, frameNumber, pts, ReportConsumer());
}

void TCustomFFConverter::DoProgress(TFFmpeg& task, int32_t fileIndex, int64_t totalDuration,
                                    int64_t outputTime, int64_t outputSize, float bitRate, float quality,
                                    int32_t fps, int32_t frameNumber) {
    if (!OnProgress_)
        return;
    reports_.Add(TProgressInfo{IndexOf(task), fileIndex, frameNumber, fps, quality, bitRate, outputSize,
                               outputTime, totalDuration},
                 ReportConsumer());
}

// In a measuring phase the durations are the share measured, out of one second.
void TCustomFFConverter::DoPassProgress(TFFmpeg& task, TTaskPhase phase, double fraction) {
    if (!OnProgress_)
        return;
    TProgressInfo progress;
    progress.TaskIndex = IndexOf(task);
    progress.CurrentDuration = static_cast<int64_t>(fraction * 1000000);
    progress.TotalDuration = 1000000;
    progress.Phase = phase;
    reports_.Add(progress, ReportConsumer());
}

void TCustomFFConverter::DoTerminate(TFFmpeg& task) {
    TTerminateInfo info{IndexOf(task), task.IsFinished(), task.ErrorOccurred(),
                        task.ErrorOccurred() ? task.ErrorMessage() : std::string()};
    task.MeasureOutputQuality(info);
    info.Pictures = task.PictureReport();
    if (task.Passes.LoudnessTarget != 0) {
        info.LoudnessTarget = task.Passes.LoudnessTarget;
        info.Loudness = task.MeasuredLoudness();
    }
    const TTerminateInfo finalReport{-1, true, false, {}};
    std::unique_lock lock(terminateLock_);
    finished_ += 1;
    const bool runComplete = remaining_ < 1 && finished_ >= TaskCount();
    const TReportConsumer consumer = ReportConsumer();
    if (background_) {
        // Queued under the lock, so the final report always comes after every task's report.
        reports_.Add(info, consumer);
        if (runComplete) {
            reports_.Add(finalReport, consumer);
            allDone_ = true;
        } else if (TFFmpeg* next = TakeNextTaskLocked()) {
            Launch(*next);
        }
        return;
    }
    // Foreground: one task at a time in the caller's thread; the handlers run without the lock so
    // they may call back into the component.
    lock.unlock();
    reports_.Add(info, consumer);
    if (runComplete) {
        reports_.Add(finalReport, consumer);
        lock.lock();
        allDone_ = true;
    }
}

} // namespace tarnel
