/*
 * QueueDispatcher keeps a mutex-guarded queue of shared call records that other threads add to and
 * that only the main thread empties, in ProcessMessages. A waiting caller (CallInMainThread)
 * blocks on done_ until its record is marked done, then rethrows any exception the call raised; a
 * posted call's exception is rethrown to ProcessMessages' caller instead. The free functions all
 * go through one process-wide dispatcher, made lazily on first use as a QueueDispatcher bound to
 * the process's first thread when none was installed.
 */
#include "base/MainThread.h"

#include <exception>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tarnel {

struct QueueDispatcher::PendingCall {
    std::function<void()> call;
    bool posted = false; // nobody waits for it: its exception goes to ProcessMessages' caller
    std::exception_ptr error;
    bool done = false; // guarded by the dispatcher's mutex_
};

QueueDispatcher::QueueDispatcher()
    : isMainThread_(
          [creator = std::this_thread::get_id()] { return std::this_thread::get_id() == creator; }) {}

QueueDispatcher::QueueDispatcher(std::function<bool()> isMainThread)
    : isMainThread_(std::move(isMainThread)) {}

bool QueueDispatcher::IsMainThread() const {
    return isMainThread_();
}

void QueueDispatcher::CallInMainThread(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    // Held by shared_ptr because ProcessMessages pops the record from the queue while this thread
    // still has to read done and error afterwards.
    auto pending = std::make_shared<PendingCall>();
    pending->call = call;
    std::unique_lock lock(mutex_);
    queue_.push_back(pending);
    // wait releases mutex_ while blocked; the predicate makes a spurious or foreign wake-up wait
    // again.
    done_.wait(lock, [&] { return pending->done; });
    if (pending->error)
        std::rethrow_exception(pending->error);
}

void QueueDispatcher::PostToMainThread(std::function<void()> call) {
    auto pending = std::make_shared<PendingCall>();
    pending->call = std::move(call);
    pending->posted = true;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(pending));
}

void QueueDispatcher::ProcessMessages() {
    if (!IsMainThread())
        return;
    for (;;) {
        std::shared_ptr<PendingCall> pending;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            pending = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            pending->call();
        } catch (...) {
            pending->error = std::current_exception();
        }
        if (pending->posted) {
            // Rethrowing ends this round; the calls still queued run on the next ProcessMessages.
            if (pending->error)
                std::rethrow_exception(pending->error);
            continue;
        }
        {
            // done is set under mutex_, so a waiter checking its predicate cannot miss the notify
            // that follows.
            std::lock_guard lock(mutex_);
            pending->done = true;
        }
        // notify_all because several threads may wait on done_, each for its own record.
        done_.notify_all();
    }
}

namespace {

std::mutex g_dispatcherMutex;
std::shared_ptr<MainThreadDispatcher> g_dispatcher; // guarded by g_dispatcherMutex

bool IsProcessFirstThread() {
    // On Linux the first thread's kernel thread id equals the process id.
    return ::syscall(SYS_gettid) == ::getpid();
}

} // namespace

void InstallMainThreadDispatcher(std::shared_ptr<MainThreadDispatcher> dispatcher) {
    std::lock_guard lock(g_dispatcherMutex);
    g_dispatcher = std::move(dispatcher);
}

MainThreadDispatcher& Dispatcher() {
    std::lock_guard lock(g_dispatcherMutex);
    if (!g_dispatcher)
        g_dispatcher = std::make_shared<QueueDispatcher>(IsProcessFirstThread);
    return *g_dispatcher;
}

bool IsMainThread() {
    return Dispatcher().IsMainThread();
}
void CallInMainThread(const std::function<void()>& call) {
    Dispatcher().CallInMainThread(call);
}
void PostToMainThread(std::function<void()> call) {
    Dispatcher().PostToMainThread(std::move(call));
}
void ProcessMessages() {
    Dispatcher().ProcessMessages();
}

} // namespace tarnel
