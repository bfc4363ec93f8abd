// The main window's controls and their layouts. At the designed 914 × 566 every control has its
// designed place; a larger window gives the extra width to the file list and the preview (which
// keeps its aspect), and the extra height to the list, while the output rows stay at the bottom.
#include "MainWindow.h"
#include "TrackBar2.h"
#include "core/ShellServices.h"
#include "skin/SkinPictures.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"
#include "widgets/PictureColumnLayout.h"
#include "widgets/PreviewPanel.h"

#include <QAction>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Left and right margin shared by the header row and the body, so the header's buttons line up
// with the toolbar and the list below them.
constexpr int kMargin = 8;
// The header is fixed at this height; its menu buttons are made 10 less (24 px), which fits inside
// the header row's 5 px top and bottom margins.
constexpr int kHeaderHeight = 34;
// Stretch factor for the list in the middle row. Paired with kPanelWidth, space is shared 520 :
// 370, leaving aside the 8 px spacing: 890 px gives 520 and 370, and 1068 px gives about 624 and
// 444.
constexpr int kListWidth = 520;
// Used both as the preview column's stretch factor and as the designed width of the picture given
// to the column layout.
constexpr int kPanelWidth = 370;
constexpr int kPanelHeight = 240;
// Used twice: as the list's minimum height and as the smallest panel height given to the preview
// column's layout, so the two sides of the middle row can shrink to the same height.
constexpr int kSmallestPanelHeight = 150; // the window fits 960 × 500 (a 1920 × 1080 screen at scale 2)
// Bottom content margin of the body; the body's top margin is only 6.
constexpr int kBottomMargin = 26;

