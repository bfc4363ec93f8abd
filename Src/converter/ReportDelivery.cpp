/*
 * Delivers queued reports to one handler on the consumer each caller names: at once in the adding
 * thread, by a post to the main thread, or through a delivery thread started on its first use.
 * Every path ends in HandOutWaiting, which empties the queue under handingOut_. WaitUntilDelivered
 * waits for the delivery thread, then empties what is left itself.
 */
#include "converter/ReportDelivery.h"

namespace tarnel {

TReportDelivery::TReportDelivery(THandler handler)
    : handler_(std::move(handler)) {}

TReportDelivery::~TReportDelivery() {
    {
        std::lock_guard lock(threadMutex_);
        // A wake that is already pending is still served before the thread returns, and from here
        // on no wake starts a thread.
        threadEnding_ = true;
    }
    threadChanged_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TReportDelivery::Add(const TProgressInfo& progress, TReportConsumer consumer) {
    Wake(queue_.Add(progress), consumer);
}

void TReportDelivery::Add(const TTerminateInfo& end, TReportConsumer consumer) {
    Wake(queue_.Add(end), consumer);
}

void TReportDelivery::AddPicture(int32_t taskIndex, const TBitmap& bitmap, int32_t frameNumber, int64_t pts,
                                 TReportConsumer consumer) {
    Wake(queue_.AddPicture(taskIndex, bitmap, frameNumber, pts), consumer);
}

// A queue that was not empty has its consumer woken already: it hands out until none is left.
void TReportDelivery::Wake(bool wasEmpty, TReportConsumer consumer) {
    switch (consumer) {
    case TReportConsumer::CallerThread:
        HandOutWaiting();
        return;
    case TReportConsumer::MainThread:
        // Only the wake of an empty queue posts, because an earlier post still waiting to run
        // takes every report added since.
        if (wasEmpty)
            mainThread_.Post([this] { HandOutWaiting(); });
        return;
    case TReportConsumer::DeliveryThread:
        WakeDeliveryThread();
        return;
    }
}

void TReportDelivery::WakeDeliveryThread() {
    {
        std::lock_guard lock(threadMutex_);
        if (threadEnding_)
            return;
        threadWoken_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { RunDeliveryThread(); });
    }
    threadChanged_.notify_all();
}

void TReportDelivery::RunDeliveryThread() {
    std::unique_lock lock(threadMutex_);
    for (;;) {
        threadChanged_.wait(lock, [this] { return threadWoken_ || threadEnding_; });
        // Woken wins over ending, so a pending hand-out finishes first; the lock is dropped during
        // it so that adders never wait on the handler.
        if (!threadWoken_)
            return;
        threadWoken_ = false;
        threadBusy_ = true;
        lock.unlock();
        HandOutWaiting();
        lock.lock();
        threadBusy_ = false;
        threadChanged_.notify_all();
    }
}

void TReportDelivery::HandOutWaiting() {
    std::lock_guard handing(handingOut_);
    TReportQueue::TReport report;
    while (queue_.Take(report))
        handler_(report);
}

void TReportDelivery::WaitUntilDelivered() {
    {
        std::unique_lock lock(threadMutex_);
        // From the delivery thread itself, for example inside a handler, this wait could never
        // end, so it is skipped.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            threadChanged_.wait(lock, [this] { return !threadWoken_ && !threadBusy_; });
    }
    HandOutWaiting();
}

} // namespace tarnel
