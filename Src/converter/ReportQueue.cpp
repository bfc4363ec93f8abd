/*
 * Holds reports in a mutex-guarded deque in arrival order. Each add returns whether the queue was
 * empty, so the caller wakes the consumer only once. Progress and pictures merge in place into a
 * waiting report of the same task, and that report keeps its position.
 */
#include "converter/ReportQueue.h"

namespace tarnel {

bool TReportQueue::PushLocked(TReport report) {
    const bool wasEmpty = reports_.empty();
    reports_.push_back(std::move(report));
    return wasEmpty;
}

// A task's last progress of a phase (file index -1 closes its conversion) is kept as it is.
bool TReportQueue::Add(const TProgressInfo& progress) {
    std::lock_guard lock(mutex_);
    for (TReport& waiting : reports_) {
        auto* older = std::get_if<TProgressInfo>(&waiting);
        if (older && older->TaskIndex == progress.TaskIndex && older->Phase == progress.Phase &&
            older->FileIndex != -1) {
            *older = progress;
            return false;
        }
    }
    return PushLocked(progress);
}

bool TReportQueue::Add(const TTerminateInfo& end) {
    std::lock_guard lock(mutex_);
    return PushLocked(end);
}

bool TReportQueue::AddPicture(int32_t taskIndex, const TBitmap& bitmap, int32_t frameNumber, int64_t pts) {
    {
        std::lock_guard lock(mutex_);
        for (TReport& waiting : reports_) {
            auto* older = std::get_if<TPicture>(&waiting);
            if (older && older->TaskIndex == taskIndex) {
                // The waiting copy's bitmap is overwritten, so the handler gets only the newest
                // picture.
                older->Bitmap->Assign(bitmap);
                older->FrameNumber = frameNumber;
                older->PTS = pts;
                return false;
            }
        }
    }
    // Copied outside the lock: one task's pictures come from its one conversion thread.
    auto copy = std::make_shared<TBitmap>();
    copy->Assign(bitmap);
    std::lock_guard lock(mutex_);
    return PushLocked(TPicture{taskIndex, std::move(copy), frameNumber, pts});
}

bool TReportQueue::Take(TReport& report) {
    std::lock_guard lock(mutex_);
    if (reports_.empty())
        return false;
    // The report is moved out under the lock, so the handler then runs without holding it.
    report = std::move(reports_.front());
    reports_.pop_front();
    return true;
}

bool TReportQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return reports_.empty();
}

} // namespace tarnel
