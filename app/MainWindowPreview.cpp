// The preview panel of the main window on its preview player: what Play opens, Previous and Next,
// the time labels, the look of the seek and volume bars, and snapshots.
#include "MainWindow.h"
#include "Snapshots.h"
#include "TrackBar2.h"
#include "base/FFmpegLoader.h"
#include "core/ProgressEstimate.h"
#include "core/ShellServices.h"
#include "preview/PreviewPlayer.h"
#include "skin/SkinPictures.h"
#include "widgets/FileListView.h"
#include "widgets/PreviewPanel.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <cmath>

namespace tarnel {

namespace {

// Repainted under the seek track before each thumb; kPlayed and kRest fill the bar left and right
// of a thumb.
const QColor kBarBackground(24, 52, 91);
const QColor kPlayed(118, 152, 202);
const QColor kRest(36, 75, 123);
// The position label ends in the separator before the duration label beside it.
const QString kTimeSeparator = " / ";
// Both times show this while nothing plays.
const QString kNoTime = "0:00:00";

// H:MM:SS of whole seconds, cut and never rounded up: a position never shows a second not yet
// reached, nor a duration one the file does not have.
QString Clock(int64_t microseconds) {
    // Integer division cuts: 90,999,999 µs gives 90 seconds.
    return QString::fromStdString(SecondsToClock(microseconds / 1000000));
}

// Fills from (left, top) up to but not including (right, bottom), as QRect's two-point form
// includes its far corner; an empty or reversed range, such as a played fill whose end lies left
// of its start, draws nothing.
void FillBetween(QPainter& painter, int left, int top, int right, int bottom, const QColor& color) {
    if (right > left && bottom > top)
        painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), color);
}

} // namespace

void TfrmMain::ConnectPreview() {
    preview_ = std::make_unique<TPreviewPlayer>(*pnlPreview_, *settings_,
                                                TPreviewPlayer::TControls{.Play = btnPlay_,
                                                                          .Pause = btnPause_,
                                                                          .Stop = btnStop_,
                                                                          .Snapshot = btnSnapshot_,
                                                                          .SeekBar = trcPreview_,
                                                                          .VolumeBar = trcVolume_,
                                                                          .Mute = btnMute_});
    connect(preview_.get(), &TPreviewPlayer::Opened, this, &TfrmMain::PreviewOpened);
    connect(preview_.get(), &TPreviewPlayer::PositionChanged, this,
            [this](int64_t pts) { lblTime_->setText(Clock(pts) + kTimeSeparator); });
    connect(preview_.get(), &TPreviewPlayer::StateChanged, this, [this](TPreviewState state) {
        // Ended copies the duration into the position label, so the end shows the full length
        // rather than the last reported position.
        if (state == TPreviewState::Closed)
            ShowPreviewTimesAtRest();
        else if (state == TPreviewState::Ended)
            lblTime_->setText(lblDuration_->text() + kTimeSeparator); // the end stays in view
    });

    connect(btnPlay_, &QToolButton::clicked, this, [this] { PlayClick(); });
    connect(btnPrevious_, &QToolButton::clicked, this, [this] { PreviousClick(); });
    connect(btnNext_, &QToolButton::clicked, this, [this] { NextClick(); });
    connect(btnSnapshot_, &QToolButton::clicked, this, [this] { SnapshotClick(); });
    connect(lvFiles_, &QTreeWidget::itemClicked, this, [this] { UpdatePreviousNext(); });
    // A double click plays the clicked row, as PlayClick opens the selected row; a single click
    // only updates Previous and Next.
    connect(lvFiles_, &QTreeWidget::itemDoubleClicked, this, [this] { PlayClick(); });

    connect(trcPreview_, &TTrackBar2::DrawingTrack, this,
            [this](QPainter& painter) { DrawSeekTrack(painter); });
    connect(trcPreview_, &TTrackBar2::DrawingThumb, this,
            [this](QPainter& painter, int x, int y) { DrawSeekThumb(painter, x, y); });
    connect(trcVolume_, &TTrackBar2::DrawingTrack, this,
            [this](QPainter& painter) { DrawVolumeTrack(painter); });
    connect(trcVolume_, &TTrackBar2::DrawingThumb, this,
            [this](QPainter& painter, int x, int y) { DrawVolumeThumb(painter, x, y); });
}

TFFPlayer& TfrmMain::Player() {
    return preview_->Player();
}

bool TfrmMain::Muted() const {
    return preview_->Muted();
}

int TfrmMain::PreviewIndex() const {
    const int selected = lvFiles_->SelectedIndex();
    // No selection counts as row 0, so Next then moves to row 1.
    return selected < 0 ? 0 : selected;
}

void TfrmMain::UpdatePreviousNext() {
    const int i = PreviewIndex();
    btnPrevious_->setEnabled(i > 0);
    // An empty list gives i < -1 and disables both; with three rows and row 2 selected only
    // Previous stays on.
    btnNext_->setEnabled(i < lvFiles_->RowCount() - 1);
}

