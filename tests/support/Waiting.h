// Waiting in tests for something another thread or process does. A test waits for a condition,
// never for a guessed time, and its bound is one that only a hang exceeds: a slow or busy machine
// (suites side by side, sanitizers) makes a test slower, never a failure.
#pragma once

#include <chrono>
#include <thread>

namespace tarnel::test {

// How long a test waits for something that comes in well under a second on an idle machine.
inline constexpr std::chrono::seconds kHangBound{60};

// Checks `condition` every few milliseconds until it holds or `bound` has passed; whether it holds.
// `condition` runs on the calling thread, so it may also do the caller's share of the work (deliver
// reports, run the main thread's calls).
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds bound = kHangBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tarnel::test
