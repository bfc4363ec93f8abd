#include "converter/ReportQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tarnel;

namespace {

// One line per report taken: "progress T F D", "picture T N W", "end T".
std::vector<std::string> TakeAll(TReportQueue& queue) {
    std::vector<std::string> taken;
    TReportQueue::TReport report;
    while (queue.Take(report)) {
        if (const auto* progress = std::get_if<TProgressInfo>(&report))
            taken.push_back("progress " + std::to_string(progress->TaskIndex) + " " +
                            std::to_string(progress->FileIndex) + " " +
                            std::to_string(progress->CurrentDuration));
        else if (const auto* picture = std::get_if<TReportQueue::TPicture>(&report))
            taken.push_back("picture " + std::to_string(picture->TaskIndex) + " " +
                            std::to_string(picture->FrameNumber) + " " +
                            std::to_string(picture->Bitmap->Width()));
        else
            taken.push_back("end " + std::to_string(std::get<TTerminateInfo>(report).TaskIndex));
    }
    return taken;
}

TProgressInfo Progress(int32_t task, int32_t fileIndex, int64_t current,
                       TTaskPhase phase = TTaskPhase::Converting) {
    TProgressInfo progress;
    progress.TaskIndex = task;
    progress.FileIndex = fileIndex;
    progress.CurrentDuration = current;
    progress.Phase = phase;
    return progress;
}

TEST(ReportQueue, ASlowConsumerGetsTheNewestOfEachTaskAndEveryEndInOrder) {
    TReportQueue queue;
    TBitmap small(16, 8), large(32, 8);
    EXPECT_TRUE(queue.Add(Progress(0, 0, 100)));
    EXPECT_FALSE(queue.AddPicture(0, small, 1, 10));
    EXPECT_FALSE(queue.Add(Progress(1, 0, 50)));
    EXPECT_FALSE(queue.Add(Progress(0, 0, 200)));    // takes the place of task 0's waiting progress
    EXPECT_FALSE(queue.AddPicture(0, large, 2, 20)); // and of its waiting picture
    EXPECT_FALSE(queue.Add(Progress(0, -1, 300)));   // task 0's closing progress replaces too
    EXPECT_FALSE(queue.Add(Progress(0, 0, 0, TTaskPhase::MeasuringQuality))); // a new phase is kept apart
    EXPECT_FALSE(queue.Add(TTerminateInfo{0, true, false, {}}));
    EXPECT_FALSE(queue.Add(TTerminateInfo{1, true, false, {}}));
    EXPECT_FALSE(queue.Add(TTerminateInfo{-1, true, false, {}}));

    EXPECT_EQ(TakeAll(queue),
              (std::vector<std::string>{"progress 0 -1 300", "picture 0 2 32", "progress 1 0 50",
                                        "progress 0 0 0", "end 0", "end 1", "end -1"}));
    EXPECT_TRUE(queue.Empty());
    // Empty again: the next report wakes the consumer.
    EXPECT_TRUE(queue.Add(TTerminateInfo{2, true, false, {}}));
}

TEST(ReportQueue, AClosingProgressIsNeverReplacedAndPicturesAreCopies) {
    TReportQueue queue;
    queue.Add(Progress(0, -1, 300));
    queue.Add(Progress(0, 0, 400));
    TBitmap picture(4, 4);
    queue.AddPicture(1, picture, 7, 70);
    picture.SetSize(8, 8); // the task's bitmap goes on; the queued copy stays
    EXPECT_EQ(TakeAll(queue),
              (std::vector<std::string>{"progress 0 -1 300", "progress 0 0 400", "picture 1 7 4"}));
}

} // namespace
