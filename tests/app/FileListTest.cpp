// The file list: adding, naming the outputs, removing and clearing.
#include "MainWindowFixture.h"
#include "core/FileFilters.h"
#include "core/OutputNaming.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"

#include <QAction>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>

namespace tarnel {
namespace {

using test::Fixtures;
using test::MainWindowTest;
using test::WriteTextFile;
namespace fs = std::filesystem;

// Exercises the main window's file list: adding files and folders, naming outputs, refusing files,
// removing, clearing, undoing, ticking and restoring the list after a restart. Each test starts
// the window with Start() after preparing files and settings, then drives it through buttons,
// direct calls, mouse clicks or drag events. The fixture's services_ object supplies what dialogs
// return (FilesToOpen, FolderToAdd, Answers) and records what the window did (OpenDialogs,
// LastFilters, Messages). SetUp writes settings that send outputs to a private folder, and Column
// reads one column of every row as text so whole lists can be compared at once.
class FileListTest : public MainWindowTest {
protected:
    // The output folder is a private one in the test's home.
    void SetUp() override {
        outputFolder_ = home_.Home() / "out";
        // Written before any Start(), so the window reads this output folder when it loads its
        // settings; a test that calls WriteSettings again replaces the whole file and must repeat
        // OutPutDir.
        WriteSettings("[settings]\nOutPutDir=" + outputFolder_.string() + "\n");
    }
    // Reads through Window() rather than a stored reference, so it still works after a restart
    // makes a new window; an empty list gives an empty vector.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < Window().FileList().RowCount(); ++i)
            texts.push_back(Window().FileList().Row(i)->text(column).toStdString());
        return texts;
    }
    fs::path outputFolder_;
};

TEST_F(FileListTest, AddMakesARowPerFileWithLengthAndDestination) {
    const fs::path wav = home_.Home() / "long.wav";
    // 59.9 seconds long so the Length column shows whether it truncates or rounds: the expected
    // text is "59", not "60".
    test::WriteSilentWav(wav, 59.9);
    services_.FilesToOpen = {Fixtures().h264AacMp4, wav.string(), Fixtures().audioOnly};
    TfrmMain& window = Start();
    window.btnAddClick();

    EXPECT_EQ(services_.OpenDialogs, 1);
    // One dialog with the same filters that MediaFileFilters() gives, and the first one is the
    // catch-all.
    ASSERT_EQ(services_.LastFilters.size(), MediaFileFilters().size());
    // The filter the dialog opens with takes every kind of file that converts.
    EXPECT_EQ(services_.LastFilters.front().Description, "All Supported Media Files");
    // Each pattern is looked for with a trailing ';', so the catch-all must end every pattern with
    // ';', its last one included.
    for (const char* extension :
         {"*.WEBM", "*.OGV", "*.MKV", "*.OPUS", "*.FLAC", "*.M4A", "*.M2TS", "*.MTS", "*.MP3"})
        EXPECT_NE(services_.LastFilters.front().Patterns.find(std::string(extension) + ";"),
                  std::string::npos)
            << extension;
    TFileListView& list = window.FileList();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_TRUE(list.InReportView());
    ASSERT_EQ(list.columnCount(), 5);
    const char* titles[] = {"Source", "Length", "Trimmed Length", "Destination File", "Progress"};
    // The widths are checked exactly, so changing a default column width breaks this test.
    const int widths[] = {140, 65, 90, 120, 60};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.headerItem()->text(i), titles[i]);
        EXPECT_EQ(list.columnWidth(i), widths[i]);
    }
    EXPECT_EQ(Column(0),
              (std::vector<std::string>{Fixtures().h264AacMp4, wav.string(), Fixtures().audioOnly}));
    // Lengths are whole seconds; the two fixtures are about 3 s long.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"3", "59", "3"}));
    // Nothing is trimmed yet, so the trimmed length equals the full length.
    EXPECT_EQ(Column(2), Column(1));
    // The name is the source stem plus "_(new)" plus the current profile's extension, so even the
    // .wav gets .mp4.
    EXPECT_EQ(Column(3),
              (std::vector<std::string>{"h264_aac_(new).mp4", "long_(new).mp4", "audio_only_(new).mp4"}));
    // Progress stays empty until a conversion runs.
    EXPECT_EQ(Column(4), (std::vector<std::string>{"", "", ""}));

    const TlvFilesRecord& record = list.Row(1)->Record();
    EXPECT_EQ(record.SourceFile, wav.string());
    // The record holds the full path in the output folder, while the column shows only the file
    // name.
    EXPECT_EQ(record.DestFile, (outputFolder_ / "long_(new).mp4").string());
    EXPECT_EQ(record.LengthSeconds, 59);
    // Defaults a new record gets: zoom "lbox", brightness 255 and no frame hook.
    EXPECT_EQ(record.Zoom, "lbox");
    EXPECT_EQ(record.Brightness, 255);
    EXPECT_FALSE(record.NeedsFrameHook());
    EXPECT_TRUE(list.Row(0)->Checked());
    EXPECT_EQ(list.SelectedIndex(), 0);
    // Adding reads lengths without leaving conversion tasks queued in the converter.
    EXPECT_EQ(window.Converter().TaskCount(), 0) << "adding leaves no tasks behind";
    EXPECT_TRUE(window.findChild<QToolButton*>("btnStart")->isEnabled());
}

