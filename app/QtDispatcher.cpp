/*
 * Runs calls on the thread that created the dispatcher. Another thread queues a shared PendingCall
 * under mutex_ and wakes the Qt loop with a queued invocation on receiver_, whose handler,
 * RunPending, drains the whole queue. CallInMainThread then sleeps on done_ until its own entry is
 * marked done, while PostToMainThread returns at once.
 */
#include "QtDispatcher.h"

#include <QMetaObject>

namespace tarnel {

TQtDispatcher::TQtDispatcher()
    : mainThread_(std::this_thread::get_id()) {}

bool TQtDispatcher::IsMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void TQtDispatcher::CallInMainThread(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    auto pending = std::make_shared<PendingCall>();
    pending->call = call;
    std::unique_lock lock(mutex_);
    queue_.push_back(pending);
    QMetaObject::invokeMethod(
        &receiver_, [this] { RunPending(); }, Qt::QueuedConnection);
    // The wait releases the mutex; the predicate means a notify_all meant for another waiter does
    // not release this caller.
    done_.wait(lock, [&] { return pending->done; });
}

void TQtDispatcher::PostToMainThread(std::function<void()> call) {
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(pending));
    QMetaObject::invokeMethod(
        &receiver_, [this] { RunPending(); }, Qt::QueuedConnection);
}

void TQtDispatcher::ProcessMessages() {
    if (IsMainThread())
        RunPending();
}

void TQtDispatcher::RunPending() {
    // One wake-up may find several calls queued, or none when ProcessMessages has already run
    // them.
    for (;;) {
        std::shared_ptr<PendingCall> pending;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            pending = queue_.front();
            queue_.pop_front();
        }
        // An exception from the call must not leave its caller waiting for ever; it is handed on
        // once the caller is released.
        std::exception_ptr failure;
        try {
            pending->call();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            // done is set under the mutex, so a waiter cannot test the flag and go to sleep
            // between the set and the notify.
            pending->done = true;
        }
        done_.notify_all();
        if (failure && onFailure_)
            onFailure_(failure);
        else if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace tarnel
