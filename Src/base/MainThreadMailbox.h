// Calls that worker threads hand to the main thread without waiting for it. They run in the order
// they came, when the main thread gets to them, or earlier when the owner hands them out itself on
// the main thread (RunWaiting) before it goes on. Calls still waiting when the mailbox goes are
// dropped, so none reaches an owner that is gone.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnel {

class TMainThreadMailbox {
public:
    TMainThreadMailbox();
    ~TMainThreadMailbox();
    TMainThreadMailbox(const TMainThreadMailbox&) = delete;
    TMainThreadMailbox& operator=(const TMainThreadMailbox&) = delete;

    void Post(std::function<void()> call);
    // Runs the waiting calls in the calling thread.
    void RunWaiting();

private:
    struct TShared;
    static void Run(TShared& shared);

    std::shared_ptr<TShared> shared_; // the main thread's wake-ups hold it weakly
};

} // namespace tarnel
