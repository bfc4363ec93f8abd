// Start-up, the window's frame, the error display and closing.
#include "AboutDialog.h"
#include "ErrorDisplay.h"
#include "MainWindowFixture.h"
#include "TrackBar2.h"
#include "base/FFmpegException.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>

namespace tarnel {
namespace {

using test::MainWindowTest;
using test::WriteTextFile;
namespace fs = std::filesystem;

TEST_F(MainWindowTest, StartsWithDefaultsOnAnEmptySettingsFolder) {
    TfrmMain& window = Start();
    // The window opens at its designed size of 914 × 566.
    EXPECT_EQ(window.size(), QSize(914, 566));
    // The designed size fits the contents, and the window may grow.
    EXPECT_LE(window.minimumSize().width(), 914);
    EXPECT_LE(window.minimumSize().height(), 566);
    // A maximum wider than the designed width lets the window grow.
    EXPECT_GT(window.maximumSize().width(), 914);
    EXPECT_EQ(window.ProfileField().text(), "Apple iPod Video MPEG-4 Movie (*.mp4)");
    // Row -1 means nothing is current, since the default profile name matches no catalogue
    // caption.
    EXPECT_EQ(window.Catalogue().currentRow(), -1) << "the default name is no profile caption";
    // Volume starts at 64 on a bar whose maximum is 128.
    EXPECT_EQ(window.VolumeBar().PositionL(), 64) << "a first start is heard, half way";
    EXPECT_EQ(window.VolumeBar().Max(), 128);
    EXPECT_FALSE(window.Muted());
    // On a first start the output folder is Videos/tarnelout under the home folder, and it is
    // created at start-up.
    const fs::path output = home_.Home() / "Videos" / "tarnelout";
    EXPECT_EQ(window.OutputFolderField().text().toStdString(), output.string());
    EXPECT_TRUE(fs::is_directory(output));
    EXPECT_FALSE(window.FileList().InReportView());
    EXPECT_EQ(window.findChild<QLabel*>("lblTitle")->text(), "Tarnelix 0.100 ");
    // The shipped catalogue is copied next to the settings.
    EXPECT_TRUE(fs::exists(home_.SettingsFolder() / "tarnelformat.ini"));
    // The profile file used afterwards is the copy in the settings folder.
    EXPECT_EQ(window.Global().ProfileFile(), (home_.SettingsFolder() / "tarnelformat.ini").string());
    // No log lines are expected at start-up; on failure the lines are printed joined by newlines.
    EXPECT_TRUE(window.LogLines().isEmpty()) << window.LogLines().join('\n').toStdString();
    EXPECT_TRUE(services_.Messages.empty());
}

TEST_F(MainWindowTest, FoldersThatCannotBeWrittenFallBackToTheHomeFolder) {
    // A folder below a regular file can be made by nobody, not even the superuser.
    WriteTextFile(home_.Home() / "plainfile", "x");
    // The path runs through plainfile, a regular file, so the folder out cannot be created.
    const std::string blocked = (home_.Home() / "plainfile" / "out").string();
    // Both the output folder and the snapshot folder point at the folder that cannot be made.
    WriteSettings("[settings]\nOutPutDir=" + blocked + "\nSnapOutPutDir=" + blocked + "\n");
    TfrmMain& window = Start();
    // Unlike the first-start default, the fallback is tarnelout directly under the home folder,
    // without Videos.
    const std::string fallback = (home_.Home() / "tarnelout").string();
    EXPECT_EQ(window.OutputFolderField().text().toStdString(), fallback);
    EXPECT_EQ(window.Settings().OutputFolder(), fallback);
    EXPECT_EQ(window.Settings().SnapshotFolder(), fallback);
    EXPECT_TRUE(services_.Messages.empty()) << "the fallback is silent";
}

TEST_F(MainWindowTest, StoredVolumeAndMuteAreShownWithoutRewritingTheFile) {
    // The stored volume of 200 is beyond the bar's 128 and shows as 64; both folders point at the
    // existing home folder.
    WriteSettings("[settings]\nvolume=200\nmute=1\nOutPutDir=" + home_.Home().string() +
                  "\nSnapOutPutDir=" + home_.Home().string() + "\n");
    const std::string before = SettingsText();
    TfrmMain& window = Start();
    EXPECT_EQ(window.VolumeBar().PositionL(), 64);
    EXPECT_TRUE(window.Muted());
    // The settings file text is unchanged, so showing the clamped volume does not write it back.
    EXPECT_EQ(SettingsText(), before);
}

TEST_F(MainWindowTest, AnsweringNoToTheCloseQuestionKeepsEverything) {
    // The test starts with a stored group state in the lstformat section.
    WriteSettings("[lstformat]\n2=0\n");
    TfrmMain& window = Start();
    // Toggling group 0 opens it, giving a change that a save would write.
    window.Catalogue().ToggleGroupAt(0); // expand Apple iPod
    const std::string before = SettingsText();
    // The next question is answered no, so close() returns false, the window stays visible,
    // exactly one question is asked and the settings file is untouched.
    services_.Answers = {false};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(services_.Questions, std::vector<std::string>{"Do you really want to exit?"});
    EXPECT_EQ(SettingsText(), before);

    // With a yes the close goes through and the state is written; a fresh TMainSettings reads it
    // back: group 0 open, group 1 collapsed.
    services_.Answers = {true};
    EXPECT_TRUE(window.close());
    TMainSettings settings(home_.SettingsFile().string());
    EXPECT_FALSE(settings.GroupCollapsed(0));
    EXPECT_TRUE(settings.GroupCollapsed(1));
}

TEST(ErrorDisplayTest, FullStopIsAddedAfterCharactersThatSortAfterIt) {
    // A full stop is added only when the last character sorts after '.': 'e' and '2' get one,
    // while '!' and ')' sort before it and '.' is the stop itself; the empty message stays empty.
    const std::pair<const char*, const char*> cases[] = {{"Cannot open file", "Cannot open file."},
                                                         {"Done!", "Done!"},
                                                         {"Ends with a stop.", "Ends with a stop."},
                                                         {"Value (x)", "Value (x)"},
                                                         {"Error 42", "Error 42."},
                                                         {"", ""}};
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorDisplayText(message), shown) << message;
}

// A widget whose every key press throws what the test gives it.
class TThrowingWidget : public QWidget {
public:
    // Called on every key press; it must be set before a key reaches the widget, since calling an
    // empty std::function throws std::bad_function_call.
    std::function<void()> Throw;

protected:
    void keyPressEvent(QKeyEvent*) override { Throw(); }
};

// Exceptions that escape an event handler are expected to be caught and shown, not to end the
// program.
TEST_F(MainWindowTest, ErrorsEscapingEventHandlersAreShownAndTheProgramGoesOn) {
    Start();
    // The widget is never shown; QTest::keyClick delivers the keys to it directly.
    TThrowingWidget widget;
    widget.Throw = [] {
        throw FFmpegException("Could not open codec");
    };
    QTest::keyClick(&widget, Qt::Key_A);
    widget.Throw = [] {
        throw std::runtime_error("Disk full!");
    };
    QTest::keyClick(&widget, Qt::Key_B);
    ASSERT_EQ(services_.Messages.size(), 2u);
    // An FFmpegException is shown as a warning with a full stop added after "codec", under the
    // caption Tarnelix.
    EXPECT_EQ(services_.Messages[0].Text, "Could not open codec.");
    EXPECT_EQ(services_.Messages[0].Caption, "Tarnelix");
    EXPECT_EQ(services_.Messages[0].Icon, TMessageIcon::Warning);
    // Any other exception is shown as an error; "Disk full!" gets no stop because it ends in '!'.
    EXPECT_EQ(services_.Messages[1].Text, "Disk full!");
    EXPECT_EQ(services_.Messages[1].Icon, TMessageIcon::Error);
    EXPECT_TRUE(Window().isVisible());
}

// The Edit menu's row entries need a selected row; the File menu agrees with it.
TEST_F(MainWindowTest, EditMenuWorksOnlyOnASelectedRow) {
    TfrmMain& window = Start();
    // Returns whether the first action with this text is enabled; a text not found in the menu
    // records a failure and returns false so the test goes on.
    const auto enabled = [&](QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action->isEnabled();
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    // The enabled states are expected to be set in the menus' aboutToShow handlers, so the signals
    // are emitted by hand instead of opening the menus.
    const auto showBoth = [&] {
        emit window.EditMenu().aboutToShow();
        emit window.FileMenu().aboutToShow();
    };
    showBoth();
    // With the list empty only Add is enabled; Crop, Video Information, Remove, Clear and Start
    // are off, and the File menu agrees for the last three.
    EXPECT_FALSE(enabled(window.EditMenu(), "&Crop"));
    EXPECT_FALSE(enabled(window.EditMenu(), "Video &Information"));
    EXPECT_TRUE(enabled(window.EditMenu(), "&Add"));
    for (const char* text : {"&Remove", "C&lear", "&Start"}) {
        EXPECT_FALSE(enabled(window.EditMenu(), text)) << text;
        EXPECT_FALSE(enabled(window.FileMenu(), text)) << text;
    }

    window.AddFiles({test::Fixtures().h264AacMp4});
    ASSERT_EQ(window.FileList().RowCount(), 1);
    showBoth();
    // One row turns on every row entry; "&&" in a caption is a literal ampersand, not a mnemonic.
    for (const char* text : {"&Crop", "&Trim", "&Video Effect && Water Mark", "&Remove", "C&lear", "&Start",
                             "Video &Information"})
        EXPECT_TRUE(enabled(window.EditMenu(), text)) << text;
    for (const char* text : {"&Remove", "C&lear", "&Start"})
        EXPECT_TRUE(enabled(window.FileMenu(), text)) << text;
}

// The window comes back where it was, maximised when it was, and always on today's screen. It
// fits a 1920 × 1080 screen at scale 2 with a panel: 960 × 500.
TEST_F(MainWindowTest, TheWindowComesBackAsItWasLeft) {
    // The room available on the primary screen, without panels; every later size and position is
    // checked against it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QSize left;
    {
        TfrmMain& window = Start();
        // The smallest size the window needs fits within 960 × 500.
        EXPECT_LE(window.minimumSizeHint().width(), 960);
        EXPECT_LE(window.minimumSizeHint().height(), 500);
        // A size this screen has room for (the test screen may be small).
        left = QSize(window.minimumSizeHint().width(), std::min(room.height() - 60, TfrmMain::kHeight + 10));
        window.setGeometry(room.left() + 10, room.top() + 40, left.width(), left.height());
        services_.Answers = {true};
        // Answering yes lets the close save the placement; window_.reset destroys the window
        // before it is rebuilt.
        ASSERT_TRUE(window.close());
        window_.reset();
    }
    // The first pass restores the saved placement as it was; the second first flips the saved flag
    // to maximised.
    for (const bool maximized : {false, true}) {
        if (maximized) {
            std::string text = SettingsText();
            const size_t at = text.find("winMaximized=0");
            ASSERT_NE(at, std::string::npos) << text;
            // Fourteen characters are exactly "winMaximized=0", which is replaced in place.
            WriteSettings(text.replace(at, 14, "winMaximized=1"));
        }
        // Built directly and shown with ShowPlaced, which applies the saved placement;
        // processEvents lets the show and any maximising take effect.
        window_ = std::make_unique<TfrmMain>(services_);
        window_->ShowPlaced();
        QApplication::processEvents();
        EXPECT_EQ(window_->isMaximized(), maximized);
        // Even when maximised, the normal geometry keeps the saved height for when the window is
        // restored.
        EXPECT_EQ(window_->normalGeometry().height(), left.height());
        window_.reset();
    }

    // Saved on a larger screen, or on one that has gone: moved and shrunk onto this one.
    WriteSettings("[settings]\nwinLeft=-5000\nwinTop=9000\nwinWidth=9000\nwinHeight=9000\n");
    window_ = std::make_unique<TfrmMain>(services_);
    window_->ShowPlaced();
    QApplication::processEvents();
    const QRect placed = window_->geometry();
    EXPECT_LE(placed.height(), room.height());
    EXPECT_GE(placed.top(), room.top());
    EXPECT_LE(placed.bottom(), room.bottom());
    EXPECT_GE(placed.left(), room.left());
}

TEST_F(MainWindowTest, WebButtonsOpenTheirPagesAndTheOutputFolder) {
    TfrmMain& window = Start();
    window.findChild<QToolButton*>("btnMenuWebsite")->click();
    window.findChild<QToolButton*>("btnShareReddit")->click();
    window.findChild<QPushButton*>("btnOpen")->click();
    // Each click adds one entry to OpenedUrls, in click order.
    ASSERT_EQ(services_.OpenedUrls.size(), 3u);
    EXPECT_EQ(services_.OpenedUrls[0], window.Global().WebsiteUrl());
    // rfind with position 0 matches only at the start, so this checks the address begins with the
    // Reddit prefix.
    EXPECT_EQ(services_.OpenedUrls[1].rfind("https://www.reddit.com/", 0), 0u);
    // The output folder is opened as a plain path.
    EXPECT_EQ(services_.OpenedUrls[2], window.Settings().OutputFolder());
    EXPECT_EQ(window.findChild<QToolButton*>("btnShareDigg")->toolTip(), "Digg");
}

TEST(AboutDialogTest, YearsRunFrom2007ToThisYear) {
    // The years run from 2007 to the current year, joined by a hyphen.
    EXPECT_EQ(TfrmAbout::YearsText(), "2007-" + QString::number(QDate::currentDate().year()));
}

// A header button whose menu closed, with the mouse gone elsewhere meanwhile, is not left drawn
// as hovered.
TEST_F(MainWindowTest, HeaderButtonsForgetTheHoverWhenTheirMenuCloses) {
    TfrmMain& window = Start();
    auto* file = window.findChild<QToolButton*>("btnMenuFile");
    // The cursor is placed at the window's centre, away from the File button, while WA_UnderMouse
    // is set by hand as if the button were hovered.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2)));
    file->setAttribute(Qt::WA_UnderMouse, true);
    // Closing the menu is expected to clear the button's hover flag, since the mouse is no longer
    // over it.
    emit window.findChild<QMenu*>("mnuFile")->aboutToHide();
    EXPECT_FALSE(file->testAttribute(Qt::WA_UnderMouse));
}

} // namespace
} // namespace tarnel
