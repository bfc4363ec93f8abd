// The start of playback: the pictures shown begin at the file's first one and follow each other in
// order, one at a time, also when the host takes its time before the player's threads run; the
// sound waits for the first picture, and does not wait for ever for a picture that never comes.
// The pictures are timed by a clock the test moves, so a busy machine cannot make one late.
#include "PlayerSupport.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::Fixtures;
using test::RecordingPlayer;

constexpr int64_t kFrameUs = 40000; // the clip runs at 25 pictures a second
constexpr int kSteps = 25;          // one second of pictures

// Stands still until the test moves it. Starts away from 0, which the player takes for "not set".
class SteppedClock {
public:
    double Seconds() const { return seconds_; }
    void Advance(double seconds) { seconds_ = seconds_ + seconds; }

private:
    std::atomic<double> seconds_{100.0};
};

// A video-only player on the stepped clock: without sound the pictures follow that clock alone.
void UseSteppedClock(RecordingPlayer& rec, SteppedClock& clock) {
    rec.player.SetClock([&clock] { return clock.Seconds(); });
    rec.player.SetDisableAudio(true);
}

// Waits for the first picture, then moves the clock one picture at a time (to the middle of each
// picture's time, so that none is ever on the edge of being due) and waits for that picture.
// Returns the positions reported.
std::vector<int64_t> StepThroughFirstSecond(RecordingPlayer& rec, SteppedClock& clock) {
    if (!rec.WaitForPosition(0))
        return {};
    const int64_t first = rec.Positions().front();
    clock.Advance(0.5 * kFrameUs / 1e6);
    for (int step = 1; step <= kSteps; ++step) {
        clock.Advance(kFrameUs / 1e6);
        if (!rec.WaitForPosition(first + step * kFrameUs - kFrameUs / 4))
            break;
    }
    return rec.Positions();
}

void ExpectPicturesInOrderFromTheFirst(const std::vector<int64_t>& positions) {
    ASSERT_FALSE(positions.empty()) << "no picture shown";
    EXPECT_GE(positions.front(), 0);
    EXPECT_LT(positions.front(), kFrameUs) << "the first picture shown is not the file's first";
    for (size_t i = 1; i < positions.size(); ++i) {
        EXPECT_GT(positions[i], positions[i - 1]) << "picture " << i << " shown out of order";
        EXPECT_LE(positions[i] - positions[i - 1], 2 * kFrameUs) << "jump to " << positions[i];
    }
    EXPECT_GE(positions.back() - positions.front(), kSteps * kFrameUs - kFrameUs / 4)
        << "stopped at " << positions.back();
}

TEST(PlayerStart, FirstSecondStartsAtTheFileStartAndShowsEveryPictureInOrder) {
    SteppedClock clock;
    RecordingPlayer rec;
    UseSteppedClock(rec, clock);
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ExpectPicturesInOrderFromTheFirst(StepThroughFirstSecond(rec, clock));
}

// The host lays itself out for the file before the player's threads run, while the clock goes on:
// the pictures decoded meanwhile must not count as late once the first one is shown.
TEST(PlayerStart, FirstSecondShowsEveryPictureWhenTheHostIsSlowToStartThePlayer) {
    SteppedClock clock;
    RecordingPlayer rec;
    UseSteppedClock(rec, clock);
    rec.player.OnFileOpen = [&clock](TCustomPlayer&, int64_t, int, int, int&, int&) {
        for (int i = 0; i < 30; ++i) {
            clock.Advance(0.02);
            std::this_thread::sleep_for(20ms);
        }
    };
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ExpectPicturesInOrderFromTheFirst(StepThroughFirstSecond(rec, clock));
}

bool HasSound(const std::vector<int16_t>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return std::abs(s) > 1000; });
}

// The sound device runs from the moment the file opens; until the first picture is on the screen
// it plays silence and the sound's clock stands, so the pictures do not start late against it.
TEST(PlayerStart, SoundWaitsForTheFirstPicture) {
    test::DiskAudio audio;
    SteppedClock clock; // stands still, so the player's wait for a first picture never gives up
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct ReleaseAtExit {
        std::promise<void>& promise;
        ~ReleaseAtExit() {
            try {
                promise.set_value();
            } catch (const std::future_error&) {
            }
        }
    } releaseAtExit{release};
    {
        RecordingPlayer rec;
        rec.player.SetClock([&clock] { return clock.Seconds(); });
        rec.player.SetHook(true);
        rec.player.OnHook = [released](TCustomPlayer&, TBitmap&, int64_t) {
            released.wait();
        };
        ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
        // The first picture is held in the hook while the device takes half a second of sound.
        ASSERT_TRUE(test::PollUntil([&] { return audio.Samples().size() >= 44100; }));
        EXPECT_FALSE(HasSound(audio.Samples())) << "the sound played before the first picture";
        EXPECT_TRUE(rec.Positions().empty());

        release.set_value();
        ASSERT_TRUE(rec.WaitForPosition(0)) << "no picture shown";
        EXPECT_LT(rec.Positions().front(), kFrameUs) << "the first picture shown is not the file's first";
        EXPECT_TRUE(test::PollUntil([&] { return HasSound(audio.Samples()); }))
            << "the sound did not start with the first picture";
    }
}

// The cover of this file cannot be decoded, so no picture ever comes: the sound starts anyway,
// once the player has waited a second of its clock for a picture.
TEST(PlayerStart, SoundStartsWhenTheVideoGivesNoPicture) {
    test::DiskAudio audio;
    {
        RecordingPlayer rec;
        ASSERT_TRUE(rec.Open(test::RealWorldFixtures().mp3CorruptCover)) << rec.player.LastError();
        EXPECT_TRUE(test::PollUntil([&] { return HasSound(audio.Samples()); }));
    }
}

} // namespace
} // namespace tarnel
