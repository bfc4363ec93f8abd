/*
 * Shows a batch conversion as it runs: showEvent clears every figure and marker and starts the run
 * with the job count SetRun gave. Reports arrive through ShowProgress, ShowMeasuring and
 * TaskEnded; with one job a single TProgressEstimate drives the bar and time left, with several
 * each running task keeps its own estimate in running_ and ShowWholeRun sums them. A 100 ms timer
 * pulls the newest picture from latestFrame_ and draws it fitted into the preview buffer. done()
 * stops the run and waits for its end; FinishRun closes without stopping, finishing_ keeping the
 * two apart.
 */
#include "ProgressWindow.h"

#include "Snapshots.h"
#include "core/BatchRun.h"
#include "skin/SkinPictures.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The colour the preview is cleared to before each picture, and all it shows while there is none.
const QColor kPreviewBackground(166, 202, 240);
constexpr int kRunningListHeight = 120;

// A value follows its caption; a long one does not widen the window.
QLabel* Value(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The Ignored horizontal policy lets the layout give the label less width than its text asks.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

double SteadySeconds() {
    // Started once on first use, so every Now() reading is seconds on one monotonic clock shared
    // by all estimates.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

TfrmProgress::TfrmProgress(TBatchRun& run, std::function<TConversionPicture()> latestFrame,
                           TMainSettings& settings, TShellServices& services, QWidget* parent)
    : QDialog(parent)
    , run_(run)
    , latestFrame_(std::move(latestFrame))
    , settings_(settings)
    , services_(services)
    , preview_(kPreviewWidth, kPreviewHeight, QImage::Format_RGB888) {
    setObjectName("frmProgress");
    setWindowTitle("Progress");
    setModal(true);

    imgPreview_ = new QLabel(this);
    imgPreview_->setObjectName("imgPreview");
    imgPreview_->setFixedSize(kPreviewWidth, kPreviewHeight);
    // The buffer starts as plain background, shown until the first picture arrives.
    preview_.fill(kPreviewBackground);
    imgPreview_->setPixmap(QPixmap::fromImage(preview_));
    lblPictureFile_ = new QLabel(this);
    lblPictureFile_->setObjectName("lblPictureFile");
    lblPictureFile_->setAlignment(Qt::AlignCenter);
    lblPictureFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // One line tall whether or not it holds a name yet, so the window keeps its height.
    lblPictureFile_->setFixedHeight(lblPictureFile_->fontMetrics().height() + 2);
    lblPictureFile_->hide();

    chkShutDown_ = new QCheckBox("Shut down computer after conversion", this);
    chkShutDown_->setObjectName("chkShutDown");
    chkOpenFolder_ = new QCheckBox("Open the output folder after conversion", this);
    chkOpenFolder_->setObjectName("chkOpenFolder");

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 16, 24, 4);
    page->setSpacing(0);
    page->addWidget(imgPreview_);
    page->addWidget(lblPictureFile_);
    page->addSpacing(14);
    page->addLayout(BuildFigures());
    page->addSpacing(6);
    page->addLayout(BuildBarRow());
    page->addSpacing(8);
    page->addWidget(chkShutDown_);
    page->addWidget(chkOpenFolder_);
    page->addSpacing(6);
    page->addLayout(BuildButtonRow());
    page->addWidget(BuildRunningList());
    page->addStretch(1);
    // A first fixed size from the layout as built; showEvent sets it again once the running list's
    // visibility is known.
    setFixedSize(DesignedSize());

    connect(btnSnapshot_, &QToolButton::clicked, this, &TfrmProgress::SnapshotClick);
    // Every 100 ms the timer pulls the newest picture; it runs only from showEvent until done().
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TfrmProgress::DrawPreview);
}

// The captions and values of the running task.
QGridLayout* TfrmProgress::BuildFigures() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setColumnMinimumWidth(0, 96);
    grid->setColumnStretch(1, 1);
    const std::pair<const char*, const char*> rows[] = {{"Current Time:", "lblCurrentTime"},
                                                        {"Length:", "lblLength"},
                                                        {"File Size:", "lblFileSize"},
                                                        {"Progress:", "lblProgress"},
                                                        {"File:", "lblFile"}};
    QLabel** values[] = {&lblCurrentTime_, &lblLength_, &lblFileSize_, &lblProgress_, &lblFile_};
    // The five captions and the five value pointers pair up by index, so their orders must match.
    for (int row = 0; row < 5; ++row) {
        grid->addWidget(new QLabel(rows[row].first, this), row, 0);
        *values[row] = Value(this, rows[row].second);
        grid->addWidget(*values[row], row, 1);
        grid->setRowMinimumHeight(row, 20);
    }
    return grid;
}