// Makes an auto-raised tool button from a skin picture at iconSize. An empty caption gives an
// icon-only button; otherwise the text sits under the icon. The tooltip is the hint, or the
// caption when no hint is passed: the toolbar passes captions only, the player row passes hints
// only.
QToolButton* PictureButton(QWidget* parent, const char* name, const QString& caption,
                           skin::TButtonPicture picture, int iconSize, const QString& hint = {}) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(skin::ButtonPicture(picture, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setToolTip(hint.isEmpty() ? caption : hint);
    // Qt::TabFocus lets Tab reach the button but a click does not take focus, so clicking a button
    // leaves focus where it was, for example on the list.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The label has no parent until it is added to a layout that sits on a widget. An object name is
// set only when one is passed.
QLabel* Label(const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text);
    if (name)
        label->setObjectName(name);
    return label;
}

// Zero margins let a nested row line up with the edges of the layout that holds it; only the
// spacing between items is chosen.
QHBoxLayout* Row(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// A seek or volume bar with a fixed 22 px height whose thumb, track and ticks all use the
// user-drawn styles. Qt::NoFocus keeps it out of keyboard focus, which is why neither bar appears
// in SetTabOrder.
TTrackBar2* PlayerBar(const char* name, int thumbSize) {
    auto* bar = new TTrackBar2;
    bar->setObjectName(name);
    bar->setFixedHeight(22);
    bar->SetThumbStyle(TTrackBar2::tsUserDrawn);
    bar->SetThumbSize(thumbSize);
    bar->SetTrackStyle(TTrackBar2::trUserDrawn);
    bar->SetTickStyle(TTrackBar2::tiUserDrawn);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

} // namespace

// Order matters: BuildMenus must run before BuildHeader, which hands mnuFile_, mnuEdit_ and
// mnuHelp_ to the header's buttons, and every widget named in SetTabOrder must exist before it is
// called.
void TfrmMain::BuildLayout() {
    setObjectName("frmMain");
    setWindowIcon(skin::AppIcon());
    BuildMenus();

    lvFiles_ = new TFileListView;
    lvFiles_->setMinimumSize(TFileListView::kDesignedWidth, kSmallestPanelHeight);
    auto* middle = Row(8);
    // The list's minimum width is TFileListView::kDesignedWidth, so the middle row cannot make it
    // narrower than that.
    middle->addWidget(lvFiles_, kListWidth);
    middle->addWidget(BuildPreviewColumn(), kPanelWidth);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(kMargin, 6, kMargin, kBottomMargin);
    body->setSpacing(0);
    body->addLayout(BuildToolbar());
    body->addSpacing(8);
    // Stretch 1 on the middle row is the only non-zero stretch in the body, so the toolbar and the
    // output rows keep their height.
    body->addLayout(middle, 1);
    body->addSpacing(8);
    body->addLayout(BuildBottomRows());

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(BuildHeader());
    // The header has a fixed height, so the body takes all of the window's height below it.
    window->addLayout(body, 1);
    resize(kWidth, kHeight);

    // Called only after the toolbar, the preview column and the bottom rows exist, because it
    // dereferences their buttons.
    SetTabOrder();

    // Both have the window as parent but are in no layout; the log is read-only and starts hidden.
    lstFormat_ = new TCatalogueList(this);
    memLog_ = new QPlainTextEdit(this);
    memLog_->setObjectName("memLog");
    memLog_->setReadOnly(true);
    memLog_->hide();
}

// Actions that EnableListActions switches on and off are kept in members. Entries added here
// without a slot, such as Start, Crop, Trim and About, get no handler in this method.
void TfrmMain::BuildMenus() {
    mnuFile_ = new QMenu(this);
    mnuFile_->setObjectName("mnuFile");
    QAction* add = mnuFile_->addAction("&Add", this, [this] { btnAddClick(); });
    mnuFile_->addAction("Add &Folder…", this, [this] { AddFolderClick(); });
    QAction* remove = mnuFile_->addAction("&Remove", this, [this] { btnRemoveClick(); });
    actFileRemove_ = remove;
    actFileClear_ = mnuFile_->addAction("C&lear", this, [this] { btnClearClick(); });
    QAction* start = mnuFile_->addAction("&Start");
    actFileStart_ = start;
    mnuFile_->addSeparator();
    mnuFile_->addAction("Se&ttings", this, [this] { ShowSettingsDialog(); });
    QAction* exit = mnuFile_->addAction("&Exit", this, [this] { close(); });

    mnuEdit_ = new QMenu(this);
    mnuEdit_->setObjectName("mnuEdit");
    actUndo_ = mnuEdit_->addAction("&Undo", this, [this] { UndoRemoval(); });
    actUndo_->setShortcut(QKeySequence::Undo);
    // An action that sits only on a menu answers its key only while the menu is open; adding it to
    // the window makes the Undo key work anywhere in the window.
    addAction(actUndo_);
    mnuEdit_->addSeparator();
    actEditCrop_ = mnuEdit_->addAction("&Crop");
    actEditTrim_ = mnuEdit_->addAction("&Trim");
    actEditEffect_ = mnuEdit_->addAction("&Video Effect && Water Mark");
    mnuEdit_->addSeparator();
    QAction* editAdd = mnuEdit_->addAction("&Add", this, [this] { btnAddClick(); });
    actEditRemove_ = mnuEdit_->addAction("&Remove", this, [this] { btnRemoveClick(); });
    actEditClear_ = mnuEdit_->addAction("C&lear", this, [this] { btnClearClick(); });
    actEditStart_ = mnuEdit_->addAction("&Start");
    mnuEdit_->addSeparator();
    actEditInfo_ = mnuEdit_->addAction("Video &Information");
    // Enablement is recomputed just before either menu opens, so Remove and the Edit entries
    // reflect the current selection even when no code path refreshed them since the selection
    // changed.
    for (QMenu* menu : {mnuFile_, mnuEdit_})
        connect(menu, &QMenu::aboutToShow, this, [this] { EnableListActions(); });

    mnuHelp_ = new QMenu(this);
    mnuHelp_->setObjectName("mnuHelp");
    QAction* help = mnuHelp_->addAction("&Help", this, [this] { services_.OpenUrl(global_->HelpUrl()); });
    mnuHelp_->addSeparator();
    mnuHelp_->addAction("&Support and Contact", this,
                        [this] { services_.OpenUrl(global_->WebsiteUrl() + "/support"); });
    mnuHelp_->addAction("&About");

    // The menus show the usual keys. The File and Help entries also take them anywhere in the
    // window; the Edit menu's copies show them only, so that no key has two owners.
    const std::pair<QAction*, QKeySequence> keys[] = {{add, QKeySequence::Open},
                                                      {remove, QKeySequence(Qt::Key_Delete)},
                                                      {start, QKeySequence(Qt::CTRL | Qt::Key_Return)},
                                                      {exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
                                                      {help, QKeySequence(Qt::Key_F1)}};
    // Each key is set on the File or Help action, which is then added to the window so the key
    // works while the menu is closed.
    for (const auto& [action, key] : keys) {
        action->setShortcut(key);
        addAction(action);
    }
    // The Edit copies take their sequences from keys[], so both menus show the same key.
    // Qt::WidgetShortcut confines each copy to the menu widget itself, so with the menu closed
    // only the File action answers.
    for (const auto& [action, key] : {std::pair{editAdd, keys[0].second},
                                      {actEditRemove_, keys[1].second},
                                      {actEditStart_, keys[2].second}}) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
}

// InstantPopup opens the menu on press, with no separate arrow part on the button.
void TfrmMain::FlatButtonMenu(QToolButton* button, QMenu* menu) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
}

// A menu or a dialog over the header takes the mouse's leaving of a button: the button would stay
// drawn as hovered until the mouse passes over it again. Each button learns where the mouse is now.
void TfrmMain::ForgetHeaderHover() {
    // Finds the header by the object name BuildHeader gives it, so this must not run before the
    // header is built. The cursor's global position is mapped into each button's own coordinates
    // to decide Qt::WA_UnderMouse.
    for (QToolButton* button : findChild<QWidget*>("pnlHeader")->findChildren<QToolButton*>()) {
        button->setAttribute(Qt::WA_UnderMouse,
                             button->rect().contains(button->mapFromGlobal(QCursor::pos())));
        button->update();
    }
}

// Tab goes along the toolbar, into the list, over the player's controls beside it, then along the
// output rows to Start.
void TfrmMain::SetTabOrder() {
    // Each pair of neighbours is chained: 20 widgets give 19 setTabOrder calls. A widget left out
    // of this list keeps Qt's default place in the Tab chain.
    QWidget* const order[] = {
        btnAdd_,      btnRemove_,         btnClear_,  btnSettings_, btnEdit_, btnStart_,    lvFiles_,
        btnPrevious_, btnPlay_,           btnPause_,  btnStop_,     btnNext_, btnSnapshot_, btnMute_,
        edtFormat_,   btnFormatSettings_, edtOutput_, btnBrowse_,   btnOpen_, btnStartBig_};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QWidget* TfrmMain::BuildHeader() {
    auto* header = new QWidget;
    header->setObjectName("pnlHeader");
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kMargin, 5, kMargin, 5);
    row->setSpacing(2);

    // Buttons are added to the row in creation order, so the header reads File, Edit, Preference,
    // Help, Website from left to right. Qt::NoFocus keeps them out of the Tab chain; the keyboard
    // reaches them through the shortcuts below.
    const auto menuButton = [&](const char* name, const QString& caption) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setText(caption);
        button->setProperty("menuButton", true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(84, kHeaderHeight - 10);
        row->addWidget(button);
        return button;
    };
    QToolButton* file = menuButton("btnMenuFile", "File");
    FlatButtonMenu(file, mnuFile_);
    QToolButton* edit = menuButton("btnMenuEdit", "Edit");
    FlatButtonMenu(edit, mnuEdit_);
    QToolButton* preference = menuButton("btnMenuPreference", "Preference");
    // Preference has no menu, so its Alt shortcut below clicks it instead of opening a menu.
    connect(preference, &QToolButton::clicked, this, [this] { ShowPreferences(); });
    QToolButton* help = menuButton("btnMenuHelp", "Help");
    FlatButtonMenu(help, mnuHelp_);
    QToolButton* website = menuButton("btnMenuWebsite", "Website");
    connect(website, &QToolButton::clicked, this, [this] { services_.OpenUrl(global_->WebsiteUrl()); });
    // When any header menu closes, the hover state of every header button is recomputed from the
    // cursor.
    for (QMenu* menu : {mnuFile_, mnuEdit_, mnuHelp_})
        connect(menu, &QMenu::aboutToHide, this, [this] { ForgetHeaderHover(); });
    // Holds only the three buttons that carry a menu, in left-to-right order.
    headerMenus_ = {file, edit, help};
    // The header's buttons open by the keyboard as a menu bar's would: Alt and the first letter,
    // F10 for the first menu, and Left and Right from one open menu to the next.
    const std::pair<QToolButton*, Qt::Key> letters[] = {{file, Qt::Key_F},
                                                        {edit, Qt::Key_E},
                                                        {preference, Qt::Key_P},
                                                        {help, Qt::Key_H},
                                                        {website, Qt::Key_W}};
    for (const auto& [button, letter] : letters) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | letter), this);
        // The button is copied into an init-capture because a structured binding cannot be
        // captured directly before C++20.
        connect(shortcut, &QShortcut::activated, button, [button = button] {
            // A button with a menu opens it through ShowMenuByKey; the others, Preference and
            // Website, are clicked.
            if (button->menu())
                ShowMenuByKey(*button);
            else
                button->click();
        });
    }
    // F10 always opens the File menu, the first of the header's menus.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, file, [file] { ShowMenuByKey(*file); });
    // Key events inside these menus reach the window's eventFilter.
    for (QMenu* menu : {mnuFile_, mnuEdit_, mnuHelp_})
        menu->installEventFilter(this);

    row->addSpacing(12);
    lblTitle_ = Label({}, "lblTitle");
    lblTitle_->setMinimumWidth(220);
    row->addWidget(lblTitle_);
    // The stretch after the title pushes the share buttons to the right edge of the header.
    row->addStretch(1);

    // Sharing buttons, right-aligned.
    static const char* const kServices[] = {"Facebook", "Google",      "Twitter", "Delicious",
                                            "Digg",     "Stumbleupon", "Reddit"};
    // Paired by index with kServices and with skin::ShareIcon(i); the three must keep the same
    // order.
    static const char* const kShareUrls[] = {"https://www.facebook.com/sharer/sharer.php?u=",
                                             "https://www.google.com/search?q=",
                                             "https://twitter.com/intent/tweet?url=",
                                             "https://del.icio.us/post?url=",
                                             "https://digg.com/submit?url=",
                                             "https://www.stumbleupon.com/submit?url=",
                                             "https://www.reddit.com/submit?url="};
    // The bound is fixed at 7, the length of both arrays.
    for (int i = 0; i < 7; ++i) {
        auto* button = new QToolButton;
        button->setObjectName(QString("btnShare%1").arg(kServices[i]));
        button->setIcon(skin::ShareIcon(i));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setToolTip(kServices[i]);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(22, 20);
        row->addWidget(button);
        // The prefix is copied into a std::string captured by value, so the lambda owns it. The
        // website address is appended at click time, giving the share prefix followed by whatever
        // global_->WebsiteUrl() returns then.
        const std::string url = kShareUrls[i];
        connect(button, &QToolButton::clicked, this,
                [this, url] { services_.OpenUrl(url + global_->WebsiteUrl()); });
    }
    return header;
}

