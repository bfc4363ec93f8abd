// The main window by keyboard: the menus' keys, ticking and selecting rows, and where Tab goes.
#include "MainWindowFixture.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

namespace tarnel {
namespace {

using test::Fixtures;
using test::MainWindowTest;

class KeyboardTest : public MainWindowTest {
protected:
    // Returns the first action in the named menu whose text equals the caption exactly, ampersand
    // included, or nullptr when no action in that menu has that caption.
    QAction* Entry(const char* menu, const char* caption) {
        for (QAction* action : Window().findChild<QMenu*>(menu)->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
};

// Add, Remove and Start appear in both the File and the Edit menu, and each copy must carry the
// same shortcut; captions are written with the ampersand that marks the mnemonic letter.
TEST_F(KeyboardTest, MenusShowTheUsualKeys) {
    Start();
    const struct {
        const char* menu;
        const char* caption;
        QKeySequence key;
    } entries[] = {{"mnuFile", "&Add", QKeySequence::Open},
                   {"mnuFile", "&Remove", QKeySequence(Qt::Key_Delete)},
                   {"mnuFile", "&Start", QKeySequence(Qt::CTRL | Qt::Key_Return)},
                   {"mnuFile", "&Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
                   {"mnuHelp", "&Help", QKeySequence(Qt::Key_F1)},
                   {"mnuEdit", "&Add", QKeySequence::Open},
                   {"mnuEdit", "&Remove", QKeySequence(Qt::Key_Delete)},
                   {"mnuEdit", "&Start", QKeySequence(Qt::CTRL | Qt::Key_Return)}};
    // ASSERT_TRUE ends the test at the first entry that is not found, before shortcut() is called
    // on a null action; the streamed menu and caption name the failing row.
    for (const auto& entry : entries) {
        QAction* action = Entry(entry.menu, entry.caption);
        ASSERT_TRUE(action) << entry.menu << " " << entry.caption;
        EXPECT_EQ(action->shortcut(), entry.key) << entry.menu << " " << entry.caption;
    }
}

TEST_F(KeyboardTest, KeysWorkInTheWindow) {
    TfrmMain& window = Start();
    // Window-wide shortcuts such as Ctrl+O and F1 below reach the window only while it is active;
    // the wait is bounded by test::kHangBoundMs, so a window that never activates fails instead of
    // hanging.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kHangBoundMs));
    // The three files become rows 0, 1 and 2 in this order, which the check after Delete relies
    // on.
    window.AddFiles({Fixtures().h264AacMp4, Fixtures().audioOnly, Fixtures().videoOnly});
    TFileListView& list = window.FileList();
    // Key clicks go to the list itself, so Space, Ctrl+A and Delete are handled by the list and
    // not by the window.
    list.setFocus();

    // Added rows are expected to start ticked with row 0 selected, so this first Space unticks row
    // 0.
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_FALSE(list.Row(0)->Checked()) << "Space unticks the selected row";
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.SelectedIndexes(), (std::vector<int>{0, 1, 2})) << "Ctrl+A selects every row";
    // With a mixed selection (row 0 unticked, rows 1 and 2 ticked), Space ticks all three; the
    // next press, with all ticked, unticks all three.
    QTest::keyClick(&list, Qt::Key_Space);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.Row(i)->Checked()) << "with one unticked, Space ticks them all: row " << i;
    QTest::keyClick(&list, Qt::Key_Space);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(list.Row(i)->Checked()) << "then unticks them all: row " << i;

    // Deleting row 1 (the audio-only file) shifts the video-only file up from row 2 to row 1.
    list.SelectRow(1);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.RowCount(), 2) << "Delete removes the selected row";
    EXPECT_EQ(list.Row(1)->Record().SourceFile, Fixtures().videoOnly);

