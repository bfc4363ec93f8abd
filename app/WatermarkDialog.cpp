/*
 * Edits a file row's watermark layers over the playing file. The dialog keeps three sequences in
 * the same order: the layer model layers_, the view layers in items_, and the rows of lsbox_.
 * Adding, deleting, moving and clearing layers updates all three together. Load resets the dialog
 * and opens the file. FileOpened sizes the bars and the view, then lists the row's stored layers
 * once. Each decoded picture goes through PictureArrived to ShowPicture, which shows only the
 * layers whose seconds hold its time. The controls write straight into the selected TWmRec, while
 * drags and opacity change only the view layer. OkClick copies every view layer's place back and
 * replaces the row's watermark list. Signal blockers stop the display of a layer's settings from
 * being written back as edits.
 */
#include "WatermarkDialog.h"

#include "TrackBar2.h"
#include "core/ShellServices.h"
#include "preview/PreviewPlayer.h"
#include "render/FrameHookRenderer.h"
#include "widgets/DialogBars.h"
#include "widgets/FileListView.h"
#include "widgets/LayerView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

constexpr int kDefaultSizeEntry = 19;      // "26"
constexpr int kDefaultFontColorEntry = 12; // blue
constexpr int kDefaultBackColorEntry = 2;  // green
// Starting value of the opacity bar and its field while the list is empty; new layers take the
// bar's current value as their opacity.
constexpr int kDefaultTransparency = 125;

// TColor keeps red in the lowest byte, green in the next and blue in bits 16 to 23, so 0x0000FF
// becomes pure red and 0xFF0000 pure blue.
QColor ToQColor(TColor color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The reverse of ToQColor; only red, green and blue are passed, so a QColor's alpha is dropped.
TColor ToTColor(const QColor& color) {
    return RGBColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                    static_cast<uint8_t>(color.blue()));
}

// A picture layer's image as the view draws it: with its alpha channel when the file has one.
QImage ViewPicture(const QImage& picture) {
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB888);
}

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; negative layer
// positions round the same way as positive ones.
int Rounded(qreal value) {
    return static_cast<int>(std::lround(value));
}

// A 16×12 colour sample with a black outline, used as the icon of each colour-list entry.
QIcon Swatch(const QColor& color) {
    QPixmap swatch(16, 12);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(swatch);
}

// Every family name in the combo box, in list order; this is what DefaultFontFamily chooses from.
QStringList FontFamilies(const QComboBox& list) {
    QStringList families;
    for (int i = 0; i < list.count(); ++i)
        families << list.itemText(i);
    return families;
}

// The QColor stored as the current entry's item data, which FillColorList and ShowColor set for
// each entry they add.
QColor ListColor(const QComboBox& list) {
    return list.currentData().value<QColor>();
}

// Shows `color` in the list; a colour the list does not hold is added as a custom entry.
void ShowColor(QComboBox& list, TColor color) {
    const QColor wanted = ToQColor(color);
    // Colours are matched by rgb(), so alpha never prevents a match; each colour not found appends
    // another "Custom" entry.
    for (int i = 0; i < list.count(); ++i)
        if (list.itemData(i).value<QColor>().rgb() == wanted.rgb()) {
            list.setCurrentIndex(i);
            return;
        }
    list.addItem(Swatch(wanted), "Custom", wanted);
    list.setCurrentIndex(list.count() - 1);
}

// Selects `text`, appending it first when the list lacks it, so a stored size such as 80 still
// shows although the size list stops at 70.
void ShowText(QComboBox& list, const QString& text) {
    int index = list.findText(text);
    if (index < 0) {
        list.addItem(text);
        index = list.count() - 1;
    }
    list.setCurrentIndex(index);
}

// The layer list's entries: the selected one on a light blue with a frame, the others on a near

// Where the view layer lies, rounded to picture pixels, and its opacity.
TLayerPlace PlaceOfItem(const TLayerItem& item) {
    // Example: a location of (10.5, 3.2, 100.4, 20.6) gives Left 11, Top 3, Width 100, Height 21;
    // the view layer's opacity becomes the stored Alpha unchanged.
    const QRectF location = item.Location();
    return {Rounded(location.left()), Rounded(location.top()), Rounded(location.width()),
            Rounded(location.height()), static_cast<uint32_t>(item.MasterOpacity())};
}

// The reverse of PlaceOfItem for the geometry only; Alpha is not used here.
QRectF Location(const TLayerPlace& place) {
    return QRectF(place.Left, place.Top, place.Width, place.Height);
}

} // namespace