QHBoxLayout* TfrmProgress::BuildBarRow() {
    barProgress_ = new QProgressBar(this);
    barProgress_->setObjectName("barProgress");
    barProgress_->setRange(0, 100);
    barProgress_->setTextVisible(true);
    // 20 high, or as high as its percentage needs; its own hint varies with the style's state.
    barProgress_->setFixedHeight(std::max(20, barProgress_->fontMetrics().height() + 4));
    lblTimeLeft_ = new QLabel(this);
    lblTimeLeft_->setObjectName("lblTimeLeft");
    lblTimeLeft_->setMinimumWidth(90);
    lblTimeLeft_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(barProgress_, 1);
    row->addWidget(lblTimeLeft_);
    return row;
}

QHBoxLayout* TfrmProgress::BuildButtonRow() {
    btnSnapshot_ = new QToolButton(this);
    btnSnapshot_->setObjectName("btnSnapshot");
    btnSnapshot_->setIcon(skin::ButtonPicture(skin::TButtonPicture::Snapshot, 24));
    btnSnapshot_->setIconSize(QSize(24, 24));
    btnSnapshot_->setToolTip("Save snapshot picture");
    btnSnapshot_->setAutoRaise(true);
    btnSnapshot_->setMinimumSize(30, 28);
    btnPause_ = new QPushButton("Pause", this);
    btnPause_->setObjectName("btnPause");
    btnResume_ = new QPushButton("Resume", this);
    btnResume_->setObjectName("btnResume");
    btnCancel_ = new QPushButton("Cancel", this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnPause_, &QPushButton::clicked, this, &TfrmProgress::PauseClick);
    connect(btnResume_, &QPushButton::clicked, this, &TfrmProgress::ResumeClick);
    // Cancel goes through reject and thus done(), which stops the run and waits for it.
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(btnSnapshot_);
    row->addStretch(1);
    for (QPushButton* button : {btnPause_, btnResume_, btnCancel_}) {
        button->setMinimumSize(80, 26);
        row->addWidget(button);
    }
    return row;
}

// The running files, listed under the buttons while more than one file converts at a time.
QWidget* TfrmProgress::BuildRunningList() {
    runningArea_ = new QWidget(this);
    auto* area = new QVBoxLayout(runningArea_);
    area->setContentsMargins(0, 10, 0, 10);
    lvRunning_ = new QTreeWidget(runningArea_);
    lvRunning_->setObjectName("lvRunning");
    lvRunning_->setFixedHeight(kRunningListHeight); // it scrolls
    lvRunning_->setRootIsDecorated(false);
    lvRunning_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvRunning_->setHeaderLabels({"File", "Progress", "Time left"});
    lvRunning_->setColumnWidth(0, 210);
    lvRunning_->setColumnWidth(1, 70);
    area->addWidget(lvRunning_);
    runningArea_->hide();
    return runningArea_;
}

// 420 × 460, or 600 high with the list of running files; more when a larger font needs it.
QSize TfrmProgress::DesignedSize() const {
    // expandedTo keeps the larger of each side: if the layout needs 480 high, a one-job window
    // becomes 420 × 480.
    return QSize(420, runningArea_->isVisibleTo(this) ? 600 : 460).expandedTo(sizeHint());
}

double TfrmProgress::Now() const {
    return SteadySeconds();
}

void TfrmProgress::SetRun(int taskCount, int jobs) {
    taskCount_ = taskCount;
    // Fewer than one job counts as one, so 0 gives the single-file layout.
    jobs_ = std::max(1, jobs);
}

void TfrmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Everything here is per run: SetRun must come before the window is shown, as jobs_ picks the
    // layout and is what run_.Start gets.
    runningArea_->setVisible(jobs_ > 1);
    lblPictureFile_->setVisible(jobs_ > 1);
    lblPictureFile_->clear();
    // The name under the picture takes its room from the list, which scrolls: the window keeps
    // its designed height.
    lvRunning_->setFixedHeight(kRunningListHeight - (jobs_ > 1 ? lblPictureFile_->height() : 0));
    setFixedSize(DesignedSize());
    lvRunning_->clear();
    running_.clear();
    taskFiles_.clear();
    tasksEnded_ = 0;
    for (QLabel* label : {lblCurrentTime_, lblFileSize_, lblLength_, lblProgress_, lblFile_, lblTimeLeft_})
        label->clear();
    chkOpenFolder_->setChecked(true);
    ShowPaused(false);
    preview_.fill(kPreviewBackground);
    imgPreview_->setPixmap(QPixmap::fromImage(preview_));
    timer_.start();
    barProgress_->setRange(0, 100);
    barProgress_->setValue(0);
    finishing_ = false;
    // The -1 markers mean no task yet, so the first report restarts the estimate and ShownTime
    // takes nothing from an earlier run's picture.
    estimateTask_ = -1;
    pictureTask_ = -1;
    pictureUs_ = -1;
    reportTask_ = -1;
    // The run starts last, after every label and marker is cleared, so its first reports land on a
    // fresh window.
    run_.Start(jobs_);
}

// Closing in any way stops the run and waits for its end (its final report then closes nothing);
// the final report of a run that has ended closes it quietly.
void TfrmProgress::done(int result) {
    timer_.stop();
    // finishing_ keeps a final report that arrives during the wait from closing the window again
    // through FinishRun.
    if (!finishing_) {
        finishing_ = true;
        run_.Stop(true);
        WaitForTheEnd();
        finishing_ = false;
    }
    QDialog::done(result);
}

// The stopped tasks' reports come soon after the stop; a run that never ends is left to the host.
void TfrmProgress::WaitForTheEnd() {
    QElapsedTimer waited;
    waited.start();
    // Spins until run_.Ended() or WaitForReports returns true, or 10 seconds have passed; each
    // WaitForReports call is given at most 50 ms.
    while (!run_.Ended() && !run_.WaitForReports(std::chrono::milliseconds(50)) && waited.elapsed() < 10000) {
    }
}

void TfrmProgress::FinishRun() {
    if (finishing_)
        return;
    finishing_ = true;
    // accept() leads to done(), which sees finishing_ set and skips the stop and wait; a hidden
    // window is left as it is.
    if (isVisible())
        accept();
    finishing_ = false;
}

void TfrmProgress::PauseClick() {
    if (paused_)
        return;
    run_.Pause();
    // The run and every estimate, the single one and each running task's, are paused at the same
    // moment.
    estimate_.Pause(Now());
    for (auto& [task, running] : running_)
        running.Estimate.Pause(Now());
    ShowPaused(true);
}

void TfrmProgress::ResumeClick() {
    if (!paused_)
        return;
    run_.Resume();
    estimate_.Resume(Now());
    for (auto& [task, running] : running_)
        running.Estimate.Resume(Now());
    ShowPaused(false);
}

// Pause while running, Resume while paused; the title says that the run is paused.
void TfrmProgress::ShowPaused(bool paused) {
    paused_ = paused;
    btnPause_->setEnabled(!paused);
    btnResume_->setEnabled(paused);
    setWindowTitle(paused ? "Progress - Paused" : "Progress");
}

void TfrmProgress::SetBar(int percent) {
    // A maximum of 0 is the busy style set for unknown lengths; a known percent switches back to 0
    // to 100.
    if (barProgress_->maximum() == 0)
        barProgress_->setRange(0, 100);
    barProgress_->setValue(percent);
}

bool TfrmProgress::ShutDownTicked() const {
    return chkShutDown_->isChecked();
}

bool TfrmProgress::OpenFolderTicked() const {
    return chkOpenFolder_->isChecked();
}

QString TfrmProgress::ShortFileName(const QString& name) {
    if (name.size() < 51)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    // A 60-character name ending in ".mkv" becomes its first 44 characters, "..", and ".mkv": 50
    // characters.
    return name.left(44) + ".." + (suffix.isEmpty() ? QString() : "." + suffix);
}