TEST_F(FileListTest, ProfileExtensionAndZoomOfTheCurrentProfile) {
    // The profile is picked by FormatCode, and that profile's section sets the parazoom that new
    // rows copy into Zoom.
    WriteSettings("[settings]\nOutPutDir=" + outputFolder_.string() +
                  "\nFormatCode=404\n[formatInfo404]\nparazoom=pan\n");
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().videoOnly});
    ASSERT_EQ(window.FileList().RowCount(), 1);
    // The chosen profile's extension is .avi, so the destination ends in .avi.
    EXPECT_EQ(Column(3), std::vector<std::string>{"video_only_(new).avi"});
    EXPECT_EQ(window.FileList().Row(0)->Record().Zoom, "pan");
    // Another profile renames the outputs with its extension.
    emit window.Catalogue().ProfileChosen("MP4", 1);
    EXPECT_EQ(Column(3), std::vector<std::string>{"video_only_(new).mp4"});
}

// The column shows the names Start gives: the next free number, counting files that exist by
// now and the rows above.
TEST_F(FileListTest, ExistingOutputsGetTheNextFreeNumber) {
    fs::create_directories(outputFolder_);
    // Three folders each hold a clip.mp4, so every added copy asks for the same output name.
    for (const char* folder : {"a", "b", "c"})
        fs::create_directories(home_.Home() / folder),
            fs::copy_file(Fixtures().h264AacMp4, home_.Home() / folder / "clip.mp4");
    // clip_(new).mp4 is already taken on disk, so the first row must get clip_(new_1).mp4.
    WriteTextFile(outputFolder_ / "clip_(new).mp4", "x");
    TfrmMain& window = Start();
    window.AddFiles({(home_.Home() / "a/clip.mp4").string()});
    EXPECT_EQ(Column(3), (std::vector<std::string>{"clip_(new_1).mp4"}));
    // Taking _(new_1) on disk moves row 0 to _(new_2), and row 1 skips to _(new_3) because the row
    // above holds _(new_2).
    WriteTextFile(outputFolder_ / "clip_(new_1).mp4", "x");
    window.AddFiles({(home_.Home() / "b/clip.mp4").string()});
    EXPECT_EQ(Column(3), (std::vector<std::string>{"clip_(new_2).mp4", "clip_(new_3).mp4"}));
    // An unticked row takes no name from the rows below it.
    window.FileList().Row(0)->SetChecked(false);
    window.ShowDestinations();
    // With row 0 unticked it no longer holds a name, so row 1 also gets _(new_2), the first number
    // free on disk.
    EXPECT_EQ(Column(3), (std::vector<std::string>{"clip_(new_2).mp4", "clip_(new_2).mp4"}));
    // With no clashing file the name is the plain stem plus "_(new)" and the extension.
    EXPECT_EQ(FreeOutputName((outputFolder_ / "other").string(), ".mp4"),
              (outputFolder_ / "other_(new).mp4").string());
}