// Built on the first call. The order matters: the kDefault…Entry constants pick entries by
// position, so index 12 is Blue and index 2 is Green.
const std::vector<std::pair<const char*, QColor>>& TfrmWaterMark::StandardColors() {
    static const std::vector<std::pair<const char*, QColor>> colors = {
        {"Black", QColor(0, 0, 0)},
        {"Maroon", QColor(128, 0, 0)},
        {"Green", QColor(0, 128, 0)},
        {"Olive", QColor(128, 128, 0)},
        {"Navy", QColor(0, 0, 128)},
        {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},
        {"Gray", QColor(128, 128, 128)},
        {"Silver", QColor(192, 192, 192)},
        {"Red", QColor(255, 0, 0)},
        {"Lime", QColor(0, 255, 0)},
        {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},
        {"Fuchsia", QColor(255, 0, 255)},
        {"Aqua", QColor(0, 255, 255)},
        {"White", QColor(255, 255, 255)},
        {"Money Green", QColor(192, 220, 192)},
        {"Sky Blue", QColor(166, 202, 240)},
        {"Cream", QColor(255, 251, 240)},
        {"Medium Gray", QColor(160, 160, 164)}};
    return colors;
}

// Every colour list gets the 20 standard colours first, then 10 colours from the application
// palette as it is at call time. Each entry's data is its QColor, which ListColor and ShowColor
// read.
void TfrmWaterMark::FillColorList(QComboBox& list) {
    for (const auto& [name, color] : TfrmWaterMark::StandardColors())
        list.addItem(Swatch(color), name, color);
    const QPalette palette = QApplication::palette();
    const struct {
        const char* Name;
        QPalette::ColorRole Role;
    } system[] = {{"Window", QPalette::Window},
                  {"Window Text", QPalette::WindowText},
                  {"Base", QPalette::Base},
                  {"Text", QPalette::Text},
                  {"Button", QPalette::Button},
                  {"Button Text", QPalette::ButtonText},
                  {"Highlight", QPalette::Highlight},
                  {"Highlighted Text", QPalette::HighlightedText},
                  {"Tool Tip", QPalette::ToolTipBase},
                  {"Tool Tip Text", QPalette::ToolTipText}};
    for (const auto& entry : system)
        list.addItem(Swatch(palette.color(entry.Role)), entry.Name, palette.color(entry.Role));
}

// Stops the player and drops the layers even when the dialog is destroyed without done(). After
// done() has already run, this second run finds no layers left.
TfrmWaterMark::~TfrmWaterMark() {
    CloseDown();
}

// The play button starts the player. The player's Opened and PictureArrived signals drive
// FileOpened and PictureArrived.
void TfrmWaterMark::ConnectPreview() {
    connect(btnPlay_, &QToolButton::clicked, preview_.get(), &TPreviewPlayer::Play);
    connect(preview_.get(), &TPreviewPlayer::Opened, this, &TfrmWaterMark::FileOpened);
    connect(preview_.get(), &TPreviewPlayer::PictureArrived, this, &TfrmWaterMark::PictureArrived);
    preview_->HandOverPictures(true);
    preview_->LoadLibraries();
}

// Taken from the player in microseconds; new layers divide it by 1,000,000 to get their end
// second.
int64_t TfrmWaterMark::DurationUs() const {
    return preview_->Duration();
}

// --- Wiring the controls -----------------------------------------------------------------------

void TfrmWaterMark::ConnectView() {
    // Pressing a layer in the view selects its list row and shows its settings; a layer that is
    // not in items_ is ignored.
    connect(imgView_, &TLayerView::LayerPressed, this, [this](TLayerItem& layer) {
        const auto found = std::find(items_.begin(), items_.end(), &layer);
        if (found == items_.end())
            return;
        const int index = static_cast<int>(found - items_.begin());
        lsbox_->setCurrentRow(index);
        SelectEntry(index);
    });
    // Dragging a layer only refreshes the position bars and fields from its location. Mouse moves
    // do the same, but only while the view has a selection.
    connect(imgView_, &TLayerView::LayerDragged, this, [this](TLayerItem&) { ShowLayerPosition(); });
    connect(imgView_, &TLayerView::MouseMoved, this, [this] {
        if (imgView_->Selected())
            ShowLayerPosition();
    });
}

