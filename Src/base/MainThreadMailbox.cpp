#include "base/MainThreadMailbox.h"

#include "base/MainThread.h"

namespace tarnel {

struct TMainThreadMailbox::TShared {
    // Held while calls run: one runner at a time, in order. Recursive, because a call may make its
    // owner hand out the rest.
    std::recursive_mutex running;
    bool open = true; // guarded by running
    std::mutex mutex;
    std::deque<std::function<void()>> calls; // guarded by mutex
};

TMainThreadMailbox::TMainThreadMailbox()
    : shared_(std::make_shared<TShared>()) {}

TMainThreadMailbox::~TMainThreadMailbox() {
    std::lock_guard running(shared_->running);
    shared_->open = false;
    std::lock_guard lock(shared_->mutex);
    shared_->calls.clear();
}

// A mailbox that held calls already has the main thread woken: it runs them until none is left.
void TMainThreadMailbox::Post(std::function<void()> call) {
    bool wasEmpty;
    {
        std::lock_guard lock(shared_->mutex);
        wasEmpty = shared_->calls.empty();
        shared_->calls.push_back(std::move(call));
    }
    if (wasEmpty)
        PostToMainThread([weak = std::weak_ptr<TShared>(shared_)] {
            if (std::shared_ptr<TShared> shared = weak.lock())
                Run(*shared);
        });
}

void TMainThreadMailbox::RunWaiting() {
    Run(*shared_);
}

void TMainThreadMailbox::Run(TShared& shared) {
    std::lock_guard running(shared.running);
    while (shared.open) {
        std::function<void()> call;
        {
            std::lock_guard lock(shared.mutex);
            if (shared.calls.empty())
                return;
            call = std::move(shared.calls.front());
            shared.calls.pop_front();
        }
        call();
    }
}

} // namespace tarnel
