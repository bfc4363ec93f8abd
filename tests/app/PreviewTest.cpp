// The main window's preview panel: what Play opens, Previous and Next, the time labels and the log
// lines, and snapshots (SDL's dummy drivers stand in for the screen and the sound card). The
// preview player's buttons, bars and volume are tested in PreviewPlayerTest.
#include "MainWindowFixture.h"
#include "TrackBar2.h"
#include "widgets/FileListView.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>

namespace tarnel {
namespace {

using test::Fixtures;
using test::MainWindowTest;
namespace fs = std::filesystem;

class PreviewTest : public MainWindowTest {
protected:
    // Controls are looked up by object name in the main window.
    QToolButton& Button(const char* name) { return *Window().findChild<QToolButton*>(name); }
    QString Label(const char* name) { return Window().findChild<QLabel*>(name)->text(); }
    // One log line containing "duration: " is written per opened file, so this counts opens.
    int OpenedFiles() { return static_cast<int>(Window().LogLines().filter("duration: ").size()); }
};

TEST_F(PreviewTest, PlayOpensTheSelectedRowAndTheEndOfTheFileKeepsTheTimes) {
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().h264AacMp4, Fixtures().mpeg2Ts});
    // With no row selected, Play is expected to pick and select row 0.
    window.FileList().clearSelection();
    window.PlayClick();
    EXPECT_EQ(window.FileList().SelectedIndex(), 0) << "with no row selected, row 0 plays";
    // Row 0 is first, so Previous is off and Next is on.
    EXPECT_FALSE(Button("btnPrevious").isEnabled());
    EXPECT_TRUE(Button("btnNext").isEnabled());
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 1; }));
    EXPECT_EQ(Label("lblDuration"), "0:00:03");
    EXPECT_TRUE(window.LogLines().contains("duration: 3.000000, frame size: 320x240"));
    // SDL's dummy sound driver counts as no sound device, so the player notes it plays without
    // sound.
    EXPECT_EQ(Label("lblPlayerNote"), "No sound device: playing without sound") << "SDL's dummy sound";

    // Play after Pause resumes the same file; the open count stays at 1.
    Button("btnPause").click();
    EXPECT_TRUE(window.Player().IsPaused());
    window.PlayClick();
    EXPECT_FALSE(window.Player().IsPaused());
    EXPECT_EQ(OpenedFiles(), 1) << "play after pause resumes without opening the file again";

    // At the end the times stay, and Play opens the file again.
    ASSERT_TRUE(test::WaitUntil([&] { return Button("btnPlay").isEnabled(); }));
    EXPECT_EQ(Label("lblTime"), "0:00:03 / ");
    EXPECT_EQ(Label("lblDuration"), "0:00:03");
    window.PlayClick();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 2; }));
    // Stopping resets both labels to zero.
    window.StopPreview();
    EXPECT_EQ(Label("lblDuration"), "0:00:00");
    EXPECT_EQ(Label("lblTime"), "0:00:00 / ");
    // Next selects row 1, the last row, and opens it: Previous turns on and Next off.
    window.NextClick();
    EXPECT_EQ(window.FileList().SelectedIndex(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 3; }));
    EXPECT_TRUE(Button("btnPrevious").isEnabled());
    EXPECT_FALSE(Button("btnNext").isEnabled());

    // Paused, another row selected: Play plays that row, not the paused file.
    Button("btnPause").click();
    window.FileList().SelectRow(0);
    window.PlayClick();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 4; }));
    EXPECT_EQ(window.Player().Probe().FileName(), Fixtures().h264AacMp4);
    window.StopPreview();
}

TEST_F(PreviewTest, PlayOnAnEmptyListAddsAndPlays) {
    // The Add dialog will return this file, so Play on an empty list adds it as a row and plays
    // it.
    services_.FilesToOpen = {Fixtures().h264AacMp4};
    TfrmMain& window = Start();
    window.PlayClick();
    EXPECT_EQ(services_.OpenDialogs, 1);
    ASSERT_EQ(window.FileList().RowCount(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 1; }));
    window.StopPreview();
}

TEST_F(PreviewTest, TheTimesAreInWholeSecondsAndFollowTheSeekBar) {
    const fs::path wav = home_.Home() / "long.wav";
    test::WriteSilentWav(wav, 100);
    const fs::path almostMinute = home_.Home() / "minute.wav";
    // 59.6 s is just under a minute, so the duration shows whole seconds cut down: 0:00:59 rather
    // than 0:01:00.
    test::WriteSilentWav(almostMinute, 59.6);
    TfrmMain& window = Start();
    window.AddFiles({almostMinute.string(), wav.string()});
    window.PlayClick();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 1; }));
    EXPECT_EQ(Label("lblDuration"), "0:00:59") << "59.6 s: cut, not rounded up to a minute";
    window.NextClick();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 2; }));
    // 100 s shows as 0:01:40.
    EXPECT_EQ(Label("lblDuration"), "0:01:40");

    TTrackBar2& bar = window.SeekBar();
    const QPoint middle(bar.width() / 2, 10);
    // A click at the middle of the seek bar seeks to about 50 s, so the time label should start
    // with 0:00:5 (50 to 59 s).
    QTest::mousePress(&bar, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(test::WaitUntil([&] { return Label("lblTime").startsWith("0:00:5"); }));
    window.StopPreview();
}

TEST_F(PreviewTest, SnapshotWritesThePicturesAndOpensTheFolder) {
    const fs::path shots = home_.Home() / "shots";
    // Snapshots go to the shots folder, and snapJpg=0 leaves out the JPEG copies.
    WriteSettings("[settings]\nSnapOutPutDir=" + shots.string() + "\nsnapJpg=0\n");
    TfrmMain& window = Start();
    // Without anything playing, the snapshot writes nothing and opens no folder.
    window.SnapshotClick(); // nothing plays: nothing happens
    EXPECT_TRUE(services_.OpenedUrls.empty());
    window.AddFiles({Fixtures().h264AacMp4});
    window.PlayClick();
    ASSERT_TRUE(test::WaitUntil([&] { return OpenedFiles() == 1; }));
    Button("btnPause").click();
    // Waits until a frame is held, so the snapshot has a picture to write.
    ASSERT_TRUE(test::WaitUntil([&] { return window.Player().CurrentFrame().Width() > 0; }));
    window.SnapshotClick();
    // The full picture keeps the video's 320 × 240, and the small one is 370 × 240.
    EXPECT_EQ(QImage(QString::fromStdString((shots / "Snapshot_full.bmp").string())).size(), QSize(320, 240));
    EXPECT_EQ(QImage(QString::fromStdString((shots / "Snapshot_small.bmp").string())).size(),
              QSize(370, 240));
    EXPECT_FALSE(fs::exists(shots / "Snapshot_full.jpg"));
    // The folder is opened once, as its path with a trailing slash.
    EXPECT_EQ(services_.OpenedUrls, std::vector<std::string>{shots.string() + "/"});
    window.StopPreview();
}

} // namespace
} // namespace tarnel