// Each entry holds the address of a member pointer, so the loop assigns btnAdd_ through btnStart_
// directly.
QHBoxLayout* TfrmMain::BuildToolbar() {
    using skin::TButtonPicture;
    struct ToolDef {
        QToolButton** button;
        const char* name;
        const char* caption;
        TButtonPicture picture;
    };
    const ToolDef tools[] = {{&btnAdd_, "btnAdd", "Add", TButtonPicture::Add},
                             {&btnRemove_, "btnRemove", "Remove", TButtonPicture::Remove},
                             {&btnClear_, "btnClear", "Clear", TButtonPicture::Clear},
                             {&btnSettings_, "btnSettings", "Settings", TButtonPicture::Settings},
                             {&btnEdit_, "btnEdit", "Edit", TButtonPicture::Edit},
                             {&btnStart_, "btnStart", "Start", TButtonPicture::Start}};
    QHBoxLayout* row = Row(4);
    // Every tool button gets a 32 px picture and at least 72 × 64; the stretch after the loop
    // keeps the buttons packed to the left.
    for (const ToolDef& tool : tools) {
        *tool.button = PictureButton(this, tool.name, tool.caption, tool.picture, 32);
        (*tool.button)->setMinimumSize(72, 64);
        row->addWidget(*tool.button);
    }
    row->addStretch(1);
    // Start, Remove and Clear start disabled because the list starts empty; EnableListActions
    // switches them on once rows exist.
    btnStart_->setEnabled(false);
    btnRemove_->setEnabled(false);
    btnClear_->setEnabled(false);
    return row;
}