void TfrmWaterMark::ConnectLayerControls() {
    connect(btnAddText_, &QPushButton::clicked, this, &TfrmWaterMark::AddTextClick);
    connect(btnAddImage_, &QPushButton::clicked, this, &TfrmWaterMark::AddImageClick);
    connect(btnDelete_, &QPushButton::clicked, this, &TfrmWaterMark::DeleteClick);
    connect(btnUp_, &QPushButton::clicked, this, &TfrmWaterMark::UpClick);
    connect(btnDown_, &QPushButton::clicked, this, &TfrmWaterMark::DownClick);

    // The list's current row is the selected layer, however it moves (clicks, keys, the buttons).
    connect(lsbox_, &QListWidget::currentRowChanged, this, [this](int row) { layers_.Select(row); });
    // The click handler is needed as well, because clicking the row that is already current emits
    // no currentRowChanged. It still has to show the settings and close the editor.
    connect(lsbox_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { SelectEntry(lsbox_->row(item)); });
    // Double-clicking a row opens the editor; OpenTextEditor ignores picture rows.
    connect(lsbox_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenTextEditor(lsbox_->row(item)); });
    // Each keystroke goes to the list caption and the layer's text, and the view layer is resized
    // to fit. editorEntry_ is -1 once the editor is hidden, so edits that arrive later are
    // dropped.
    connect(edtText_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (editorEntry_ < 0 || editorEntry_ >= layers_.Count())
            return;
        lsbox_->item(editorEntry_)->setText(text);
        layers_.At(editorEntry_).Text = text.toStdString();
        RebuildSelectedText();
    });
    // editingFinished fires on Enter or when focus leaves, and closes the editor; the text stored
    // so far stays.
    connect(edtText_, &QLineEdit::editingFinished, this, &TfrmWaterMark::HideTextEditor);

    connect(trcHorz_, &TTrackBar2::Changed, this, [this] { PositionBarChanged(true); });
    connect(trcVert_, &TTrackBar2::Changed, this, [this] { PositionBarChanged(false); });
    // Moving the bar changes the field and the selected view layer at once. The record's Alpha is
    // taken from the view layer only when a layer is added and in OkClick.
    connect(trcAlpha_, &TTrackBar2::Changed, this, [this] {
        edtAlpha_->setText(QString::number(trcAlpha_->PositionL()));
        if (TLayerItem* item = SelectedItem())
            item->SetMasterOpacity(trcAlpha_->PositionL());
    });
    connect(trcRange_, &TTrackBar2::Changed, this, &TfrmWaterMark::RangeChanged);
    // The arrows step the start (the first two) or the end by a second.
    for (int arrow = 0; arrow < 4; ++arrow) {
        // Arrows 0 and 2 step +1 and arrows 1 and 3 step -1. For example, arrow 1 moves the start
        // back a second and arrow 2 moves the end forward.
        const int step = arrow % 2 == 0 ? 1 : -1;
        const bool start = arrow < 2;
        connect(rangeArrows_[arrow], &QToolButton::clicked, this, [this, step, start] {
            if (start)
                trcRange_->SetPositionL(trcRange_->PositionL() + step);
            else
                trcRange_->SetPositionU(trcRange_->PositionU() + step);
        });
    }
}

void TfrmWaterMark::ConnectTextControls() {
    // Only the button that becomes checked reacts, so one switch between the two options calls
    // BackgroundOptionChosen once rather than twice.
    connect(rbBackColor_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            BackgroundOptionChosen(true);
    });
    connect(rbTransparent_, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            BackgroundOptionChosen(false);
    });
    // The colour is stored in the selected text layer whatever the option. It is drawn only while
    // BackOpaque is set.
    connect(cmbBackColor_, &QComboBox::currentIndexChanged, this, [this] {
        if (TWmRec* text = SelectedText()) {
            text->BackColor = ToTColor(ListColor(*cmbBackColor_));
            RebuildSelectedText();
        }
    });
    // Font colour, family, size and the four style boxes all rebuild the whole TFontSpec from the
    // controls.
    for (QComboBox* list : {cmbFontColor_, cmbFont_, cmbSize_})
        connect(list, &QComboBox::currentIndexChanged, this, &TfrmWaterMark::TextStyleChanged);
    for (QCheckBox* box : {chkBold_, chkItalic_, chkUnderline_, chkStrikeOut_})
        connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::TextStyleChanged);
}

// --- Showing the dialog and opening the file -----------------------------------------------------

int TfrmWaterMark::Edit(TFileRow& row) {
    // Load's result is ignored. A file that fails to open still shows the dialog with its stored
    // layers, so that Ok keeps them.
    Load(row);
    return exec();
}

// Clearing the entries and resetting rebuilt_ drops the previous row's layers and lets this row's
// record be read again. The size list is filled only once, with 7 to 70, so entry 19 is 7 + 19 =
// 26.
bool TfrmWaterMark::Load(TFileRow& row) {
    row_ = &row;
    RemoveEntries();
    imgView_->SetKeptArea({});
    rebuilt_ = false;
    // The position bars span 0 to 100 until FileOpened sets the frame's width and height as their
    // maximum.
    for (TTrackBar2* bar : {trcHorz_, trcVert_}) {
        bar->SetMin(0);
        bar->SetMax(100);
    }
    if (cmbSize_->count() == 0)
        for (int size = 7; size <= 70; ++size)
            cmbSize_->addItem(QString::number(size));
    // RemoveEntries has just emptied the list, so ApplyDefaults always resets the style controls
    // here.
    ApplyDefaults();
    // On success the stored layers are listed from FileOpened, once the frame size is known.
    if (!preview_->Open(row.Record().SourceFile)) {
        // The file no longer opens: the stored layers stay listed so that "Ok" keeps them.
        RebuildFromRecord();
        return false;
    }
    return true;
}