void TfrmProgress::ShowProgress(int taskIndex, int taskCount, int64_t currentUs, int64_t totalUs,
                                int64_t totalBytes, const QString& fileName) {
    reportTask_ = taskIndex;
    reportUs_ = currentUs;
    const int64_t shownUs = ShownTime(taskIndex, currentUs); // the bar goes with the label
    lblCurrentTime_->setText(QString::number(shownUs / 1000000) + " Second");
    // A length of 0 or less shows as unknown; sizes are cut to whole kb of 1000 bytes.
    lblLength_->setText(totalUs > 0 ? QString::number(totalUs / 1000000) + " Second" : QString("unknown"));
    lblFileSize_->setText(QString::number(totalBytes / 1000) + " kb");
    lblProgress_->setText("[" + QString::number(taskIndex + 1) + "/" + QString::number(taskCount) + "]");
    lblFile_->setText(ShortFileName(fileName));
    taskFiles_[taskIndex] = fileName;
    // With several jobs the single estimate below is not used; the running list and ShowWholeRun
    // fill the bar.
    if (jobs_ > 1) {
        ShowRunningTask(taskIndex, currentUs, totalUs, fileName);
        return;
    }
    // A new task restarts the estimate, so the time left is always that of the task reporting.
    if (taskIndex != estimateTask_) {
        estimateTask_ = taskIndex;
        estimate_.Start(Now());
    }
    estimate_.Update(shownUs, totalUs, Now());
    const int percent = estimate_.Percent();
    if (percent >= 0) {
        SetBar(percent);
    } else {
        barProgress_->setRange(0, 0); // unknown length: the bar shows that work goes on
    }
    const double left = estimate_.SecondsLeft();
    lblTimeLeft_->setText(left >= 0 ? QString::fromStdString(SecondsToClock(std::llround(left))) + " left"
                                    : QString());
}

void TfrmProgress::ShowMeasuring(int taskIndex, const QString& phase, int percent, const QString& fileName) {
    lblFile_->setText(ShortFileName(fileName));
    taskFiles_[taskIndex] = fileName;
    if (jobs_ > 1) {
        // A measuring pass can come before the task's first progress report, so it may add the row
        // itself.
        auto [found, added] = running_.try_emplace(taskIndex);
        if (added) {
            found->second.Estimate.Start(Now());
            found->second.Item =
                new QTreeWidgetItem(lvRunning_, {QFileInfo(fileName).fileName(), QString(), QString()});
            found->second.Item->setToolTip(0, fileName);
        }
        // While measuring, the row's time-left column shows the phase instead of a time.
        found->second.Item->setText(1, QString::number(percent) + "%");
        found->second.Item->setText(2, phase);
        return;
    }
    SetBar(percent);
    lblTimeLeft_->setText(phase);
}

// One row per running file; the bar and the time left are those of the whole run.
void TfrmProgress::ShowRunningTask(int taskIndex, int64_t currentUs, int64_t totalUs,
                                   const QString& fileName) {
    auto [found, added] = running_.try_emplace(taskIndex);
    TRunningTask& task = found->second;
    // Created on the first report of a task; TaskEnded deletes the item and erases the entry.
    if (added) {
        task.Estimate.Start(Now());
        task.Item = new QTreeWidgetItem(lvRunning_, {QFileInfo(fileName).fileName(), QString(), QString()});
        task.Item->setToolTip(0, fileName);
    }
    task.Estimate.Update(currentUs, totalUs, Now());
    const int percent = task.Estimate.Percent();
    const double left = task.Estimate.SecondsLeft();
    task.Item->setText(1, percent >= 0 ? QString::number(percent) + "%" : QString("unknown"));
    task.Item->setText(2, left >= 0 ? QString::fromStdString(SecondsToClock(std::llround(left))) : QString());
    ShowWholeRun();
}

void TfrmProgress::TaskEnded(int taskIndex) {
    const auto found = running_.find(taskIndex);
    if (found != running_.end()) {
        delete found->second.Item;
        running_.erase(found);
    }
    // Counted for every final report, also of tasks never listed as running, so ShowWholeRun
    // counts them in full.
    ++tasksEnded_;
    if (jobs_ > 1)
        ShowWholeRun();
}

// The whole run: ended tasks count in full, running ones by their share; the time left is that
// of the slowest running file.
void TfrmProgress::ShowWholeRun() {
    // Without SetRun's task count there is nothing to divide by.
    if (taskCount_ <= 0)
        return;
    double done = tasksEnded_;
    double slowest = -1;
    for (const auto& [index, task] : running_) {
        // A percent of -1 (unknown) counts as 0. Example: 4 tasks, 1 ended, two running at 50 %
        // and 30 %: 1.8 of 4 gives 45 %.
        done += std::max(0, task.Estimate.Percent()) / 100.0;
        // Stays -1 when no running task knows its time left, and the label is then cleared.
        slowest = std::max(slowest, task.Estimate.SecondsLeft());
    }
    SetBar(static_cast<int>(std::min(100.0, done * 100.0 / taskCount_)));
    lblTimeLeft_->setText(
        slowest >= 0 ? QString::fromStdString(SecondsToClock(std::llround(slowest))) + " left" : QString());
}

