// Playing real files with SDL's dummy drivers: states, positions, pause, step, seek, snapshots,
// stream choice and failures.
#include "EngineConvert.h"
#include "PlayerSupport.h"
#include "TestSupport.h"
#include "base/FFmpegLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::Fixtures;
using test::RecordingPlayer;
using test::TempDir;

TEST(PlayerPlayback, PlaysOneFileThroughPlayEndAndStop) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    EXPECT_NEAR(rec.openDuration, 3000000, 100000);
    EXPECT_EQ(rec.openWidth, 320);
    EXPECT_EQ(rec.openHeight, 240);
    EXPECT_TRUE(rec.player.Probe().IsOpen());
    ASSERT_TRUE(rec.WaitForState(psEnd));
    rec.player.Close(true);
    ASSERT_TRUE(rec.WaitForState(psStop));
    EXPECT_FALSE(rec.player.Probe().IsOpen());

    const std::vector<TPlayState> states = rec.States();
    EXPECT_EQ(states.front(), psPlay);
    EXPECT_EQ(states.back(), psStop);
    EXPECT_EQ(rec.Count(psEnd), 1);
    const std::vector<int64_t> positions = rec.Positions();
    ASSERT_GE(positions.size(), 10u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_NEAR(positions.back(), 3000000, 100000);
}

// A machine without any sound device (here ALSA without a configuration: no device at all) plays
// a file silently, its clock running, instead of failing to open it.
TEST(PlayerPlayback, WithoutASoundDeviceAFilePlaysSilently) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent", 1);
    {
        RecordingPlayer rec;
        const bool opened = rec.Open(Fixtures().audioOnly);
        unsetenv("ALSA_CONFIG_PATH");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(opened) << rec.player.LastError();
        EXPECT_TRUE(rec.player.PlaysWithoutSound());
        EXPECT_TRUE(rec.WaitForPosition(1000000)) << "the position moves on";
        rec.player.Close(true);
    }
    unsetenv("ALSA_CONFIG_PATH");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(PlayerPlayback, EndIsPostedAgainAfterSeekingBack) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForState(psEnd));
    rec.player.Seek(2500000, 0, true);
    ASSERT_TRUE(rec.WaitForState(psEnd, test::kHangBound, 2));
}

TEST(PlayerPlayback, PauseTwicePostsOnePauseAndResumeWhileRunningPostsNothing) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForState(psPlay));
    rec.player.Resume();
    EXPECT_FALSE(rec.player.IsPaused());
    rec.player.Pause();
    rec.player.Pause();
    EXPECT_TRUE(rec.player.IsPaused());
    ASSERT_TRUE(rec.WaitForState(psPause));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rec.Count(psPause), 1);
    EXPECT_EQ(rec.Count(psResume), 0);
    rec.player.Resume();
    ASSERT_TRUE(rec.WaitForState(psResume));
    EXPECT_FALSE(rec.player.IsPaused());
}

// A pause before the first picture is shown, as a quick press of Pause after Play gives, must not
// leave the pictures waiting for ever once the file is resumed.
TEST(PlayerPlayback, PauseRightAfterOpeningThenResumePlaysOn) {
    RecordingPlayer rec;
    rec.player.OnFileOpen = [](TCustomPlayer&, int64_t, int, int, int& screenWidth, int& screenHeight) {
        screenWidth = 370; // a panel of the main window's size
        screenHeight = 240;
    };
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    rec.player.Pause();
    rec.player.Resume();
    EXPECT_TRUE(rec.WaitForPosition(1000000)) << "positions stopped after resuming";
    EXPECT_TRUE(rec.WaitForState(psEnd));
}

TEST(PlayerPlayback, StepFrameOnPausedFileShowsTheNextPictureAndStaysPaused) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForPosition(500000));
    rec.player.Pause();
    const auto shownPts = [&] {
        int64_t pts = -1;
        rec.player.CurrentFrame(pts);
        return pts;
    };
    test::WaitUntilSteady(shownPts); // the pictures already queued are shown
    int64_t previous = shownPts();
    for (int step = 0; step < 2; ++step) {
        rec.player.StepFrame();
        EXPECT_TRUE(test::PollUntil([&] { return shownPts() > previous; })) << "step " << step;
        const int64_t now = shownPts();
        // The next picture kept by the decoder: one frame on, or a few more when the pictures
        // queued before the pause were still being shown.
        EXPECT_GT(now, previous) << "step " << step;
        EXPECT_LE(now - previous, 200000) << "step " << step;
        EXPECT_TRUE(rec.player.IsPaused());
        previous = now;
    }
    EXPECT_EQ(rec.Count(psStep), 1);
}

TEST(PlayerPlayback, EachSeekWhilePausedShowsExactlyOneNewPicture) {
    RecordingPlayer rec;
    rec.CountHookCalls();
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForPosition(500000));
    rec.player.Pause();
    test::WaitUntilSteady([&] { return rec.HookCalls(); }); // the picture being decoded is done
    const int hooksBefore = rec.HookCalls();

    // A waiting seek returns with its picture on screen.
    int64_t pts = -1;
    rec.player.Seek(2000000, 0, true);
    const TBitmap& picture = rec.player.CurrentFrame(pts);
    EXPECT_EQ(picture.Width(), 320);
    EXPECT_NEAR(pts, 2000000, 50000);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rec.HookCalls() - hooksBefore, 1);
    EXPECT_TRUE(rec.player.IsPaused());

    // Back to the start: the first picture carries time 0, not the clock from before the seek.
    rec.player.Seek(0, 0, true);
    rec.player.CurrentFrame(pts);
    EXPECT_EQ(pts, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rec.HookCalls() - hooksBefore, 2);
}