void TfrmMain::PlayClick() {
    UpdatePreviousNext();
    // Play goes on with the paused file only while its row is the selected one.
    const int selected = lvFiles_->SelectedIndex();
    // Selecting another row while paused and pressing Play falls through and opens that row
    // instead.
    if (preview_->State() == TPreviewState::Paused &&
        (selected < 0 || lvFiles_->Row(selected)->Record().SourceFile == preview_->File())) {
        preview_->Play();
        return;
    }
    // On failure the loader's error goes to the log and nothing opens.
    if (!preview_->LoadLibraries()) {
        AddLogLine(QString::fromStdString(Loader().LastLoadError()));
        return;
    }
    // With no files, Play sets playRequested_ and calls btnAddClick instead of opening anything.
    if (lvFiles_->RowCount() == 0) {
        playRequested_ = true;
        btnAddClick();
        return;
    }
    if (lvFiles_->SelectedIndex() < 0)
        lvFiles_->SelectRow(0);
    preview_->Open(lvFiles_->Row(lvFiles_->SelectedIndex())->Record().SourceFile);
}

void TfrmMain::StopPreview() {
    preview_->Stop();
}

void TfrmMain::PreviousClick() {
    UpdatePreviousNext();
    const int i = PreviewIndex();
    // PreviewIndex maps no selection to 0 too, so this also returns then.
    if (i <= 0)
        return;
    // The selection moves first because PlayClick opens the selected row, and a paused other file
    // is not resumed.
    lvFiles_->SelectRow(i - 1);
    PlayClick();
}

void TfrmMain::NextClick() {
    UpdatePreviousNext();
    const int i = PreviewIndex();
    if (i + 1 >= lvFiles_->RowCount())
        return;
    lvFiles_->SelectRow(i + 1);
    PlayClick();
}

void TfrmMain::SnapshotClick() {
    TBitmap& frame = Player().CurrentFrame();
    if (frame.Width() <= 0)
        return;
    QImage full;
    {
        // The QImage built over frame.Bits() does not own those bytes; copy() under the lock makes
        // a picture that outlives the lock.
        std::lock_guard lock(frame.CanvasLock());
        full = QImage(frame.Bits(), frame.Width(), frame.Height(), frame.RowSize(), QImage::Format_BGR888)
                   .copy();
    }
    // The panel-size picture: the frame stretched over the whole panel (the shape is not kept).
    const QImage small = full.scaled(pnlPreview_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Whatever SaveSnapshotPictures returns is opened through the shell services.
    services_.OpenUrl(SaveSnapshotPictures(full, small, *settings_, services_));
}

void TfrmMain::PreviewOpened(int64_t duration, int frameWidth, int frameHeight) {
    AddLogLine(QString::fromStdString(Player().Probe().InfoText()));
    // Microseconds are logged as seconds with a fraction: 90,500,000 as 90.500000.
    AddLogLine(QString::asprintf("duration: %f, frame size: %dx%d", duration / 1e6, frameWidth, frameHeight));
    lblDuration_->setText(Clock(duration));
    lblPlayerNote_->setText(Player().PlaysWithoutSound() ? "No sound device: playing without sound" : "");
}

// Stopped, the times show zero.
void TfrmMain::ShowPreviewTimesAtRest() {
    lblTime_->setText(kNoTime + kTimeSeparator);
    lblDuration_->setText(kNoTime);
    lblPlayerNote_->clear();
}

void TfrmMain::DrawSeekTrack(QPainter& painter) {
    // The skin track is 2 pixels narrower than the bar and drawn at (1, 2), where DrawSeekThumb
    // also redraws it.
    painter.drawPixmap(1, 2, skin::SeekTrack(trcPreview_->width() - 2));
}

void TfrmMain::DrawSeekThumb(QPainter& painter, int x, int y) {
    const QPixmap track = skin::SeekTrack(trcPreview_->width() - 2);
    // Background and track are repainted first, so the played and rest fills lie on a fresh track
    // on every thumb draw.
    FillBetween(painter, 0, 0, track.width(), trcPreview_->height(), kBarBackground);
    painter.drawPixmap(1, 2, track);
    // The played fill runs from x = 5 to just before x + 10; the rest starts at x + 13 and runs to
    // the bar's right edge; the thumb picture goes on top last.
    FillBetween(painter, 5, 6, x + 10, y + 7, kPlayed);
    FillBetween(painter, x + 13, 5, trcPreview_->width(), y + 8, kRest);
    painter.drawPixmap(x + 2, y - 6, skin::SeekThumb());
}

void TfrmMain::DrawVolumeTrack(QPainter& painter) {
    painter.drawPixmap(1, 4, skin::VolumeTrack(trcVolume_->width() - 2));
}

void TfrmMain::DrawVolumeThumb(QPainter& painter, int x, int y) {
    // The played fill ends just before x + 2 and the rest starts at x + 13, ending 4 pixels short
    // of the right edge; the thumb picture is drawn last at (x, y).
    FillBetween(painter, 4, 12, x + 2, y + 9, kPlayed);
    FillBetween(painter, x + 13, y + 9, trcVolume_->width() - 4, y + 13, kRest);
    painter.drawPixmap(x, y, skin::VolumeThumb());
}

} // namespace tarnel