void TfrmWaterMark::ApplyDefaults() {
    // The blockers keep the change handlers from writing the defaults into a layer; the opacity
    // bar is not blocked, and its handler sets the field.
    const QSignalBlocker font(cmbFont_), size(cmbSize_), color(cmbFontColor_), back(cmbBackColor_),
        backOption(rbBackColor_), transparent(rbTransparent_);
    if (lsbox_->count() == 0) {
        // findText gives -1 for a family not in the list; std::max turns that into the first
        // entry.
        cmbFont_->setCurrentIndex(
            std::max(0, cmbFont_->findText(DefaultFontFamily(FontFamilies(*cmbFont_)))));
        cmbSize_->setCurrentIndex(kDefaultSizeEntry);
        cmbFontColor_->setCurrentIndex(kDefaultFontColorEntry);
        cmbBackColor_->setCurrentIndex(kDefaultBackColorEntry);
        trcAlpha_->SetPositionL(kDefaultTransparency);
        edtAlpha_->setText(QString::number(kDefaultTransparency));
        rbBackColor_->setChecked(true);
    }
    // With no layers, every layer and text control is disabled.
    SetLayerControlsEnabled(lsbox_->count() > 0);
}

// The general font is named by an alias ("Sans Serif" on Linux) that the font list does not
// hold; the family it resolves to does.
QString TfrmWaterMark::DefaultFontFamily(const QStringList& families) {
    // The resolved family of the system's general font is tried first, then the default family for
    // a sans-serif hint.
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    const QString candidates[] = {QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family(),
                                  sans.defaultFamily()};
    for (const QString& family : candidates)
        if (families.contains(family))
            return family;
    return families.value(0);
}

void TfrmWaterMark::FileOpened(int64_t duration, int frameWidth, int frameHeight) {
    // Negative durations count as 0. The label rounds while the range bar truncates, so 90.6 s
    // gives the label 91 seconds but the bar a maximum of 90.
    const int64_t durationUs = std::max<int64_t>(0, duration);
    lblPTS_->setText(ClockText(std::llround(durationUs / 1e6)));
    trcRange_->SetMin(0);
    trcRange_->SetMax(static_cast<int>(durationUs / 1000000));
    trcRange_->SetPositionL(0);
    trcRange_->SetPositionU(trcRange_->Max());
    // The position bars run from 0 to the frame's width and height. The view gets at least 1×1, so
    // a zero or negative frame size still gives it a picture size.
    trcHorz_->SetMax(std::max(0, frameWidth));
    trcVert_->SetMax(std::max(0, frameHeight));
    imgView_->SetPictureSize(QSize(std::max(1, frameWidth), std::max(1, frameHeight)));
    ShowKeptArea(frameWidth, frameHeight);
    // Stored places are applied after the picture size is set. rebuilt_ makes this call do nothing
    // if a failed Open already listed the layers.
    RebuildFromRecord();
}

// The row's crop on the picture: layers are placed on the whole picture, and the crop then cuts
// what lies in its margins.
void TfrmWaterMark::ShowKeptArea(int frameWidth, int frameHeight) {
    // Example: for a 1920×1080 frame with CropLeft 100 and CropRight 20, the kept area starts at x
    // 100 and is 1920 − 100 − 20 = 1800 wide. No crop at all, or a crop that leaves no width or
    // height, clears the kept area.
    if (!row_)
        return;
    const TlvFilesRecord& record = row_->Record();
    const bool cropped =
        record.CropLeft > 0 || record.CropTop > 0 || record.CropRight > 0 || record.CropBottom > 0;
    const QRectF kept(record.CropLeft, record.CropTop, frameWidth - record.CropLeft - record.CropRight,
                      frameHeight - record.CropTop - record.CropBottom);
    imgView_->SetKeptArea(cropped && kept.width() > 0 && kept.height() > 0 ? kept : QRectF());
}

// Lists the row's stored layers, each with a view layer at its stored place, opacity and time.
void TfrmWaterMark::RebuildFromRecord() {
    // Runs once per Load, because rebuilt_ stops a second call from listing the layers twice. Null
    // entries in WaterMarks are skipped.
    if (rebuilt_ || !row_)
        return;
    rebuilt_ = true;
    for (const auto& stored : row_->Record().WaterMarks) {
        if (!stored)
            continue;
        const bool picture = KindOf(*stored) == TLayerKind::Picture;
        const int index =
            AddEntry(QString::fromStdString(picture ? stored->ImageFile : stored->Text), *stored);
        TLayerItem& item = *items_[static_cast<size_t>(index)];
        const TLayerPlace place = PlaceOf(*stored);
        // A stored alpha above 255 is capped, so 300 becomes 255.
        const int opacity = static_cast<int>(std::min<uint32_t>(place.Alpha, 255));
        if (picture) {
            // If the file no longer reads, the QImage is null; the layer still takes its stored
            // location.
            const QImage image(QString::fromStdString(stored->ImageFile));
            item.SetPicture(ViewPicture(image));
            item.SetLocation(Location(place));
        } else {
            item.SetLocation(Location(place));
            PaintTextLayer(index);
        }
        item.SetMasterOpacity(opacity);
    }
    SetLayerControlsEnabled(!layers_.Empty());
    // The last layer ends up selected, and its settings fill the controls.
    if (!layers_.Empty()) {
        const int last = layers_.Count() - 1;
        lsbox_->setCurrentRow(last);
        SelectEntry(last);
    }
}