// The preview panel and the still image share grid cell (0, 0). The still image starts hidden, so
// the panel shows; showing the still covers the panel.
QWidget* TfrmMain::BuildPreviewColumn() {
    using skin::TButtonPicture;
    auto* picture = new QWidget;
    auto* stack = new QGridLayout(picture);
    stack->setContentsMargins(0, 0, 0, 0);
    pnlPreview_ = new TPreviewPanel;
    imgStill_ = new QLabel;
    imgStill_->setObjectName("imgStill");
    imgStill_->hide();
    stack->addWidget(pnlPreview_, 0, 0);
    stack->addWidget(imgStill_, 0, 0);

    trcPreview_ = PlayerBar("trcPreview", 14);

    struct PlayerButtonDef {
        QToolButton** button;
        const char* name;
        const char* hint;
        TButtonPicture picture;
    };
    // Player buttons get no caption, so PictureButton makes them icon-only with the hint as
    // tooltip.
    const PlayerButtonDef buttons[] = {{&btnPrevious_, "btnPrevious", "Previous", TButtonPicture::Previous},
                                       {&btnPlay_, "btnPlay", "Play", TButtonPicture::Play},
                                       {&btnPause_, "btnPause", "Pause", TButtonPicture::Pause},
                                       {&btnStop_, "btnStop", "Stop", TButtonPicture::Stop},
                                       {&btnNext_, "btnNext", "Next", TButtonPicture::Next},
                                       {&btnSnapshot_, "btnSnapshot", "Snapshot", TButtonPicture::Snapshot}};
    auto* transport = new QWidget;
    QHBoxLayout* transportRow = Row(2);
    transport->setLayout(transportRow);
    for (const PlayerButtonDef& def : buttons) {
        *def.button = PictureButton(this, def.name, {}, def.picture, 22, def.hint);
        (*def.button)->setFixedSize(32, 30);
        transportRow->addWidget(*def.button);
    }
    btnMute_ = new QToolButton;
    btnMute_->setObjectName("btnMute");
    btnMute_->setIconSize(QSize(39, 25));
    btnMute_->setIcon(skin::MutePicture(false));
    btnMute_->setAutoRaise(true);
    btnMute_->setToolTip("Mute");
    btnMute_->setFocusPolicy(Qt::TabFocus);
    btnMute_->setFixedSize(43, 28);
    transportRow->addSpacing(8);
    transportRow->addWidget(btnMute_);
    // The volume bar's maximum is 128; stretch 1 gives it all the width left in the transport row
    // after the buttons and Mute.
    trcVolume_ = PlayerBar("trcVolume", 12);
    trcVolume_->SetMax(128);
    transportRow->addSpacing(5);
    transportRow->addWidget(trcVolume_, 1);

    auto* times = new QWidget;
    QHBoxLayout* timesRow = Row(0);
    times->setLayout(timesRow);
    // The time text ends in "/ " and is right-aligned, so together with lblDuration_ beside it the
    // pair reads as position / length.
    lblTime_ = Label("0:00:00 / ", "lblTime");
    lblTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTime_->setMinimumWidth(80);
    lblDuration_ = Label("0:00:00", "lblDuration");
    lblDuration_->setMinimumWidth(80);
    lblPlayerNote_ = Label({}, "lblPlayerNote");
    // QSizePolicy::Ignored stops a long note from widening the preview column; the note takes only
    // the width left over, through stretch 1.
    lblPlayerNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    timesRow->addWidget(lblTime_);
    timesRow->addWidget(lblDuration_);
    timesRow->addWidget(lblPlayerNote_, 1);
    // The times row is fixed at its own height hint, but never below 20 px, so the column layout
    // cannot stretch it.
    times->setFixedHeight(std::max(20, times->sizeHint().height()));

    auto* column = new QWidget;
    // The layout receives the designed picture size of 370 × 240 and the 150 px smallest height;
    // the picture, the seek bar, the transport row and the times row are added in that order.
    auto* layout = new TPictureColumnLayout(column, QSize(kPanelWidth, kPanelHeight), kSmallestPanelHeight);
    layout->setSpacing(6);
    layout->addWidget(picture);
    layout->addWidget(trcPreview_);
    layout->addWidget(transport);
    layout->addWidget(times);
    return column;
}