    // The Add dialog returns no files, so Ctrl+O only counts a dialog and adds no row.
    services_.FilesToOpen = {};
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(services_.OpenDialogs, 1) << "Ctrl+O opens the Add dialog";
    // Help is opened through the test services, so it shows up as one entry in OpenedUrls.
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_EQ(services_.OpenedUrls.size(), 1u) << "F1 opens the help";
}

// The profile field opens its list with any of the usual keys; the arrows and Return choose.
TEST_F(KeyboardTest, AProfileIsChosenByKeysAlone) {
    TfrmMain& window = Start();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kHangBoundMs));
    auto* field = window.findChild<QLineEdit*>("edtFormat");
    TCatalogueList& list = window.Catalogue();
    const QString before = field->text();
    // Each opener is a key with its modifiers: Alt+Down, F4, Space and Return.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> openers[] = {{Qt::Key_Down, Qt::AltModifier},
                                                                 {Qt::Key_F4, Qt::NoModifier},
                                                                 {Qt::Key_Space, Qt::NoModifier},
                                                                 {Qt::Key_Return, Qt::NoModifier}};
    // Each opener starts from a focused field and must leave the field as it found it: the list
    // opens with the focus, and Escape closes it, returns the focus and keeps the text.
    for (const auto& [key, modifiers] : openers) {
        field->setFocus();
        QTest::keyClick(field, key, modifiers);
        EXPECT_TRUE(list.isVisible()) << QKeySequence(key | modifiers).toString().toStdString();
        EXPECT_TRUE(list.hasFocus());
        QTest::keyClick(&list, Qt::Key_Escape);
        EXPECT_FALSE(list.isVisible());
        EXPECT_TRUE(field->hasFocus()) << "Escape gives the keyboard back to the field";
        EXPECT_EQ(field->text(), before);
    }

    // Down to the next profile (opening a closed group on the way with Right) and Return.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F4);
    // Reads the catalogue entry at the list's current row, so the open list is expected to have a
    // current row.
    const auto entry = [&] {
        return list.Entries().at(static_cast<size_t>(list.currentRow()));
    };
    // Walks down until it reaches a profile whose caption differs from the field's text; a
    // collapsed group is opened with Right first so Down can enter its profiles, and the 200-step
    // bound stops the loop if no such profile is reached.
    for (int step = 0; step < 200 && (!entry().IsProfile || entry().Caption() == before.toStdString());
         ++step) {
        if (entry().IsGroup && entry().Collapsed)
            QTest::keyClick(&list, Qt::Key_Right);
        QTest::keyClick(&list, Qt::Key_Down);
    }
    // Fails if the loop ended on the step bound rather than on a profile.
    ASSERT_TRUE(entry().IsProfile);
    const std::string chosen = entry().Caption();
    // Return is expected to close the list, write the chosen caption into the field and hand the
    // focus back.
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(field->text().toStdString(), chosen);
    EXPECT_TRUE(field->hasFocus());
}

// F10 opens the first header menu, and Right goes from one to the next.
TEST_F(KeyboardTest, HeaderMenusOpenByKeys) {
    TfrmMain& window = Start();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kHangBoundMs));
    // Each menu that opens is noted, and the next planned key is pressed in it. The plan is set up
    // before the first key, since an open menu runs its own event loop.
    const std::vector<Qt::Key> plan = {Qt::Key_Right, Qt::Key_Right, Qt::Key_Escape};
    // Object names of the menus in the order they opened; last is the menu already handled, so a
    // menu gets only one key however many timer ticks see it.
    std::vector<std::string> opened;
    QMenu* last = nullptr;
    QTimer pressInMenus;
    // The timer ticks every 5 ms; its events are also dispatched inside an open menu's own event
    // loop, which is how keys reach menus that block the test.
    pressInMenus.setInterval(5);
    QObject::connect(&pressInMenus, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Nothing is done while no visible popup is open, while the popup is the one already
        // handled, or once every planned key has been pressed.
        if (!menu || menu == last || !menu->isVisible() || opened.size() >= plan.size())
            return;
        last = menu;
        opened.push_back(menu->objectName().toStdString());
        // The key is taken by position: the first menu gets Right, the second Right and the third
        // Escape.
        QTest::keyClick(menu, plan[opened.size() - 1]);
        // When the key closed this menu, last is cleared so that the same menu opening again would
        // be handled again.
        if (!menu->isVisible())
            last = nullptr;
    });
    pressInMenus.start();

    // F10 is expected to open the File menu; from there the timer does the rest.
    QTest::keyClick(&window, Qt::Key_F10);
    // Done once three menus were noted and Escape left no popup open.
    ASSERT_TRUE(test::WaitUntil([&] { return opened.size() == 3 && !QApplication::activePopupWidget(); }));
    // Right moves along the header from File to Edit to Help.
    EXPECT_EQ(opened, (std::vector<std::string>{"mnuFile", "mnuEdit", "mnuHelp"}));
}

TEST_F(KeyboardTest, TabGoesAlongTheToolbarListPlayerAndOutputRows) {
    TfrmMain& window = Start();
    window.AddFiles({Fixtures().h264AacMp4});
    const char* const order[] = {"btnAdd",    "btnRemove", "btnClear",          "btnSettings",
                                 "btnEdit",   "btnStart",  "lvFiles",           "btnPlay",
                                 "btnMute",   "edtFormat", "btnFormatSettings", "edtOutput",
                                 "btnBrowse", "btnOpen",   "btnStartBig"};
    // Disabled buttons (Pause, Stop, Previous … while nothing plays) are passed over.
    QWidget* widget = window.findChild<QWidget*>("btnAdd");
    ASSERT_TRUE(widget);
    std::vector<std::string> reached = {widget->objectName().toStdString()};
    // Follows Qt's focus chain instead of pressing Tab, skipping what Tab skips: widgets that are
    // disabled, hidden, or lack TabFocus in their focus policy; each expected name after btnAdd
    // takes one such step.
    for (size_t i = 1; i < std::size(order); ++i) {
        widget = widget->nextInFocusChain();
        while (widget &&
               !(widget->isEnabled() && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)))
            widget = widget->nextInFocusChain();
        // A null widget means the chain ended before all expected names were reached.
        ASSERT_TRUE(widget);
        reached.push_back(widget->objectName().toStdString());
    }
    // The whole sequence is compared at once, so a failure shows every stop that was reached.
    EXPECT_EQ(reached, std::vector<std::string>(std::begin(order), std::end(order)));
}

} // namespace
} // namespace tarnel