// Appending to layers_, items_ and lsbox_ together keeps the three aligned, and the index from
// layers_.Add is also used for items_. The UserRole data marks picture entries.
int TfrmWaterMark::AddEntry(const QString& caption, TWmRec layer) {
    const bool picture = KindOf(layer) == TLayerKind::Picture;
    const int index = layers_.Add(std::move(layer));
    items_.push_back(imgView_->AddLayer());
    auto* item = new QListWidgetItem(caption);
    item->setData(Qt::UserRole, picture);
    lsbox_->addItem(item);
    return index;
}

// The view's selection is cleared before its layers are removed. items_ is emptied afterwards, so
// no pointer to a removed layer stays in use.
void TfrmWaterMark::RemoveEntries() {
    imgView_->Select(nullptr);
    imgView_->RemoveAllLayers();
    items_.clear();
    layers_.Clear();
    lsbox_->clear();
}

// --- Pictures from the player ----------------------------------------------------------------------

void TfrmWaterMark::PictureArrived(const QImage& picture, int64_t pts) {
    // Each picture is converted to 24-bit RGB before it becomes the view's background.
    ShowPicture(picture.convertToFormat(QImage::Format_RGB888), pts);
}

void TfrmWaterMark::ShowPicture(const QImage& picture, int64_t pts) {
    // pts is in microseconds: 2,499,999 shows as 2 s and 2,500,000 as 3 s.
    lblTime_->setText(ClockText(std::llround(pts / 1e6)));
    // ShownAt gives one flag per layer, in the same order as items_, so each view layer is shown
    // only during its own seconds.
    const std::vector<bool> shown = layers_.ShownAt(pts);
    for (size_t i = 0; i < items_.size(); ++i)
        items_[i]->setVisible(shown[i]);
    imgView_->SetBackground(picture);
}

// --- Layers --------------------------------------------------------------------------------------------

TLayerItem* TfrmWaterMark::SelectedItem() {
    const int index = layers_.Selected();
    // kNone maps to null; any other index is used directly in items_.
    return index == TWatermarkLayers::kNone ? nullptr : items_[static_cast<size_t>(index)];
}

TWmRec* TfrmWaterMark::SelectedText() {
    TWmRec* layer = layers_.SelectedLayer();
    return layer && KindOf(*layer) == TLayerKind::Text ? layer : nullptr;
}

// The size comes from the size list's text; text that is not a number gives 0 through toInt.
TFontSpec TfrmWaterMark::FontFromControls() const {
    TFontSpec font;
    font.Name = cmbFont_->currentText().toStdString();
    font.Size = cmbSize_->currentText().toInt();
    font.Color = ToTColor(ListColor(*cmbFontColor_));
    font.Bold = chkBold_->isChecked();
    font.Italic = chkItalic_->isChecked();
    font.Underline = chkUnderline_->isChecked();
    font.StrikeOut = chkStrikeOut_->isChecked();
    return font;
}

// The text drawn anti-aliased in the font colour, over the background colour when the layer has one.
void TfrmWaterMark::PaintTextLayer(int index) {
    // When BackOpaque is false, background stays empty and the text is drawn with nothing behind
    // it. The text's natural extent in its font is passed as the drawing size.
    const TWmRec& rec = layers_.At(index);
    const QSize natural = TFrameHookRenderer::TextExtent(rec.Font, rec.Text);
    std::optional<QColor> background;
    if (rec.BackOpaque)
        background = ToQColor(rec.BackColor);
    items_[static_cast<size_t>(index)]->SetText(QString::fromStdString(rec.Text),
                                                TFrameHookRenderer::LayerFont(rec.Font, true),
                                                ToQColor(rec.Font.Color), background, QSizeF(natural));
}

void TfrmWaterMark::AddTextClick() {
    HideTextEditor();
    TWmRec rec;
    rec.Kind = static_cast<uint32_t>(TLayerKind::Text);
    rec.Text = "Add Text";
    rec.Font = FontFromControls();
    rec.BackColor = ToTColor(ListColor(*cmbBackColor_));
    // Drawn with the background chosen now; selecting the entry then switches to "Transparent",
    // because a new text layer starts without a background.
    rec.BackOpaque = rbBackColor_->isChecked();
    rec.StartSecond = 0;
    rec.EndSecond = static_cast<int32_t>(DurationUs() / 1000000);
    const int index = AddEntry("Add Text", std::move(rec));
    TWmRec& added = layers_.At(index);
    TLayerItem& item = *items_[static_cast<size_t>(index)];
    const QSize size = TFrameHookRenderer::TextExtent(added.Font, added.Text);
    const QPointF centre = imgView_->VisibleCentre();
    // The new layer is centred on the visible middle of the view. For example, a 120×30 text with
    // that middle at (400, 300) is placed at (340, 285, 120, 30).
    item.SetLocation(QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(),
                            size.height()));
    PaintTextLayer(index);
    item.SetMasterOpacity(trcAlpha_->PositionL());
    added.BackOpaque = false;
    // The place is stored in the record now. OkClick stores it again from wherever the layer has
    // been moved.
    SetPlace(added, PlaceOfItem(item));
    // Selecting the entry switches the option to Transparent, which repaints the text without a
    // background. The editor is opened after that, because SelectEntry closes it.
    SelectAddedEntry(index);
    OpenTextEditor(index);
}

