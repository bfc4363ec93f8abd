// Hands a run's reports to the host's handlers on one consumer at a time: the caller's own thread
// (a run in the caller's thread), the main thread (posted to it; nobody waits for it), or a
// delivery thread of the component's own. The conversion threads only add to the queue and wake
// the consumer; they never wait for it.
#pragma once

#include "base/MainThreadMailbox.h"
#include "converter/ReportQueue.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel {

enum class TReportConsumer { CallerThread, MainThread, DeliveryThread };

class TReportDelivery {
public:
    using THandler = std::function<void(const TReportQueue::TReport&)>;

    explicit TReportDelivery(THandler handler);
    // Ends the delivery thread; reports still waiting are not handed out.
    ~TReportDelivery();
    TReportDelivery(const TReportDelivery&) = delete;
    TReportDelivery& operator=(const TReportDelivery&) = delete;

    void Add(const TProgressInfo& progress, TReportConsumer consumer);
    void Add(const TTerminateInfo& end, TReportConsumer consumer);
    void AddPicture(int32_t taskIndex, const TBitmap& bitmap, int32_t frameNumber, int64_t pts,
                    TReportConsumer consumer);

    // Returns once every report added so far was handed out: the delivery thread's are waited for,
    // and what still waits for the main thread is handed out in the calling thread.
    void WaitUntilDelivered();

private:
    void Wake(bool wasEmpty, TReportConsumer consumer);
    void WakeDeliveryThread();
    void RunDeliveryThread();
    void HandOutWaiting();

    TReportQueue queue_;
    // Held while reports are handed out: one consumer at a time, in order. Recursive, because a
    // handler may call back into the component, which may wait for the reports.
    std::recursive_mutex handingOut_;
    THandler handler_;

    std::mutex threadMutex_;
    std::condition_variable threadChanged_;
    bool threadWoken_ = false;  // guarded by threadMutex_
    bool threadBusy_ = false;   // guarded by threadMutex_
    bool threadEnding_ = false; // guarded by threadMutex_
    std::thread thread_;        // started on its first use; guarded by threadMutex_
    // Last, so that it goes first: nothing posted runs once the rest goes.
    TMainThreadMailbox mainThread_;
};

} // namespace tarnel
