/*
 * Builds a read-only form: selectable labels in the top rows and two grouped panels of named line
 * edits. ShowFile clears every field, probes the file through the dialog's own converter, and
 * fills the video and audio panels only when the probe reports such a stream. The static text
 * helpers turn the raw numbers into display strings. Closing the dialog clears the converter's
 * tasks, so no task carries over to the next file shown.
 */
#include "FileInfoDialog.h"

#include "core/GlobalObject.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

namespace tarnel {

TfrmFileInfo::TfrmFileInfo(QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmFileInfo");
    setWindowTitle("File information");

    // Kept as a member because ShowTag later hides and shows its rows by their label.
    top_ = new QFormLayout;
    top_->setHorizontalSpacing(8);
    lblName_ = AddTopRow("File Name:", "lblName");
    lblContainer_ = AddTopRow("Container:", "lblContainer");
    lblDuration_ = AddTopRow("Duration:", "lblDuration");
    lblTitle_ = AddTopRow("Title:", "lblTitle");
    lblArtist_ = AddTopRow("Artist:", "lblArtist");
    lblAlbum_ = AddTopRow("Album:", "lblAlbum");

    auto* video = new QGroupBox("Video ");
    auto* videoFields = new QFormLayout(video);
    edtVideoFormat_ = AddField(*videoFields, "Format:", "edtVideoFormat");
    edtResolution_ = AddField(*videoFields, "Resloution:", "edtResolution");
    edtFrameRate_ = AddField(*videoFields, "Frame Rate:", "edtFrameRate");
    edtTotalFrame_ = AddField(*videoFields, "Total Frame:", "edtTotalFrame");
    edtVideoBitRate_ = AddField(*videoFields, "Bit Rate:", "edtVideoBitRate");

    auto* audio = new QGroupBox("Audio");
    auto* audioFields = new QFormLayout(audio);
    edtAudioFormat_ = AddField(*audioFields, "Format:", "edtAudioFormat");
    edtSampleRate_ = AddField(*audioFields, "Sample Rate:", "edtSampleRate");
    edtChannel_ = AddField(*audioFields, "Channel:", "edtChannel");
    edtAudioBitRate_ = AddField(*audioFields, "Bit Rate:", "edtAudioBitRate");

    auto* ok = new QPushButton("&Ok");
    ok->setMinimumSize(84, 26);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    column->addLayout(top_);
    column->addWidget(video);
    column->addWidget(audio);
    column->addStretch(1);
    column->addLayout(buttons);
    // Opens at the designed size, grown only where the laid-out widgets need more room.
    resize(kDesignedSize.expandedTo(sizeHint()));
}

// Each field is read-only and gets an object name, which Field uses to look it up later.
QLineEdit* TfrmFileInfo::AddField(QFormLayout& form, const char* caption, const char* name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setMinimumWidth(250);
    form.addRow(caption, field);
    return field;
}

QLabel* TfrmFileInfo::AddTopRow(const char* caption, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top_->addRow(caption, label);
    return label;
}

// A tag's row shows only when the file has the tag.
void TfrmFileInfo::ShowTag(QLabel* row, const std::string& text) {
    row->setText(QString::fromStdString(text));
    // setRowVisible hides the caption together with the label; ShowFile passes an empty text to
    // reset every tag row.
    top_->setRowVisible(row, !text.empty());
}

QString TfrmFileInfo::Field(const char* name) const {
    // Searches the dialog's children by object name; an unknown name gives an empty string rather
    // than a failure.
    const auto* field = findChild<QLineEdit*>(name);
    return field ? field->text() : QString();
}

QString TfrmFileInfo::DurationText(int64_t durationUs) {
    if (durationUs < 0)
        return {};
    // Integer division truncates: 1234567 µs becomes 1234 ms, shown "0:00:01.234". Hours do not
    // wrap, so 25 hours shows "25:00:00.000".
    const int64_t ms = durationUs / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

QString TfrmFileInfo::BitRateText(int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0)
        return {};
    // Rounds to the nearest kilobit of 1000 bits: 2139499 gives "2139 kb/s", 2139500 gives "2140
    // kb/s".
    return QString::number(std::llround(bitsPerSecond / 1000.0)) + " kb/s";
}

QString TfrmFileInfo::NameText(const QString& path, bool& shortened) {
    // A 45-character path is kept whole. A 50-character path ending in ".mp4" becomes its first 40
    // characters plus "...mp4" and two blanks, 48 in all.
    shortened = path.size() >= 46;
    if (!shortened)
        return path;
    const QString suffix = QFileInfo(path).suffix();
    return path.left(40) + ".." + (suffix.isEmpty() ? QString() : "." + suffix) + "  ";
}

QString TfrmFileInfo::FrameRateText(int32_t numerator, int32_t denominator) {
    if (numerator <= 0 || denominator <= 0)
        return {};
    // Exact multiples show as whole numbers: 50/2 gives "50".
    if (numerator % denominator == 0)
        return QString::number(numerator / denominator);
    // Two decimals at most, without trailing zeros: 29.97, 23.98, 12.5.
    return QString::number(std::round(100.0 * numerator / denominator) / 100.0, 'f', 2)
        .remove(QRegularExpression("\\.?0+$"));
}

QString TfrmFileInfo::TotalFramesText(int64_t frameCount, int64_t durationUs, int32_t numerator,
                                      int32_t denominator) {
    // A positive frame count reported by the stream wins over any estimate.
    if (frameCount > 0)
        return QString::number(frameCount);
    if (durationUs <= 0 || numerator <= 0 || denominator <= 0)
        return {};
    // Seconds times rate, rounded: 10 s at 30000/1001 is 299.7, shown as 300.
    return QString::number(std::llround(durationUs / 1e6 * numerator / denominator));
}

void TfrmFileInfo::ClearVideo() {
    for (QLineEdit* field :
         {edtVideoFormat_, edtResolution_, edtVideoBitRate_, edtFrameRate_, edtTotalFrame_})
        field->clear();
}

void TfrmFileInfo::ClearAudio() {
    for (QLineEdit* field : {edtAudioFormat_, edtSampleRate_, edtChannel_, edtAudioBitRate_})
        field->clear();
}

// The name and duration of every readable file; the video fields of its first moving picture and
// the audio fields of its first sound, each cleared when the file has none, so nothing of the file
// shown before stays.
void TfrmFileInfo::ShowFile(const std::string& file) {
    // Clears everything before any check, so an empty name or an unreadable file leaves a blank
    // form instead of the previous file's values.
    lblName_->clear();
    lblContainer_->clear();
    lblDuration_->clear();
    for (QLabel* tag : {lblTitle_, lblArtist_, lblAlbum_})
        ShowTag(tag, {});
    ClearVideo();
    ClearAudio();
    if (file.empty())
        return;
    // Loads the libraries from the LibAV folder beside the executable on every call. Clearing old
    // tasks first makes the returned index refer to this file.
    converter_.LoadLibraries(TGlobalObject::ExecutableFolder() + "LibAV");
    converter_.ClearTasks();
    TInputOptions input;
    input.FileName = file;
    const int task = converter_.AddTask(file, &input);
    TAVProbe& probe = converter_.Probe();
    // When the probe cannot open the file, the form stays fully cleared, without even the name.
    if (!probe.Open(file))
        return;

    bool shortened = false;
    lblName_->setText(NameText(QString::fromStdString(file), shortened));
    TFileStreamInfo fileInfo;
    probe.FileStreamInfo(fileInfo);
    lblDuration_->setText(DurationText(fileInfo.Duration));
    lblContainer_->setText(QString::fromStdString(probe.FormatTitle()));
    ShowTag(lblTitle_, fileInfo.Title);
    ShowTag(lblArtist_, fileInfo.Author);
    ShowTag(lblAlbum_, fileInfo.Album);

    // A negative task index leaves no input probe, so both stream panels stay empty while name,
    // duration and tags still show. Container facts come from the main probe; stream details come
    // from the task's first input probe, asked with the main probe's indices.
    TAVProbe* inputProbe = task >= 0 ? converter_.InputProbe(task, 0) : nullptr;
    TVideoStreamInfo video;
    // Cover art is reported as a video stream but is a still picture, so it leaves the video panel
    // empty.
    if (probe.VideoStreamCount() > 0 && probe.IsVideoStream(probe.MainVideoStreamIndex()) && inputProbe &&
        inputProbe->VideoStreamInfo(probe.MainVideoStreamIndex(), video) && !video.CoverArt) {
        edtVideoFormat_->setText(QString::fromStdString(video.CodecTitle));
        edtResolution_->setText(QString::number(video.Width) + "x" + QString::number(video.Height));
        edtVideoBitRate_->setText(BitRateText(video.BitRate));
        edtFrameRate_->setText(FrameRateText(video.FrameRateNum, video.FrameRateDen));
        // A stream without its own duration falls back to the file's duration for the frame
        // estimate.
        const int64_t duration = video.Duration > 0 ? video.Duration : fileInfo.Duration;
        edtTotalFrame_->setText(
            TotalFramesText(video.FrameCount, duration, video.FrameRateNum, video.FrameRateDen));
    }
    TAudioStreamInfo audio;
    if (probe.IsAudioStream(probe.AudioStreamIndex()) && inputProbe &&
        inputProbe->AudioStreamInfo(probe.AudioStreamIndex(), audio)) {
        edtAudioBitRate_->setText(BitRateText(audio.BitRate));
        edtSampleRate_->setText(QString::number(audio.SampleRate));
        edtChannel_->setText(QString::number(audio.Channels));
        edtAudioFormat_->setText(QString::fromStdString(audio.CodecTitle));
    }
}

void TfrmFileInfo::done(int result) {
    // done runs for accept and reject alike, so the tasks are cleared on Ok, Escape or the
    // window's close button.
    converter_.ClearTasks();
    QDialog::done(result);
}

} // namespace tarnel