void TfrmWaterMark::AddImageClick() {
    HideTextEditor();
    const std::vector<std::string> chosen =
        services_.ChooseFilesToOpen({{"Bitmap files (*.bmp)", "*.bmp"},
                                     {"Pictures (*.bmp;*.png;*.jpg;*.jpeg)", "*.bmp;*.png;*.jpg;*.jpeg"}});
    // Cancelling the file choice adds nothing; when several files are chosen, only the first is
    // used.
    if (chosen.empty())
        return;
    const std::string& file = chosen.front();
    const QImage picture(QString::fromStdString(file));
    // A file Qt cannot read shows a warning and adds no layer.
    if (picture.isNull()) {
        services_.ShowMessage("Cannot read the picture " + file, "Warning", TMessageIcon::Warning);
        return;
    }
    TWmRec rec;
    rec.Kind = static_cast<uint32_t>(TLayerKind::Picture);
    rec.ImageFile = file;
    rec.StartSecond = 0;
    rec.EndSecond = static_cast<int32_t>(DurationUs() / 1000000);
    const int index = AddEntry(QString::fromStdString(file), std::move(rec));
    TLayerItem& item = *items_[static_cast<size_t>(index)];
    item.SetPicture(ViewPicture(picture));
    const QPointF centre = imgView_->VisibleCentre();
    // The picture keeps its pixel size and is centred on the visible middle, like a new text
    // layer.
    item.SetLocation(QRectF(centre.x() - picture.width() / 2.0, centre.y() - picture.height() / 2.0,
                            picture.width(), picture.height()));
    item.SetMasterOpacity(trcAlpha_->PositionL());
    SetPlace(layers_.At(index), PlaceOfItem(item));
    SelectAddedEntry(index);
}

// The list takes focus and the new row becomes current; SelectEntry then selects the view layer
// and shows its settings.
void TfrmWaterMark::SelectAddedEntry(int index) {
    lsbox_->setFocus();
    lsbox_->setCurrentRow(index);
    SetLayerControlsEnabled(true);
    SelectEntry(index);
}

void TfrmWaterMark::DeleteClick() {
    HideTextEditor();
    // The model removes its selected layer and returns that index, or kNone when nothing was
    // selected.
    const int index = layers_.DeleteSelected();
    if (index == TWatermarkLayers::kNone)
        return;
    imgView_->Select(nullptr);
    // The view's selection is cleared before the layer is removed from it. The list row is taken
    // with signals blocked, and ShowSelectionInList then shows the selection the model chose.
    imgView_->RemoveLayer(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    {
        const QSignalBlocker quiet(lsbox_);
        delete lsbox_->takeItem(index);
    }
    ShowSelectionInList();
    // When the last layer goes, the controls are disabled and nothing is selected.
    if (layers_.Empty()) {
        SetLayerControlsEnabled(false);
        return;
    }
    SelectEntry(layers_.Selected());
}

void TfrmWaterMark::UpClick() {
    HideTextEditor();
    // The old index is read before the move; MoveSelectedUp returns the new index, or kNone, which
    // MoveEntry ignores.
    const int from = layers_.Selected();
    MoveEntry(from, layers_.MoveSelectedUp());
}

void TfrmWaterMark::DownClick() {
    HideTextEditor();
    const int from = layers_.Selected();
    MoveEntry(from, layers_.MoveSelectedDown());
}

// Follows a move in the layers with the view layer and the list entry.
void TfrmWaterMark::MoveEntry(int from, int to) {
    if (to == TWatermarkLayers::kNone)
        return;
    // Example: moving index 2 up to 1 swaps view layers 2 and 1 and reinserts list row 2 at row 1.
    // The view's stacking order is then given to the moved layer.
    std::swap(items_[static_cast<size_t>(from)], items_[static_cast<size_t>(to)]);
    {
        const QSignalBlocker quiet(lsbox_);
        lsbox_->insertItem(to, lsbox_->takeItem(from));
    }
    ShowSelectionInList();
    imgView_->SetLayerIndex(items_[static_cast<size_t>(to)], to);
}

void TfrmWaterMark::ShowSelectionInList() {
    lsbox_->setCurrentRow(layers_.Selected());
}

void TfrmWaterMark::SetLayerControlsEnabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{trcHorz_, trcVert_, trcAlpha_, trcRange_,
                                                            btnDelete_, btnUp_, btnDown_})
        control->setEnabled(enabled);
    for (QToolButton* arrow : rangeArrows_)
        arrow->setEnabled(enabled);
    SetTextControlsEnabled(enabled);
}