// Every file that is not added is named in one message with its reason.
TEST_F(FileListTest, RefusedFilesAreNamedWithTheirReasons) {
    const fs::path garbage = home_.Home() / "garbage.mp4";
    // 4096 identical bytes with an .mp4 name, which the reader rejects as not media.
    WriteTextFile(garbage, std::string(4096, '\x5a'));
    const fs::path empty = home_.Home() / "empty.mp4";
    WriteTextFile(empty, "");
    // A copy of a good clip whose name has a colon, a space, accented and non-Latin letters; it
    // must still be added and named.
    const fs::path odd = home_.Home() / "a:b clip été 日本.mp4";
    fs::copy_file(Fixtures().h264AacMp4, odd);
    // Never created.
    const std::string missing = (home_.Home() / "missing.mp4").string();
    const fs::path emptyFolder = home_.Home() / "nothing";
    fs::create_directories(emptyFolder);
    const fs::path lyrics = home_.Home() / "settings.ini"; // the libraries take it for LRC lyrics
    WriteTextFile(lyrics, "[settings]\nVolume=3\n");
    TfrmMain& window = Start();
    // Good and bad inputs are mixed so the test shows that the good ones keep their order and the
    // bad ones do not stop the rest.
    window.AddFiles({Fixtures().h264AacMp4, emptyFolder.string(), garbage.string(), missing, empty.string(),
                     lyrics.string(), odd.string()});
    EXPECT_EQ(Column(0), (std::vector<std::string>{Fixtures().h264AacMp4, odd.string()}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"3", "3"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"h264_aac_(new).mp4", "a:b clip été 日本_(new).mp4"}));
    ASSERT_EQ(services_.Messages.size(), 1u);
    const std::string& text = services_.Messages[0].Text;
    // rfind at position 0 checks that the text starts with the header.
    EXPECT_EQ(text.rfind("These files were not added:\n", 0), 0u) << text;
    for (const std::string& line :
         {emptyFolder.string() + ": has nothing to convert", missing + ": does not exist",
          empty.string() + ": is empty", garbage.string() + ": is not a media file",
          lyrics.string() + ": has no sound or pictures"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin: " << text;
    // Header plus five reasons joined by newlines with none at the end: one after the header and
    // four between the lines gives 5.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

    // Adding a file that is already listed is refused with its own reason and adds no second row.
    window.AddFiles({Fixtures().h264AacMp4});
    ASSERT_EQ(services_.Messages.size(), 2u);
    EXPECT_EQ(services_.Messages[1].Text,
              "These files were not added:\n" + Fixtures().h264AacMp4 + ": is in the list already");
    EXPECT_EQ(window.FileList().RowCount(), 2);
}

TEST_F(FileListTest, AnOutputFolderThatCannotBeMadeIsReplacedByTheDefault) {
    // A plain file, so a folder beneath it can never be made.
    WriteTextFile(home_.Home() / "plainfile", "x");
    TfrmMain& window = Start();
    const std::string blocked = (home_.Home() / "plainfile" / "out").string();
    // Set after Start, so it replaces the output folder from SetUp for this window.
    window.Settings().SetOutputFolder(blocked);
    window.AddFiles({Fixtures().h264AacMp4});
    const std::string fallback = (home_.Home() / "Videos" / "tarnelout").string();
    ASSERT_EQ(services_.Messages.size(), 1u);
    // Compared as a whole string, so its exact spacing and punctuation must stay as they are.
    EXPECT_EQ(services_.Messages[0].Text, "Cannot create output directory:" + blocked +
                                              ".It will create default directory " + fallback + "!");
    EXPECT_EQ(services_.Messages[0].Caption, "Warning");
    EXPECT_EQ(window.Settings().OutputFolder(), fallback);
    EXPECT_TRUE(fs::is_directory(fallback));
    // The destination is built on the fallback folder with a '/' separator.
    EXPECT_EQ(window.FileList().Row(0)->Record().DestFile, fallback + "/h264_aac_(new).mp4");
}

TEST_F(FileListTest, RemoveSelectsTheNextRowAndClearEmptiesTheList) {
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().h264AacMp4, Fixtures().mpeg2Ts, Fixtures().audioOnly});
    TFileListView& list = window.FileList();
    ASSERT_EQ(list.RowCount(), 3);

    list.SelectRow(1);
    window.btnRemoveClick();
    EXPECT_EQ(Column(0), (std::vector<std::string>{Fixtures().h264AacMp4, Fixtures().audioOnly}));
    // After the middle row goes, index 1 now holds the row that was below it.
    EXPECT_EQ(list.SelectedIndex(), 1);
    window.btnRemoveClick();
    EXPECT_EQ(list.SelectedIndex(), 0) << "after the last row goes, the new last row is selected";
    window.btnRemoveClick();
    EXPECT_EQ(list.RowCount(), 0);
    // An empty list leaves the report view.
    EXPECT_FALSE(list.InReportView());
    window.btnRemoveClick(); // nothing selected: nothing happens

    window.AddFiles({Fixtures().h264AacMp4, Fixtures().mpeg2Ts});
    EXPECT_TRUE(list.InReportView());
    window.btnClearClick();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(list.InReportView());
    // Clear also takes the header back to a single column.
    EXPECT_EQ(list.columnCount(), 1);
}