// Grid row 0 holds the output format and row 1 the output folder; column 5 holds the big Start
// button across both rows.
QGridLayout* TfrmMain::BuildBottomRows() {
    edtFormat_ = new QLineEdit;
    edtFormat_->setObjectName("edtFormat");
    edtFormat_->setReadOnly(true);
    edtFormat_->setMinimumWidth(420);
    edtFormat_->setCursor(Qt::ArrowCursor);
    // The format box is read-only and shows the arrow cursor rather than the text cursor; its
    // events reach the window's eventFilter.
    edtFormat_->installEventFilter(this);

    btnFormatArrow_ = new QToolButton;
    btnFormatArrow_->setObjectName("btnFormatArrow");
    btnFormatArrow_->setIcon(skin::ButtonPicture(skin::TButtonPicture::DropArrow, 16));
    btnFormatArrow_->setFixedSize(22, 24);
    // Qt::NoFocus keeps the arrow out of the Tab chain; Tab passes from the format box straight to
    // Settings.
    btnFormatArrow_->setFocusPolicy(Qt::NoFocus);

    btnFormatSettings_ = new QPushButton("Settings");
    btnFormatSettings_->setObjectName("btnFormatSettings");
    btnFormatSettings_->setMinimumWidth(84);

    edtOutput_ = new QLineEdit;
    edtOutput_->setObjectName("edtOutput");
    edtOutput_->setReadOnly(true);
    btnBrowse_ = new QPushButton("Browse");
    btnBrowse_->setObjectName("btnBrowse");
    btnBrowse_->setMinimumWidth(84);
    btnOpen_ = new QPushButton("Open");
    btnOpen_->setObjectName("btnOpen");
    btnOpen_->setMinimumWidth(60);

    btnStartBig_ = new QToolButton;
    btnStartBig_->setObjectName("btnStartBig");
    btnStartBig_->setIcon(skin::BigStartPicture());
    btnStartBig_->setIconSize(QSize(120, 56));
    btnStartBig_->setAutoRaise(true);
    btnStartBig_->setToolTip("Start");
    btnStartBig_->setFocusPolicy(Qt::TabFocus);
    btnStartBig_->setFixedSize(124, 62);
    // Disabled like the toolbar's Start until EnableListActions finds rows.
    btnStartBig_->setEnabled(false);

    auto* rows = new QGridLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(10);
    // A 1 px gap joins the format box and its arrow into one field that takes the grid cell's
    // width.
    auto* formatField = Row(1);
    formatField->addWidget(edtFormat_, 1);
    formatField->addWidget(btnFormatArrow_);
    rows->addWidget(Label("Output Format:"), 0, 0);
    rows->addLayout(formatField, 0, 1);
    rows->addWidget(btnFormatSettings_, 0, 2);
    rows->addWidget(Label("Output Directory:"), 1, 0);
    rows->addWidget(edtOutput_, 1, 1);
    rows->addWidget(btnBrowse_, 1, 2);
    rows->addWidget(btnOpen_, 1, 3);
    // Column 1 takes all extra width. Column 4 holds no widget, so its 40 px minimum keeps a gap
    // before the Start button.
    rows->setColumnMinimumWidth(0, 104);
    rows->setColumnStretch(1, 1);
    rows->setColumnMinimumWidth(4, 40);
    // Spans both rows in the last column, aligned right and centred vertically.
    rows->addWidget(btnStartBig_, 0, 5, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    return rows;
}

} // namespace tarnel