void TfrmWaterMark::SetTextControlsEnabled(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{rbBackColor_, rbTransparent_, cmbFontColor_, cmbFont_, cmbSize_,
                                         chkBold_, chkItalic_, chkUnderline_, chkStrikeOut_})
        control->setEnabled(enabled);
    // The back colour list stays disabled while Transparent is chosen, even when the other
    // controls are enabled.
    cmbBackColor_->setEnabled(enabled && rbBackColor_->isChecked());
}

void TfrmWaterMark::SelectEntry(int index) {
    // The editor is always closed first. An index out of range, such as -1, does nothing more.
    HideTextEditor();
    if (index < 0 || index >= layers_.Count())
        return;
    if (lsbox_->currentRow() != index)
        lsbox_->setCurrentRow(index);
    imgView_->Select(items_[static_cast<size_t>(index)]);
    ShowEntrySettings(index);
}

void TfrmWaterMark::ShowEntrySettings(int index) {
    const TWmRec& rec = layers_.At(index);
    const TLayerItem& item = *items_[static_cast<size_t>(index)];
    const QRectF location = item.Location();
    trcHorz_->SetPositionL(Rounded(location.left()));
    trcVert_->SetPositionL(Rounded(location.top()));
    edtHorz_->setText(QString::number(trcHorz_->PositionL()));
    edtVert_->setText(QString::number(trcVert_->PositionL()));
    trcAlpha_->SetPositionL(item.MasterOpacity());
    edtAlpha_->setText(QString::number(trcAlpha_->PositionL()));
    {
        // Showing the layer's seconds is not choosing them.
        const QSignalBlocker quiet(trcRange_);
        trcRange_->SetPositionU(trcRange_->Max());
        trcRange_->SetPositionL(rec.StartSecond);
        trcRange_->SetPositionU(rec.EndSecond);
    }
    edtStart_->setText(ClockText(rec.StartSecond));
    edtEnd_->setText(ClockText(rec.EndSecond));
    // For a picture layer the text controls are disabled, and the text style controls keep what
    // they last showed.
    if (KindOf(rec) == TLayerKind::Picture) {
        SetTextControlsEnabled(false);
        return;
    }
    SetTextControlsEnabled(true);
    ShowTextStyle(rec);
}

void TfrmWaterMark::ShowTextStyle(const TWmRec& rec) {
    {
        // The text controls are filled with their handlers blocked, so showing the layer does not
        // write back into it.
        const QSignalBlocker back(cmbBackColor_), color(cmbFontColor_), size(cmbSize_), font(cmbFont_),
            bold(chkBold_), italic(chkItalic_), underline(chkUnderline_), strike(chkStrikeOut_);
        const TFontSpec& spec = rec.Font;
        ShowColor(*cmbBackColor_, rec.BackColor);
        ShowColor(*cmbFontColor_, spec.Color);
        ShowText(*cmbSize_, QString::number(spec.Size));
        ShowText(*cmbFont_, QString::fromStdString(spec.Name));
        chkBold_->setChecked(spec.Bold);
        chkItalic_->setChecked(spec.Italic);
        chkUnderline_->setChecked(spec.Underline);
        chkStrikeOut_->setChecked(spec.StrikeOut);
    }
    // Choosing the option here runs its handler when it changes, as the person's choice would.
    QRadioButton* option = rec.BackOpaque ? rbBackColor_ : rbTransparent_;
    // The option is set only when it differs, so its handler runs only on a real change. It then
    // writes the layer's own BackOpaque back and repaints the text.
    if (!option->isChecked())
        option->setChecked(true);
    // The back colour list follows the option chosen.
    cmbBackColor_->setEnabled(rbBackColor_->isChecked());
}

// The position bars follow the selected layer while the mouse moves it.
void TfrmWaterMark::ShowLayerPosition() {
    // Acts only while the view's selection is the model's selected layer. The bars are blocked so
    // that PositionBarChanged does not move the layer back, and the fields are written directly.
    TLayerItem* item = SelectedItem();
    if (!item || imgView_->Selected() != item)
        return;
    const QRectF location = item->Location();
    {
        const QSignalBlocker horizontal(trcHorz_), vertical(trcVert_);
        trcHorz_->SetPositionL(Rounded(location.left()));
        trcVert_->SetPositionL(Rounded(location.top()));
    }
    edtHorz_->setText(QString::number(trcHorz_->PositionL()));
    edtVert_->setText(QString::number(trcVert_->PositionL()));
}

// Keeps the layer's left and top and its opacity; the size follows the text in its new font.
void TfrmWaterMark::RebuildSelectedText() {
    // Example: a layer at (50, 40) whose text now measures 180×32 becomes (50, 40, 180, 32) and is
    // painted again.
    const TWmRec* text = SelectedText();
    if (!text)
        return;
    TLayerItem& item = *SelectedItem();
    const QRectF old = item.Location();
    const QSize size = TFrameHookRenderer::TextExtent(text->Font, text->Text);
    item.SetLocation(QRectF(old.left(), old.top(), size.width(), size.height()));
    PaintTextLayer(layers_.Selected());
    imgView_->UpdateSelectionFrame();
}