// Remove and Clear are undone with everything on their rows, until the next change, which saves
// the list without them.
TEST_F(FileListTest, RemoveAndClearCanBeUndone) {
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().h264AacMp4, Fixtures().mpeg2Ts, Fixtures().audioOnly});
    TFileListView& list = window.FileList();
    ASSERT_EQ(list.RowCount(), 3);
    // A trim and an untick on the row that is removed, so the undo can show both come back.
    list.Row(1)->Record().TrimStart = 2'000'000;
    list.Row(1)->SetChecked(false);
    // Ends the edit, as a tick or an edit does in the window.
    window.ShowDestinations();
    const std::vector<std::string> all = Column(0);
    // Undo is expected as the first action of the Edit menu.
    QAction* undo = window.findChild<QMenu*>("mnuEdit")->actions().at(0);
    ASSERT_EQ(undo->text(), "&Undo");
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));

    list.SelectRow(1);
    window.btnRemoveClick();
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(Column(0), all) << "the row is back where it was";
    EXPECT_EQ(list.Row(1)->Record().TrimStart, 2'000'000);
    EXPECT_FALSE(list.Row(1)->Checked());
    EXPECT_EQ(list.SelectedIndex(), 1);
    // Only one step is kept: a second undo has nothing to restore.
    EXPECT_FALSE(undo->isEnabled()) << "undone once";

    window.btnClearClick();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(list.InReportView());
    window.activateWindow();
    // The shortcut only reaches an active window, so the test waits for that, bounded by
    // kHangBoundMs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kHangBoundMs));
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Column(0), all) << "Ctrl+Z brings the cleared list back";
    EXPECT_TRUE(list.InReportView());

    list.SelectRow(0);
    window.btnRemoveClick();
    // Adding a file is a change, so the removal can no longer be undone and is saved.
    window.AddFiles({Fixtures().videoOnly}); // the next change
    undo->trigger();
    EXPECT_EQ(Column(0),
              (std::vector<std::string>{Fixtures().mpeg2Ts, Fixtures().audioOnly, Fixtures().videoOnly}))
        << "after another change the removal stays";
    window_.reset(); // as a kill: the list as the last change saved it
    Start();
    // The restarted window shows the list as saved after the add, without the removed row.
    EXPECT_EQ(Column(0),
              (std::vector<std::string>{Fixtures().mpeg2Ts, Fixtures().audioOnly, Fixtures().videoOnly}));
}

TEST_F(FileListTest, ClickingTheBoxTogglesTheTick) {
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().h264AacMp4});
    TFileListView& list = window.FileList();
    const QRect row = list.visualItemRect(list.Row(0));
    // x = 8 in viewport coordinates lands in the check box at the start of the row; the vertical
    // centre keeps the click inside the row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(8, row.center().y()));
    EXPECT_FALSE(list.Row(0)->Checked());
    // x = 60 lands on the caption text past the box.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(60, row.center().y()));
    EXPECT_FALSE(list.Row(0)->Checked()) << "a click on the caption does not tick";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(8, row.center().y()));
    EXPECT_TRUE(list.Row(0)->Checked());
}

TEST_F(FileListTest, FilesDroppedFromAFileManagerAreAdded) {
    TfrmMain& window = Start();
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(Fixtures().mpeg2Ts)), QUrl("https://example.org/x.mp4")});
    QWidget* viewport = window.FileList().viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The view must accept the drag on entry, as a file manager drag needs before it can drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(Column(0), std::vector<std::string>{Fixtures().mpeg2Ts});
}

