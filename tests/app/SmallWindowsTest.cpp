// The progress window's picture and texts, the media-information window, the output-folder flow
// and the snapshot files.
#include "AppTestSupport.h"
#include "EngineConvert.h"
#include "FileInfoDialog.h"
#include "FolderChooser.h"
#include "MainWindowFixture.h"
#include "ProgressWindow.h"
#include "Snapshots.h"
#include "converter/FFConverter.h"
#include "core/FolderSetting.h"
#include "core/MainSettings.h"
#include "core/ProgressEstimate.h"
#include "widgets/FileListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>

namespace tarnel {
namespace {

using test::Fixtures;
using test::MainWindowTest;
namespace fs = std::filesystem;

// Each shape is scaled to fit the 372 × 210 area and centred. 640 × 480 is bound by the height:
// 210 / 480 gives a width of 280, and (372 − 280) / 2 = 46. For 1920 × 800, bound by the width,
// the scaled height of 155 leaves 55 rows. Half of that is 27.5, which gives a top of 28, and the
// expected height 154 is 210 − 2 × 28, so both margins are equal.
TEST(ProgressWindowTest, FramesFitTheirShapeIntoThePreview) {
    const QRect area(0, 0, 372, 210);
    EXPECT_EQ(TfrmProgress::FitFrame({640, 480}, area), QRect(46, 0, 280, 210)); // x 46 … 326
    EXPECT_EQ(TfrmProgress::FitFrame({1280, 720}, area), QRect(0, 0, 372, 210)); // 372 / 210 is nearly 16:9
    EXPECT_EQ(TfrmProgress::FitFrame({1920, 800}, area), QRect(0, 28, 372, 154)) << "27.5 rounds to even";
    EXPECT_EQ(TfrmProgress::FitFrame({372, 210}, area), area);
}

// A 50-character name is kept whole. The 72-character one becomes its first 44 characters, "..."
// and the extension without its dot, 50 characters in all.
TEST(ProgressWindowTest, LongFileNamesKeepTheirExtension) {
    const QString shortName = QString(50, 'a');
    EXPECT_EQ(TfrmProgress::ShortFileName(shortName), shortName);
    const QString longName = "/videos/" + QString(60, 'b') + ".mkv";
    EXPECT_EQ(TfrmProgress::ShortFileName(longName), longName.left(44) + "...mkv");
}

// Start at 100 s, then 2 s of a 10 s file done by 101 s: 20 %, speed 2, and (10 − 2) / 2 = 4 s
// left.
TEST(ProgressEstimateTest, PausedTimeDoesNotCountAndUnknownLengthsStayUnknown) {
    TProgressEstimate estimate;
    estimate.Start(100);
    estimate.Update(2000000, 10000000, 101); // 2 s of media in 1 s
    EXPECT_EQ(estimate.Percent(), 20);
    EXPECT_DOUBLE_EQ(estimate.Speed(), 2.0);
    EXPECT_DOUBLE_EQ(estimate.SecondsLeft(), 4.0);
    // Pausing from 101 s to 131 s and working on to 132 s counts 2 s of work for 4 s of media, so
    // the speed stays 2.
    estimate.Pause(101);
    estimate.Resume(131);
    estimate.Update(4000000, 10000000, 132);
    EXPECT_DOUBLE_EQ(estimate.Speed(), 2.0) << "the 30 s pause is no work";
    // A length of −1 is unknown: both the percent and the time left report −1 rather than a guess.
    estimate.Update(4000000, -1, 133);
    EXPECT_EQ(estimate.Percent(), -1);
    EXPECT_EQ(estimate.SecondsLeft(), -1);
    // 3725 s is 1 h, 2 min and 5 s; a negative count reads as zero.
    EXPECT_EQ(SecondsToClock(3725), "1:02:05");
    EXPECT_EQ(SecondsToClock(-4), "0:00:00");
}

// Typed times with and without a fraction, and the texts the trim fields show for them.
TEST(ProgressEstimateTest, ClockTimesTakeFractionsOfASecond) {
    // Accepted are one to three parts separated by colons, with a fraction of one to three digits.
    // A dot with no digits after it, four decimals, two dots, 75 in the seconds place, letters, a
    // lone colon and empty text all give −1. For example, 1:02:03.004 is 3600 + 120 + 3 s plus 4
    // ms = 3723004 ms.
    const struct {
        const char* typed;
        int64_t milliseconds;
    } cases[] = {
        {"0:00:01.5", 1500}, {"1:05.25", 65250}, {"7", 7000},   {"1:02:03.004", 3723004},
        {"0:00:01.", -1},    {"1.2345", -1},     {"1.5.5", -1}, {"1:75", -1},
        {"0:1a", -1},        {":", -1},          {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockToMilliseconds(c.typed), c.milliseconds) << c.typed;
    // The fraction is written without trailing zeros, and whole seconds get none.
    EXPECT_EQ(MillisecondsToClock(1500), "0:00:01.5");
    EXPECT_EQ(MillisecondsToClock(3723004), "1:02:03.004");
    EXPECT_EQ(MillisecondsToClock(61000), "0:01:01");
}

// A run measured over time: no time left in the first second, then the rest at the speed so far,
// and never less than a second while the file runs, even past its expected length.
TEST(ProgressEstimateTest, TheTimeLeftIsAnEstimateAfterTheFirstSecondAndNeverZeroWhileRunning) {
    // Media runs 10 s in total, and the run starts at time 0.
    TProgressEstimate estimate;
    estimate.Start(0);
    const struct {
        double now;
        int64_t currentUs;
        double left;
    } steps[] = {{0.5, 1000000, -1},
                 {1.0, 2000000, 4.0},
                 {2.0, 5000000, 2.0},
                 {4.0, 9900000, 1.0},
                 {5.0, 10500000, 1.0}};
    // At 0.5 s the time left is still unknown (−1). At 1 s, 2 s done gives speed 2 and 8 / 2 = 4.
    // At 2 s, 5 s done gives speed 2.5 and 5 / 2.5 = 2. At 4 s, 0.1 s remains at about 2.5, which
    // is raised to the floor of 1. At 5 s the run is past the expected length and the time left
    // stays 1.
    for (const auto& step : steps) {
        estimate.Update(step.currentUs, 10000000, step.now);
        EXPECT_DOUBLE_EQ(estimate.SecondsLeft(), step.left) << step.now;
    }
}

// Durations in µs are cut to milliseconds, not rounded. 83456789 drops its 789, and 3599999999
// stays 0:59:59.999 rather than becoming an hour. An unknown duration (−1) shows nothing.
TEST(FileInfoDialogTest, TextsOfTheWindow) {
    const struct {
        int64_t us;
        const char* text;
    } durations[] = {{83456789, "0:01:23.456"},
                     {3'599'999'999, "0:59:59.999"},
                     {7'384'000'000, "2:03:04.000"},
                     {999, "0:00:00.000"},
                     {-1, ""}};
    for (const auto& d : durations)
        EXPECT_EQ(TfrmFileInfo::DurationText(d.us), d.text) << d.us;
    // Bits per second are divided by 1000 and cut; a rate of 0 shows nothing.
    EXPECT_EQ(TfrmFileInfo::BitRateText(2139005), "2139 kb/s");
    EXPECT_EQ(TfrmFileInfo::BitRateText(0), "");
    bool shortened = false;
    // A 50-character name is already long enough to be cut: its first 40 characters, "...avi" and
    // two spaces, with the flag set. The short name comes back as it was.
    const QString fifty = "/" + QString(45, 'x') + ".avi";
    ASSERT_EQ(fifty.size(), 50);
    EXPECT_EQ(TfrmFileInfo::NameText(fifty, shortened), fifty.left(40) + "...avi  ");
    EXPECT_TRUE(shortened);
    EXPECT_EQ(TfrmFileInfo::NameText("/short.avi", shortened), "/short.avi");
}

// The container and codecs by their names, bit rates in kb/s, and the tags a file has.
TEST(FileInfoDialogTest, ShowsTheStreamsOfAFile) {
    TfrmFileInfo window;
    const auto label = [&](const char* name) {
        return window.findChild<QLabel*>(name)->text();
    };
    window.ShowFile(Fixtures().h264AacMp4);
    EXPECT_EQ(label("lblDuration"), "0:00:03.000");
    EXPECT_EQ(label("lblContainer"), "QuickTime / MOV");
    EXPECT_TRUE(window.Field("edtVideoFormat").startsWith("H.264 ("))
        << window.Field("edtVideoFormat").toStdString();
    EXPECT_TRUE(window.Field("edtVideoBitRate").endsWith(" kb/s"));
    EXPECT_EQ(window.Field("edtResolution"), "320x240");
    EXPECT_EQ(window.Field("edtAudioFormat"), "AAC (LC)");
    EXPECT_TRUE(window.Field("edtAudioBitRate").endsWith(" kb/s"));
    EXPECT_EQ(window.Field("edtSampleRate"), "44100");
    EXPECT_EQ(window.Field("edtChannel"), "2");
    // The fixture clip has no tags, so the tag labels are hidden rather than shown empty.
    for (const char* tag : {"lblTitle", "lblArtist", "lblAlbum"})
        EXPECT_FALSE(window.findChild<QLabel*>(tag)->isVisibleTo(&window)) << tag << ": the clip has none";

    // Writing an MP3 from the audio-only fixture with three metadata options gives a file whose
    // tags must now show, while the video fields of the clip shown before are cleared.
    test::TempDir dir;
    const std::string tagged = (dir / "tagged.mp3").string();
    ASSERT_EQ(test::ConvertWithEngine(
                  Fixtures().audioOnly,
                  {{"metadata", "title=Parole"}, {"metadata", "artist=Ensemble"}, {"metadata", "album=Voix"}},
                  tagged),
              "");
    window.ShowFile(tagged);
    EXPECT_EQ(label("lblTitle"), "Parole");
    EXPECT_EQ(label("lblArtist"), "Ensemble");
    EXPECT_EQ(label("lblAlbum"), "Voix");
    EXPECT_TRUE(window.findChild<QLabel*>("lblAlbum")->isVisibleTo(&window));
    EXPECT_TRUE(window.Field("edtAudioFormat").startsWith("MP3"))
        << window.Field("edtAudioFormat").toStdString();
    EXPECT_TRUE(window.Field("edtVideoFormat").isEmpty());
}

// Each file after the clip with both kinds of stream: what it has is shown, and what it lacks is
// cleared rather than left from the file before.
TEST(FileInfoDialogTest, FrameRateFramesAndMissingStreams) {
    // At 30000/1001 (29.97 a second), the 3 s clip holds 89.91 pictures, of which 89 are whole.
    test::TempDir dir;
    const std::string ntsc = (dir / "ntsc.mp4").string();
    ASSERT_EQ(
        test::ConvertWithEngine(Fixtures().h264AacMp4, {{"r", "30000/1001"}, {"vcodec", "mpeg4"}}, ntsc), "");
    // Matroska states no frame count: duration × rate.
    const std::string matroska = (dir / "copy.mkv").string();
    ASSERT_EQ(
        test::ConvertWithEngine(Fixtures().h264AacMp4, {{"vcodec", "copy"}, {"acodec", "copy"}}, matroska),
        "");
    const struct {
        std::string file;
        const char* frameRate;
        const char* totalFrames;
        bool hasVideo, hasAudio;
        int framesWithin = 0; // an estimate from the duration may be off by this many
    } cases[] = {{Fixtures().h264AacMp4, "25", "75", true, true},
                 {ntsc, "29.97", "89", true, true}, // 3 s hold 89 whole pictures at 29.97
                 {matroska, "25", "75", true, true, 1},
                 {Fixtures().audioOnly, "", "", false, true},
                 {Fixtures().videoOnly, "25", "75", true, false}};
    TfrmFileInfo window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file is shown right after the full clip, so an empty field proves the clip's value
        // was cleared.
        window.ShowFile(Fixtures().h264AacMp4);
        window.ShowFile(c.file);
        EXPECT_FALSE(window.findChild<QLabel*>("lblName")->text().isEmpty());
        EXPECT_TRUE(window.findChild<QLabel*>("lblDuration")->text().startsWith("0:00:03.0"));
        EXPECT_EQ(window.Field("edtFrameRate"), c.frameRate);
        // A case left at 0 must match the text exactly; the Matroska copy may be one frame either
        // way.
        if (c.framesWithin == 0)
            EXPECT_EQ(window.Field("edtTotalFrame"), c.totalFrames);
        else
            EXPECT_NEAR(window.Field("edtTotalFrame").toInt(), QString(c.totalFrames).toInt(),
                        c.framesWithin);
        EXPECT_EQ(window.Field("edtResolution").isEmpty(), !c.hasVideo);
        EXPECT_EQ(window.Field("edtSampleRate").isEmpty(), !c.hasAudio);
        EXPECT_EQ(window.Field("edtChannel").isEmpty(), !c.hasAudio);
    }
    // 24000/1001 is 23.976…, shown with two decimals. 25/2 drops its trailing zero, and a 0/0 rate
    // shows nothing.
    EXPECT_EQ(TfrmFileInfo::FrameRateText(24000, 1001), "23.98");
    EXPECT_EQ(TfrmFileInfo::FrameRateText(25, 2), "12.5");
    EXPECT_EQ(TfrmFileInfo::FrameRateText(0, 0), "");
}

TEST(FolderSettingTest, RootsAreRefusedAndUnwritableFoldersFallBack) {
    test::TPrivateHome home;
    test::TFakeShellServices services;
    std::string stored;
    const auto store = [&](const std::string& folder) {
        stored = folder;
    };
    // Empty text, or the folder already in use, returns empty with no message. Only the root adds
    // one, as the count of 1 after three calls shows.
    EXPECT_EQ(SetFolderFromChooser("", "/x", services, store), "");
    EXPECT_EQ(SetFolderFromChooser("/x", "/x", services, store), "");
    EXPECT_EQ(SetFolderFromChooser("/", "/x", services, store), "");
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "The path / is not a valid directory.");

    EXPECT_EQ(SetFolderFromChooser(home.Home().string(), "/x", services, store), home.Home().string());
    EXPECT_EQ(stored, home.Home().string());

    // A plain file in the path means the folder cannot be made, so the chooser falls back to
    // "tarnelout" in the home folder and explains with the login name.
    test::WriteTextFile(home.Home() / "file", "x");
    const std::string blocked = (home.Home() / "file" / "sub").string();
    EXPECT_EQ(SetFolderFromChooser(blocked, "/x", services, store), (home.Home() / "tarnelout").string());
    ASSERT_EQ(services.Messages.size(), 2u);
    EXPECT_EQ(services.Messages[1].Text, "You login as " + TGlobalObject::GetLoginName() +
                                             " .You don't have permission to write to directory:" + blocked);
}

TEST_F(MainWindowTest, BrowseStoresTheChosenFolder) {
    TfrmMain& window = Start();
    // The fake shell services answer the Browse dialog with this folder. The choice must reach
    // both the field and the stored settings.
    services_.ChosenFolder = (home_.Home() / "chosen").string();
    fs::create_directories(services_.ChosenFolder);
    window.findChild<QPushButton*>("btnBrowse")->click();
    EXPECT_EQ(window.OutputFolderField().text().toStdString(), services_.ChosenFolder);
    EXPECT_EQ(window.Settings().OutputFolder(), services_.ChosenFolder);
}

TEST(SnapshotTest, TheSettingsChooseSizesAndFormats) {
    test::TPrivateHome home;
    test::TFakeShellServices services;
    TMainSettings settings(home.SettingsFile().string());
    const fs::path folder = home.Home() / "shots";
    settings.SetSnapshotFolder(folder.string());
    QImage full(640, 480, QImage::Format_RGB888);
    full.fill(Qt::red);
    QImage small(370, 240, QImage::Format_RGB888);
    small.fill(Qt::blue);
    // The default settings write both sizes as both BMP and JPEG, and the small picture keeps its
    // 370 × 240.
    SaveSnapshotPictures(full, small, settings, services);
    for (const char* name :
         {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(QImage(QString::fromStdString((folder / "Snapshot_small.jpg").string())).size(),
              QSize(370, 240));

    // Removing the folder first means the count below sees only the second save. The count of 1
    // also shows that the save made the folder again.
    fs::remove_all(folder);
    // With the small size and JPEG turned off, only the full-size BMP is written, and no message
    // is raised.
    settings.File().WriteInteger("settings", "snapSmallSize", 0);
    settings.File().WriteInteger("settings", "snapJpg", 0);
    SaveSnapshotPictures(full, small, settings, services);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(folder / "Snapshot_full.bmp"));
    EXPECT_TRUE(services.Messages.empty());
}

} // namespace
} // namespace tarnel

namespace tarnel {
namespace {

TEST(FolderChooserTest, StartsAtTheCurrentFolderAndRefusesNone) {
    test::TPrivateHome home;
    test::TFakeShellServices services;
    const fs::path deep = home.Home() / "a" / "b";
    fs::create_directories(deep);
    TfmDirectory chooser(services);
    chooser.SelectFolder(QString::fromStdString(deep.string()));
    chooser.show();
    // The selection is polled until the chooser reports the deep folder, then Ok must return
    // exactly that path.
    ASSERT_TRUE(
        test::WaitUntil([&] { return chooser.SelectedFolder() == QString::fromStdString(deep.string()); }));
    chooser.OkClick();
    EXPECT_EQ(chooser.Result().toStdString(), deep.string());
    EXPECT_TRUE(services.Messages.empty());
}

} // namespace
} // namespace tarnel