void TfrmWaterMark::BackgroundOptionChosen(bool opaque) {
    // The list is enabled only if the option is opaque and the option buttons are enabled. Without
    // a selected text layer, only the enabling happens.
    cmbBackColor_->setEnabled(opaque && rbBackColor_->isEnabled());
    TWmRec* text = SelectedText();
    if (!text)
        return;
    text->BackOpaque = opaque;
    RebuildSelectedText();
}

// A font, size, colour or style chosen for the selected text layer.
void TfrmWaterMark::TextStyleChanged() {
    TWmRec* text = SelectedText();
    if (!text)
        return;
    const int oldSize = text->Font.Size;
    text->Font = FontFromControls();
    RebuildSelectedText();
    // After a size change the horizontal bar handler runs again, moving the left edge to the bar's
    // position when that edge lies within the bar's range.
    if (text->Font.Size != oldSize)
        PositionBarChanged(true);
}

// Moves the selected layer's left (or top) edge to the bar's position, keeping its size; a layer
// whose edge lies outside the bar's range stays where it is.
void TfrmWaterMark::PositionBarChanged(bool horizontal) {
    // Example: a layer whose left edge is at 50, with the bar moved to 120, shifts 70 to the
    // right. A layer whose left edge is at -10 lies outside 0..max and stays where it is.
    TTrackBar2& bar = horizontal ? *trcHorz_ : *trcVert_;
    (horizontal ? edtHorz_ : edtVert_)->setText(QString::number(bar.PositionL()));
    TLayerItem* item = SelectedItem();
    if (!item)
        return;
    const QRectF location = item->Location();
    const qreal edge = horizontal ? location.left() : location.top();
    if (edge < bar.Min() || edge > bar.Max())
        return;
    const qreal shift = bar.PositionL() - edge;
    item->SetLocation(location.translated(horizontal ? shift : 0, horizontal ? 0 : shift));
    imgView_->UpdateSelectionFrame();
}

// Both seconds are copied from the bar as they are, and the fields then show them.
void TfrmWaterMark::RangeChanged() {
    TWmRec* layer = layers_.SelectedLayer();
    if (!layer)
        return;
    layer->StartSecond = trcRange_->PositionL();
    layer->EndSecond = trcRange_->PositionU();
    edtStart_->setText(ClockText(layer->StartSecond));
    edtEnd_->setText(ClockText(layer->EndSecond));
}

// --- The in-place text editor ---------------------------------------------------------------------

void TfrmWaterMark::OpenTextEditor(int index) {
    // Only text entries get the editor. editorEntry_ ties live edits to this entry until
    // HideTextEditor resets it.
    if (index < 0 || index >= layers_.Count() || KindOf(layers_.At(index)) != TLayerKind::Text)
        return;
    const QRect entryRect = lsbox_->visualItemRect(lsbox_->item(index));
    editorEntry_ = index;
    edtText_->setGeometry(21, entryRect.top() + 2, lsbox_->width() - 25, 20);
    edtText_->setText(lsbox_->item(index)->text());
    edtText_->show();
    edtText_->setFocus();
    edtText_->selectAll();
}

void TfrmWaterMark::HideTextEditor() {
    // editorEntry_ is reset before the editor is hidden, so any textEdited that arrives later is
    // dropped.
    editorEntry_ = -1;
    if (edtText_->isVisible())
        edtText_->hide();
}

// --- Ok, Cancel and Help ----------------------------------------------------------------------------

// Stores the layers in the list's order, each where its view layer lies and as opaque as it is.
void TfrmWaterMark::OkClick() {
    // Drags and the opacity bar change only the view layers, so each layer's place and opacity are
    // copied from its view layer now. The records then replace the row's whole watermark list.
    HideTextEditor();
    if (row_) {
        for (int i = 0; i < layers_.Count(); ++i)
            SetPlace(layers_.At(i), PlaceOfItem(*items_[static_cast<size_t>(i)]));
        row_->Record().WaterMarks = layers_.ToRecords();
    }
    accept();
}

// Nothing reaches the row: edits live only in layers_, which CloseDown clears.
void TfrmWaterMark::CancelClick() {
    reject();
}

void TfrmWaterMark::HelpClick() {
    services_.OpenUrl(helpPage_);
}

// Ok, Cancel, Escape and closing the window all go through done, so the player stops and the
// layers are dropped before the dialog returns.
void TfrmWaterMark::done(int result) {
    CloseDown();
    QDialog::done(result);
}

// The player is closed, waiting for its threads, before the layers go.
void TfrmWaterMark::CloseDown() {
    preview_->Stop();
    HideTextEditor();
    RemoveEntries();
}

} // namespace tarnel