// A folder, chosen with Add Folder or dropped, adds the media in it and its subfolders in name
// order; the rest is named in one message.
TEST_F(FileListTest, FoldersAddTheirMediaInNameOrder) {
    const fs::path folder = home_.Home() / "holiday";
    // "a-song.mp3" sorts before "day2", so the top-level song comes before the file in the
    // subfolder.
    fs::create_directories(folder / "day2");
    fs::copy_file(Fixtures().h264AacMp4, folder / "day2" / "beach.mp4");
    fs::copy_file(Fixtures().audioOnly, folder / "a-song.mp3");
    WriteTextFile(folder / "list.txt", "not media");
    TfrmMain& window = Start();
    // The path the folder dialog returns.
    services_.FolderToAdd = folder.string();
    window.AddFolderClick();
    EXPECT_EQ(Column(0), (std::vector<std::string>{(folder / "a-song.mp3").string(),
                                                   (folder / "day2" / "beach.mp4").string()}));
    ASSERT_EQ(services_.Messages.size(), 1u);
    // Non-media files in the folder are reported in the one message but do not stop the media
    // being added.
    EXPECT_NE(services_.Messages[0].Text.find((folder / "list.txt").string() + ": is not a media file"),
              std::string::npos)
        << services_.Messages[0].Text;

    const fs::path more = home_.Home() / "more";
    fs::create_directories(more);
    fs::copy_file(Fixtures().videoOnly, more / "clip.avi");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(more.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.FileList().viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.FileList().viewport(), &drop);
    // A dropped folder adds its media after the rows already there.
    EXPECT_EQ(window.FileList().RowCount(), 3);
    EXPECT_EQ(Column(0).back(), (more / "clip.avi").string());
}

// The list survives the program: ticks and edits come back, a file gone since is marked, Clear
// empties the saved list too, and a list that cannot be read starts empty with one message.
TEST_F(FileListTest, TheListComesBackAtTheNextStart) {
    const fs::path gone = home_.Home() / "gone.mp4";
    // Exists when added, then is deleted before the restart.
    fs::copy_file(Fixtures().h264AacMp4, gone);
    {
        TfrmMain& window = Start();
        window.AddFiles({Fixtures().h264AacMp4, gone.string()});
        window.FileList().Row(0)->SetChecked(false);
        window.FileList().Row(0)->Record().TrimStart = 1'000'000;
        // TrimLength of 1'000'000 shows as "1" in Trimmed Length, the same whole-second display as
        // Length.
        window.FileList().Row(0)->Record().TrimLength = 1'000'000;
        window.ShowDestinations(); // what a tick or an edit ends with
        window_.reset();           // as a kill would: nothing is saved at exit
    }
    fs::remove(gone);
    TfrmMain& window = Start();
    ASSERT_EQ(Column(0), (std::vector<std::string>{Fixtures().h264AacMp4, gone.string()}));
    EXPECT_FALSE(window.FileList().Row(0)->Checked());
    EXPECT_EQ(window.FileList().Row(0)->Record().TrimStart, 1'000'000);
    EXPECT_EQ(Column(2)[0], "1") << "the trimmed length";
    // A file gone since the save is kept and marked "Missing" in Progress, with no message.
    EXPECT_EQ(Column(4), (std::vector<std::string>{"", "Missing"}));
    EXPECT_TRUE(services_.Messages.empty());

    window.btnClearClick();
    window_.reset();
    Start();
    EXPECT_EQ(Window().FileList().RowCount(), 2) << "a Clear that could still be undone is not saved";
    Window().btnClearClick();
    // Gives the answer the close asks for, so close() returns true.
    services_.Answers = {true};
    ASSERT_TRUE(Window().close());
    window_.reset();
    Start();
    EXPECT_EQ(Window().FileList().RowCount(), 0) << "a Clear is saved at the close";

    window_.reset();
    // The saved list lives in the settings folder under this name.
    const fs::path saved = home_.SettingsFolder() / "tarnellist.ini";
    WriteTextFile(saved, "[list]\nVersion=1\nRows=3\n[row 0]\nSource=/x.mp4\n"); // cut short
    Start();
    EXPECT_EQ(Window().FileList().RowCount(), 0);
    ASSERT_EQ(services_.Messages.size(), 1u);
    // The unreadable file is renamed with ".bad" and kept, and the list starts empty.
    EXPECT_EQ(services_.Messages[0].Text,
              "The saved file list could not be read: it is incomplete. It is kept as " + saved.string() +
                  ".bad. The list starts empty.");
    EXPECT_TRUE(fs::exists(saved.string() + ".bad"));
}

} // namespace
} // namespace tarnel