TEST(PlayerPlayback, CurrentFrameWithAndWithoutAFile) {
    RecordingPlayer rec;
    int64_t pts = 0;
    EXPECT_EQ(rec.player.CurrentFrame(pts).Width(), 0);
    EXPECT_EQ(rec.player.CurrentFrame(pts).Height(), 0);
    EXPECT_EQ(pts, -1);

    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForPosition(1000000));
    const TBitmap& picture = rec.player.CurrentFrame(pts);
    EXPECT_EQ(picture.Width(), 320);
    EXPECT_EQ(picture.Height(), 240);
    EXPECT_GE(pts, 500000);
    EXPECT_LE(pts, 3000000);
    const std::vector<bool> rows = test::NonBlackRows(picture);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 240);
}

// The spread of the picture's brightness, 0…255.
double Contrast(const TBitmap& picture) {
    double sum = 0;
    double squares = 0;
    const int count = picture.Width() * picture.Height();
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width() * TBitmap::kBytesPerPixel; x += TBitmap::kBytesPerPixel) {
            const double level = (row[x] + row[x + 1] + row[x + 2]) / 3.0;
            sum += level;
            squares += level * level;
        }
    }
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// An HDR10 file is shown tone-mapped: its picture has the SDR picture's contrast, not the grey of
// PQ code values read as SDR.
TEST(PlayerPlayback, ShowsHdrToneMapped) {
    ASSERT_TRUE(Loader().LoadSet(kConverterLibraries)) << Loader().LastLoadError();
    TempDir dir;
    const std::string hdr = (dir / "hdr10.mkv").string();
    ASSERT_EQ(test::MakeHdr10Grade(Fixtures().h264AacMp4, hdr), "");
    double contrasts[2] = {};
    const std::string files[2] = {Fixtures().h264AacMp4, hdr};
    for (int i = 0; i < 2; ++i) {
        RecordingPlayer rec;
        ASSERT_TRUE(rec.Open(files[i])) << rec.player.LastError();
        ASSERT_TRUE(rec.WaitForPosition(1000000));
        rec.player.Pause();
        contrasts[i] = Contrast(rec.player.CurrentFrame());
    }
    // Read as SDR, the PQ code values keep about half the contrast; the roll-off towards the assumed
    // 1000 cd/m² peak costs some of the top.
    EXPECT_NEAR(contrasts[1] / contrasts[0], 1.0, 0.25) << contrasts[1] << " against " << contrasts[0];
}

TEST(PlayerPlayback, ShowsTheFilmNotTheThumbnailBeforeIt) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(test::RealWorldFixtures().thumbnailFirst)) << rec.player.LastError();
    EXPECT_EQ(rec.openWidth, fixtures::kFixtureFilmWidth);
    EXPECT_EQ(rec.openHeight, fixtures::kFixtureFilmHeight);
}

TEST(PlayerPlayback, DisableAudioAndDisableVideoChooseTheOtherStream) {
    {
        RecordingPlayer rec;
        rec.player.SetDisableVideo(true);
        ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
        EXPECT_EQ(rec.openWidth, -1);
        ASSERT_TRUE(rec.WaitForPosition(500000));
        double difference;
        EXPECT_FALSE(rec.player.ClockDifference(difference));
        EXPECT_EQ(rec.player.CurrentFrame().Width(), 0);
    }
    {
        RecordingPlayer rec;
        rec.player.SetDisableAudio(true);
        ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
        EXPECT_EQ(rec.openWidth, 320);
        ASSERT_TRUE(rec.WaitForPosition(500000));
        double difference;
        EXPECT_FALSE(rec.player.ClockDifference(difference));
        EXPECT_EQ(rec.player.CurrentFrame().Width(), 320);
        ASSERT_TRUE(rec.WaitForState(psEnd));
    }
}

TEST(PlayerPlayback, FileWithoutAudioAndVideoFailsThenAGoodFileOpens) {
    TempDir dir;
    const std::string subtitlesOnly = (dir / "subtitles.mkv").string();
    ASSERT_EQ(test::ConvertWithEngine(Fixtures().withSubtitles, {{"vn", ""}, {"an", ""}, {"scodec", "copy"}},
                                      subtitlesOnly),
              "");
    const std::string garbage = (dir / "garbage.mp4").string();
    std::ofstream(garbage) << std::string(4096, 'x');

    RecordingPlayer rec;
    EXPECT_FALSE(rec.Open(subtitlesOnly));
    EXPECT_EQ(rec.player.LastError(), subtitlesOnly + ": could not open codecs, no stream to play.");
    EXPECT_FALSE(rec.Open(garbage));
    EXPECT_EQ(rec.player.LastError().rfind(garbage + ": ", 0), 0u) << rec.player.LastError();
    EXPECT_TRUE(rec.player.IsPaused()); // no session
    EXPECT_TRUE(rec.States().empty());

    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForPosition(300000));
}

TEST(PlayerPlayback, OpeningASecondFileStopsTheFirst) {
    RecordingPlayer rec;
    ASSERT_TRUE(rec.Open(Fixtures().h264AacMp4)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForState(psPlay));
    ASSERT_TRUE(rec.Open(Fixtures().videoOnly)) << rec.player.LastError();
    ASSERT_TRUE(rec.WaitForState(psPlay, test::kHangBound, 2));
    const std::vector<TPlayState> states = rec.States();
    EXPECT_EQ(states, (std::vector<TPlayState>{psPlay, psStop, psPlay}));
}

} // namespace
} // namespace tarnel
