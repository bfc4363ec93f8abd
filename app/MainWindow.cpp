/*
 * Builds the main window and ties the converter, preview player, settings and error display
 * together. Construction runs in a fixed sequence, from the global object and settings to
 * restoring the saved file list. Work that needs a shown window waits for the first showEvent.
 * Closing asks once, saves the window state, detaches the converter's callbacks and stops it
 * before the preview buffers are freed.
 */
#include "MainWindow.h"

#include "ErrorDisplay.h"
#include "FileInfoDialog.h"
#include "PreferencesDialog.h"
#include "ProgressWindow.h"
#include "SettingsDialog.h"
#include "TarnelApplication.h"
#include "TrackBar2.h"
#include "TrimDialog.h"
#include "base/FFmpegLoader.h"
#include "base/FFmpegLogger.h"
#include "core/FolderSetting.h"
#include "core/ShellServices.h"
#include "preview/PreviewPlayer.h"
#include "skin/SkinPictures.h"
#include "widgets/CatalogueList.h"
#include "widgets/FileListView.h"
#include "widgets/PreviewPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

namespace tarnel {

namespace fs = std::filesystem;

TfrmMain::TfrmMain(TShellServices& services, QWidget* parent)
    : QWidget(parent)
    , services_(services)
    , renderer_([](const std::string& warning) { Logger().Log(nullptr, llWarning, warning); }) {
    CreateGlobalObject();
    BuildLayout();
    ConnectSignals();
    ConnectConverter();
    ConnectPreview();
    LoadMediaLibraries();
    RestoreFileList();
}

TfrmMain::~TfrmMain() {
    listSaver_.reset(); // the last change reaches the disk
    // Callbacks are cleared before Stop, so the end of the work cannot call through them into a
    // window being destroyed.
    converter_.OnCustomHook = nullptr;
    converter_.OnProgress = nullptr;
    converter_.OnTerminate = nullptr;
    converter_.OnPreviewBitmap = nullptr;
    converter_.Stop(true);
}

void TfrmMain::CreateGlobalObject() {
    global_ = std::make_unique<TGlobalObject>();
    const std::string folder = TGlobalObject::GetSpecialFolder(TSpecialFolder::Settings);
    global_->SetSettingsFile(folder + TGlobalObject::kSettingsFileName);
    std::string problem;
    global_->SetProfileFile(TGlobalObject::PrepareProfileFile(folder, problem));
    settings_ = std::make_unique<TMainSettings>(global_->SettingsFile());
    SetApplicationTitle(QString::fromStdString(global_->AppTitle()));
    // The handler is installed only when the running application is a TTarnelApplication. The
    // lambda shares ownership of the display, and the caption is read from global_ each time an
    // error is shown.
    if (auto* app = dynamic_cast<TTarnelApplication*>(QApplication::instance())) {
        auto display = std::make_shared<TErrorDisplay>(services_, [this] { return global_->AppTitle(); });
        app->SetErrorHandler([display](const std::exception_ptr& error) { display->Show(error); });
    }
    if (!problem.empty())
        QTimer::singleShot(0, this, [this, problem] { AddLogLine(QString::fromStdString(problem)); });
}

std::string TfrmMain::LibraryFolder() const {
    return TGlobalObject::ExecutableFolder() + "LibAV";
}

void TfrmMain::LoadMediaLibraries() {
    // A load failure does not stop the window; the loader's last error is added to the log
    // instead.
    if (!preview_->LoadLibraries())
        AddLogLine(QString::fromStdString(Loader().LastLoadError()));
}

void TfrmMain::AddLogLine(const QString& line) {
    memLog_->appendPlainText(line);
}

QStringList TfrmMain::LogLines() const {
    // Blank lines are dropped from the result.
    return memLog_->toPlainText().split('\n', Qt::SkipEmptyParts);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The setup below runs on the first show only.
    if (shownOnce_)
        return;
    shownOnce_ = true;

    imgStill_->hide();
    {
        // previewFrame_ is replaced only under previewMutex_, here and when the window closes.
        std::lock_guard lock(previewMutex_);
        previewFrame_ = std::make_unique<TBitmap>();
    }
    spareFrame_ = std::make_unique<TBitmap>();
    btnPrevious_->setEnabled(false);
    btnNext_->setEnabled(false);

    ApplyFolderFallbacks();
    edtOutput_->setText(QString::fromStdString(settings_->OutputFolder()));
    edtFormat_->setTextMargins(4, 2, 0, 0);

    if (lvFiles_->RowCount() > 0)
        lvFiles_->ShowReportView();
    else
        lvFiles_->ShowListView();

    // The version is read at first show; the caption shows the title without surrounding blanks.
    global_->SetVersionText(TGlobalObject::GetFileVersionText());
    const QString title = QString::fromStdString(global_->AppTitle() + global_->VersionText());
    lblTitle_->setText(title);
    setWindowTitle(title.trimmed());
    FillCatalogue();
}

// An output or snapshot folder that cannot be written is replaced, without a message, by the
// fallback folder, which is written back.
void TfrmMain::ApplyFolderFallbacks() {
    if (!FolderUsable(settings_->OutputFolder()))
        settings_->SetOutputFolder(TGlobalObject::FallbackOutputFolder());
    if (!FolderUsable(settings_->SnapshotFolder()))
        settings_->SetSnapshotFolder(TGlobalObject::FallbackOutputFolder());
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Once a close has been confirmed, later close events are accepted without asking again.
    if (closing_) {
        event->accept();
        return;
    }
    if (!services_.AskYesNo("Do you really want to exit?", "Warning")) {
        event->ignore();
        return;
    }
    lstFormat_->SaveGroupStates(*settings_);
    SavePlacement();
    ForgetRemoval(); // a removal not undone by now stays
    converter_.OnCustomHook = nullptr;
    converter_.OnProgress = nullptr;
    converter_.OnTerminate = nullptr;
    converter_.Stop(true);
    StopPreview();
    {
        // The frame buffers are freed only after the converter and preview have been stopped.
        std::lock_guard lock(previewMutex_);
        previewFrame_.reset();
    }
    spareFrame_.reset();
    closing_ = true;
    event->accept();
}

// Shows the window where it was at the last close, moved and shrunk as needed to lie on a screen
// of today's desktop (a screen may have gone, or become smaller); maximised when it was. The first
// time, the designed size, shrunk to a small screen's room.
void TfrmMain::ShowPlaced() {
    const TWindowPlacement placement = settings_->WindowPlacement();
    // A zero width or height means no placement has been saved yet.
    const bool saved = placement.Width > 0 && placement.Height > 0;
    QRect frame =
        saved ? QRect(placement.Left, placement.Top, placement.Width, placement.Height) : geometry();
    // Uses the screen holding the saved frame's centre, or the primary screen when none does.
    const QScreen* screen = saved ? QGuiApplication::screenAt(frame.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The window manager's title bar is not part of the window's own geometry.
        const QRect room =
            screen->availableGeometry().adjusted(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
        // Shrunk to the room but never below the minimum size hint. For example, 1600x900 saved,
        // then shown on a 1366x768 screen with a 30-pixel title bar and no panels, becomes
        // 1366x738.
        frame.setSize(frame.size().boundedTo(room.size()).expandedTo(minimumSizeHint()));
        if (saved || !room.contains(frame)) {
            // The max keeps the upper bound from falling below the lower one. For a 1366-wide
            // frame in a room spanning 0..1365, right minus width is -1, so std::clamp gets 0..0
            // and pins the frame to the left edge.
            frame.moveLeft(
                std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
            frame.moveTop(
                std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
        }
        // A first-time window is only resized; its position is left to the window manager.
        if (saved)
            setGeometry(frame);
        else
            resize(frame.size());
    }
    if (placement.Maximized)
        showMaximized();
    else
        show();
}

void TfrmMain::SavePlacement() {
    // When maximised, the normal geometry is saved, so the next launch restores that size when the
    // window is un-maximised.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    settings_->SetWindowPlacement(
        {normal.left(), normal.top(), normal.width(), normal.height(), isMaximized()});
}

void TfrmMain::btnBrowseClick() {
    const std::string chosen = services_.ChooseOutputFolder(edtOutput_->text().toStdString());
    const std::string shown =
        SetFolderFromChooser(chosen, edtOutput_->text().toStdString(), services_,
                             [this](const std::string& folder) { settings_->SetOutputFolder(folder); });
    // An empty result leaves the field and the shown destinations as they were.
    if (!shown.empty()) {
        edtOutput_->setText(QString::fromStdString(shown));
        ShowDestinations();
    }
}

void TfrmMain::ShowFileInformation() {
    // Created on first use and reused for every later request.
    if (!fileInfo_)
        fileInfo_ = std::make_unique<TfrmFileInfo>(this);
    const int row = lvFiles_->SelectedIndex();
    // With no rows or no selection, the empty name makes the dialog show a cleared form.
    fileInfo_->ShowFile(lvFiles_->RowCount() > 0 && row >= 0 ? lvFiles_->Row(row)->Record().SourceFile
                                                             : std::string());
    fileInfo_->exec();
}

void TfrmMain::OpenOutputFolder() {
    const std::string folder = settings_->OutputFolder();
    // Opens the folder stored in the settings, not the field's text, and only when the field holds
    // more than two characters.
    if (edtOutput_->text().size() > 2)
        services_.OpenUrl(folder);
}

void TfrmMain::ShowVolumeSettings() {
    preview_->ShowVolumeSettings();
}

} // namespace tarnel