QStringList TfrmProgress::RunningFiles() const {
    QStringList rows;
    for (int i = 0; i < lvRunning_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvRunning_->topLevelItem(i);
        // The three columns joined by single spaces.
        rows << item->text(0) + " " + item->text(1) + " " + item->text(2);
    }
    return rows;
}

// Largest rectangle of the frame's shape in the area: the full width with bars above and below, or
// the full height with bars left and right.
QRect TfrmProgress::FitFrame(QSize frame, QRect area) {
    const double a = static_cast<double>(frame.width()) / area.width();
    const double b = static_cast<double>(frame.height()) / area.height();
    // Example: 640 × 480 in 372 × 210 gives ratios 1.72 and 2.29, so the height fits: (372 − 280)
    // / 2 = 46 and the picture fills 280 × 210 from x = 46. A 1920 × 1080 frame has the larger
    // width ratio; its 0.375-pixel bars round to 0 and it fills the area.
    if (a >= b) {
        const int c = static_cast<int>(std::nearbyint((area.height() - frame.height() / a) / 2));
        return QRect(area.left(), area.top() + c, area.width(), area.height() - 2 * c);
    }
    const int c = static_cast<int>(std::nearbyint((area.width() - frame.width() / b) / 2));
    return QRect(area.left() + c, area.top(), area.width() - 2 * c, area.height());
}

int64_t TfrmProgress::ShownTime(int taskIndex, int64_t currentUs) const {
    // Example: a report at 4 s while the picture of the same task is at 5 s shows 5 s; a picture
    // of another task changes nothing.
    return taskIndex == pictureTask_ ? std::max(currentUs, pictureUs_) : currentUs;
}

void TfrmProgress::DrawPreview() {
    // With no source the picture is empty and the preview is cleared below.
    const TConversionPicture picture = latestFrame_ ? latestFrame_() : TConversionPicture();
    const QImage& frame = picture.Image;
    pictureTask_ = picture.Task;
    pictureUs_ = picture.PtsUs;
    // One file at a time: its pictures come before its first report, which waits for the encoder.
    if (pictureTask_ >= 0 && (reportTask_ == pictureTask_ || jobs_ == 1)) {
        // With one job and no report yet for the picture's task, the report time counts as 0, so
        // the label shows the picture's time.
        const int64_t reported = reportTask_ == pictureTask_ ? reportUs_ : 0;
        lblCurrentTime_->setText(QString::number(ShownTime(pictureTask_, reported) / 1000000) + " Second");
    }
    preview_.fill(kPreviewBackground);
    // An empty frame clears the picture, but the label is reset only on the change from a picture
    // to none, not on every tick.
    if (frame.width() <= 0 || frame.height() <= 0) {
        // A file without pictures (sound only) shows none, not the file's before it.
        if (showsPicture_)
            imgPreview_->setPixmap(QPixmap::fromImage(preview_));
        showsPicture_ = false;
        return;
    }
    showsPicture_ = true;
    QPainter painter(&preview_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The frame is scaled smoothly into the FitFrame rectangle over the cleared background, which
    // forms the bars.
    painter.drawImage(FitFrame(frame.size(), preview_.rect()), frame);
    painter.end();
    imgPreview_->setPixmap(QPixmap::fromImage(preview_));
    // The name under the picture comes from the run's latest picture task, looked up among tasks
    // that have reported; a task yet to report leaves the old name.
    const auto file = taskFiles_.find(run_.LatestPictureTask());
    if (lblPictureFile_->isVisibleTo(this) && file != taskFiles_.end())
        lblPictureFile_->setText(ShortFileName(QFileInfo(file->second).fileName()));
}

QString TfrmProgress::PictureFile() const {
    return lblPictureFile_->isVisibleTo(this) ? lblPictureFile_->text() : QString();
}

void TfrmProgress::SnapshotClick() {
    const QImage full = latestFrame_ ? latestFrame_().Image : QImage();
    if (full.isNull())
        return;
    // The small picture is the preview buffer as last drawn, bars included, while the full one is
    // the newest frame.
    SaveSnapshotPictures(full, preview_, settings_, services_);
}

} // namespace tarnel
