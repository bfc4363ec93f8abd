/*
 * Provides the test helpers for the player. RecordingPlayer installs handlers on its TFFPlayer
 * that append each delivered state and position to lists guarded by one mutex, and wakes waiters
 * through one condition variable. Its Wait methods therefore block on a predicate over those lists
 * until it holds or the timeout passes. DiskAudio points SDL's audio output at a raw file in a
 * temporary directory through environment variables, and reads that file back as samples.
 * WaitUntilSteady polls a value until it stops changing, and NonBlackRows scans a captured picture
 * row by row for bright bytes.
 */
#include "PlayerSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace tarnel::test {

RecordingPlayer::RecordingPlayer() {
    player.LoadLibraries("");
    // Events arrive on the player's own threads, so every handler that touches the lists takes
    // mutex_.
    player.SetTriggerEventInMainThread(false);
    // notify_all wakes every waiter so that each one re-checks its own predicate against the
    // updated list.
    player.OnState = [this](TCustomPlayer&, TPlayState state) {
        std::lock_guard lock(mutex_);
        states_.push_back(state);
        changed_.notify_all();
    };
    player.OnPosition = [this](TCustomPlayer&, int64_t pts) {
        std::lock_guard lock(mutex_);
        positions_.push_back(pts);
        changed_.notify_all();
    };
    // Only the duration and picture size are kept, and the two int& outputs are left as passed.
    player.OnFileOpen = [this](TCustomPlayer&, int64_t duration, int width, int height, int&, int&) {
        openDuration = duration;
        openWidth = width;
        openHeight = height;
    };
}

RecordingPlayer::~RecordingPlayer() = default;

bool RecordingPlayer::Open(const std::string& file) {
    return player.Open(file);
}

// std::count covers the whole history since construction, so with count 2 two deliveries of
// `state` are needed in total, including any that came before this call; false means the timeout
// ran out with the predicate still false.
bool RecordingPlayer::WaitForState(TPlayState state, std::chrono::milliseconds timeout, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return std::count(states_.begin(), states_.end(), state) >= count; });
}

// Only the newest entry counts, so a state the player passed through and then left does not
// satisfy this wait.
bool RecordingPlayer::WaitForLastState(TPlayState state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !states_.empty() && states_.back() == state; });
}

// The newest position is compared, not the largest, so if a later report is smaller, an earlier
// large one no longer satisfies the wait.
bool RecordingPlayer::WaitForPosition(int64_t microseconds, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return !positions_.empty() && positions_.back() >= microseconds; });
}

// Returns a copy taken under the lock, so the caller can inspect it while handlers keep appending.
std::vector<TPlayState> RecordingPlayer::States() {
    std::lock_guard lock(mutex_);
    return states_;
}

std::vector<int64_t> RecordingPlayer::Positions() {
    std::lock_guard lock(mutex_);
    return positions_;
}

int RecordingPlayer::Count(TPlayState state) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(states_.begin(), states_.end(), state));
}

int RecordingPlayer::HookCalls() {
    std::lock_guard lock(mutex_);
    return hookCalls_;
}

void RecordingPlayer::CountHookCalls() {
    // Hooks are switched on before the handler that counts them is assigned; calls are counted
    // under the same mutex as the events.
    player.SetHook(true);
    player.OnHook = [this](TCustomPlayer&, TBitmap&, int64_t) {
        std::lock_guard lock(mutex_);
        ++hookCalls_;
    };
}

DiskAudio::DiskAudio()
    : file_((dir_ / "mixed.raw").string()) {
    // The third argument 1 overwrites any existing value; only players that start their audio
    // while this object exists pick the setting up.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
}

DiskAudio::~DiskAudio() {
    // The destructor sets "dummy" rather than restoring whatever value was there before.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

std::vector<int16_t> DiskAudio::Samples() const {
    std::vector<int16_t> samples;
    std::ifstream in(file_, std::ios::binary);
    // The file is read two bytes at a time in native byte order; a trailing odd byte is dropped,
    // and a missing file yields an empty vector.
    for (int16_t sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);)
        samples.push_back(sample);
    return samples;
}

void WaitUntilSteady(const std::function<int64_t()>& value, std::chrono::milliseconds quiet,
                     std::chrono::milliseconds limit) {
    // Returns on whichever comes first: `quiet` passing with no change, or the deadline. The
    // caller cannot tell which. With quiet 400 ms and one change at 150 ms, it returns at about
    // 550 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int64_t last = value();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < quiet && std::chrono::steady_clock::now() < deadline) {
        // The value is sampled every 10 ms, so changes that revert within one interval go unseen.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t now = value();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
    }
}

std::vector<bool> NonBlackRows(const TBitmap& bitmap) {
    std::vector<bool> rows(bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        // Reads Width*3 bytes per row. A row counts as non-black when any byte exceeds 24, which
        // tolerates near-black noise.
        rows[y] = std::any_of(row, row + bitmap.Width() * 3, [](uint8_t v) { return v > 24; });
    }
    return rows;
}

} // namespace tarnel::test
