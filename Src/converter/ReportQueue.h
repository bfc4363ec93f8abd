// The reports of a run on their way from the conversion threads to whoever hands them to the host.
// Adding never waits for the consumer. A task's newer progress or picture takes the place of one of
// its own still waiting, so a slow consumer gets the newest, never a backlog; ends are never merged,
// and the reports come out in the order they went in.
#pragma once

#include "converter/ConverterEvents.h"

#include <deque>
#include <memory>
#include <mutex>
#include <variant>

namespace tarnel {

class TReportQueue {
public:
    // A copy of a task's preview picture, shared with the handler that gets it.
    struct TPicture {
        int32_t TaskIndex = -1;
        std::shared_ptr<TBitmap> Bitmap;
        int32_t FrameNumber = 0;
        int64_t PTS = 0;
    };
    using TReport = std::variant<TProgressInfo, TPicture, TTerminateInfo>;

    // Each returns true when the queue was empty before: the consumer must be woken.
    bool Add(const TProgressInfo& progress);
    bool Add(const TTerminateInfo& end);
    // Copies the picture; the caller keeps its bitmap.
    bool AddPicture(int32_t taskIndex, const TBitmap& bitmap, int32_t frameNumber, int64_t pts);

    // Takes the oldest report; false when none waits.
    bool Take(TReport& report);
    bool Empty() const;

private:
    bool PushLocked(TReport report);

    mutable std::mutex mutex_;
    std::deque<TReport> reports_; // guarded by mutex_
};

} // namespace tarnel
