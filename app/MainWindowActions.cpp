// What the main window's buttons and menus do, and when they are enabled.
#include "AboutDialog.h"
#include "CropDialog.h"
#include "MainWindow.h"
#include "PreferencesDialog.h"
#include "SettingsDialog.h"
#include "TrimDialog.h"
#include "WatermarkDialog.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace tarnel {

// Connects the buttons, menu entries, file list and catalogue list to the window's handlers, then
// installs the window as a filter on the whole application so that eventFilter sees key presses in
// the header menus and mouse presses on any control.
void TfrmMain::ConnectSignals() {
    connect(btnAdd_, &QToolButton::clicked, this, [this] { btnAddClick(); });
    connect(btnRemove_, &QToolButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnClear_, &QToolButton::clicked, this, [this] { btnClearClick(); });
    FlatButtonMenu(btnEdit_, mnuEdit_);
    connect(btnOpen_, &QPushButton::clicked, this, [this] { OpenOutputFolder(); });
    connect(btnBrowse_, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(btnSettings_, &QToolButton::clicked, this, [this] { ShowSettingsDialog(); });
    // The list's group states go into the settings before the dialog opens, because the dialog can
    // refill the list from the settings through FillCatalogue.
    connect(btnFormatSettings_, &QPushButton::clicked, this, [this] {
        lstFormat_->SaveGroupStates(*settings_);
        ShowSettingsDialog();
    });
    for (QToolButton* start : {btnStart_, btnStartBig_})
        connect(start, &QToolButton::clicked, this, [this] { btnStartClick(); });
    connect(actEditStart_, &QAction::triggered, this, [this] { btnStartClick(); });
    connect(actEditInfo_, &QAction::triggered, this, [this] { ShowFileInformation(); });
    connect(actEditTrim_, &QAction::triggered, this, [this] { EditTrim(); });
    connect(actEditCrop_, &QAction::triggered, this, [this] { EditCrop(); });
    connect(actEditEffect_, &QAction::triggered, this, [this] { EditWatermark(); });
    // The File menu's Start entry is found by its text, so renaming "&Start" leaves it
    // unconnected.
    for (QAction* action : mnuFile_->actions())
        if (action->text() == "&Start")
            connect(action, &QAction::triggered, this, [this] { btnStartClick(); });

    // Dropped names may include folders; AddFiles takes care of those and reports anything it does
    // not add.
    connect(lvFiles_, &TFileListView::FilesDropped, this, [this](const QStringList& files) {
        std::vector<std::string> paths;
        for (const QString& file : files)
            paths.push_back(file.toStdString());
        AddFiles(paths);
    });
    connect(lvFiles_, &TFileListView::TicksChanged, this, [this] { ShowDestinations(); });
    connect(lvFiles_, &TFileListView::ContextMenuRequested, this,
            [this](const QPoint& at) { mnuEdit_->popup(at); });

    // The arrow button toggles the list just as a left click on the profile field does in
    // eventFilter.
    connect(btnFormatArrow_, &QToolButton::clicked, this, [this] {
        if (lstFormat_->isVisible())
            HideCatalogue();
        else
            OpenCatalogue(true);
    });
    connect(lstFormat_, &TCatalogueList::ProfileChosen, this, &TfrmMain::ChooseProfile);
    connect(lstFormat_, &TCatalogueList::Dismissed, this, &TfrmMain::HideCatalogue);
    // The list is refitted only while it is shown, so an expanded group gets room for its entries.
    connect(lstFormat_, &TCatalogueList::GroupToggled, this, [this] {
        if (lstFormat_->isVisible())
            FitCatalogue();
    });
    // The list floats over the window, so it is hidden when the application loses focus.
    connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            HideCatalogue();
    });
    qApp->installEventFilter(this);

    for (QAction* action : mnuHelp_->actions())
        if (action->text() == "&About")
            connect(action, &QAction::triggered, this, [this] {
                // A new About dialog is built on each click and destroyed when it closes.
                TfrmAbout about(*global_, services_, this);
                about.exec();
                ForgetHeaderHover();
            });
}

void TfrmMain::ShowSettingsDialog() {
    // The settings dialog is created on first use and reused afterwards; its callback refills the
    // catalogue.
    if (!settingsDialog_)
        settingsDialog_ = std::make_unique<TfrmSettings>(
            *settings_, global_->ProfileFile(), services_, [this] { FillCatalogue(); }, this);
    settingsDialog_->exec();
    ForgetHeaderHover();
    ShowDestinations(); // the dialog may have chosen another profile
}

void TfrmMain::ShowPreferences() {
    if (!preferences_)
        preferences_ = std::make_unique<TfrmPreference>(*settings_, services_, this);
    preferences_->exec();
    ForgetHeaderHover();
}

// For example, with three rows and none selected, row 0 is selected, the list takes focus, and row
// 0 is returned with selectedFirst set. An empty list returns null and leaves selectedFirst false.
TFileRow* TfrmMain::RowToEdit(bool& selectedFirst) {
    selectedFirst = false;
    if (lvFiles_->RowCount() == 0)
        return nullptr;
    if (lvFiles_->SelectedIndex() < 0) {
        lvFiles_->SelectRow(0);
        lvFiles_->setFocus();
        selectedFirst = true;
    }
    return lvFiles_->Row(lvFiles_->SelectedIndex());
}

void TfrmMain::EditTrim() {
    // The preview is stopped before any dialog edits the row.
    StopPreview();
    bool selectedFirst = false;
    TFileRow* row = RowToEdit(selectedFirst);
    if (!row)
        return;
    if (!trimDialog_)
        trimDialog_ = std::make_unique<TfrmTrim>(*settings_, this);
    trimDialog_->Edit(*row, selectedFirst);
    // The list is saved after every editing dialog closes, so the row's new settings are kept.
    SaveFileList();
}

void TfrmMain::EditCrop() {
    StopPreview();
    bool selectedFirst = false;
    TFileRow* row = RowToEdit(selectedFirst);
    if (!row)
        return;
    {
        TfrmCrop crop(*settings_, this);
        crop.Edit(*row);
    }
    SaveFileList();
    ShowVolumeSettings(); // the dialog may have changed the volume and mute
}

void TfrmMain::EditWatermark() {
    StopPreview();
    bool selectedFirst = false;
    TFileRow* row = RowToEdit(selectedFirst);
    if (!row)
        return;
    TfrmWaterMark watermark(*settings_, services_, global_->HelpUrl() + "/watermark", this);
    watermark.Edit(*row);
    SaveFileList();
}

} // namespace tarnel
