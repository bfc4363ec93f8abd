/*
 * A settings dialog for one output profile at a time. The profile is picked from a catalogue list
 * that opens under a read-only field. Its lists are filled from the profile file's keys for that
 * code, and the selection comes from the settings file's "formatInfo<code>" section, or from the
 * profile's defaults when that section is absent. Each showing reloads everything through
 * LoadSettings, and ChooseProfile refills the lists without typed values. Typed numbers are
 * checked when a box is left and again by OkClick, which writes indexes and texts back before
 * calling confirmed_ and accepting.
 */
#include "SettingsDialog.h"

#include "TarnelApplication.h"
#include "core/Catalogue.h"
#include "core/IniFile.h"
#include "core/MainSettings.h"
#include "core/ProfileChoices.h"
#include "core/ProfileFile.h"
#include "core/ShellServices.h"
#include "core/StreamChoices.h"
#include "skin/SkinPictures.h"
#include "widgets/CatalogueList.h"
#include "widgets/DialogBars.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// The upper bound passed to PreferredHeight each time the catalogue list opens under the format
// field.
constexpr int kCatalogueMaxHeight = 247;
// Applied at construction and at every showing; the minimum-size constraint can still make the
// dialog larger.
constexpr QSize kDesignedSize(475, 420);

// The column of captions and lists inside a group box.
QVBoxLayout* GroupFields(QGroupBox* group) {
    auto* fields = new QVBoxLayout(group);
    fields->setContentsMargins(7, 8, 7, 7); // the list 10 pixels in from the group's edge
    fields->setSpacing(0);
    return fields;
}

// The entries of the dialog's lists: the focused one on the selection colour in a frame.
class TEntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the entry itself instead of through the style: a selected or focused entry gets a
    // filled, framed look, and any other a white background. The text is elided on the right to
    // fit 3 pixels in from the left and 2 from the right.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect rect = option.rect;
        // Selected and focused both count, so the entry under the keyboard also looks chosen.
        if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
            painter->fillRect(rect, QColor(185, 204, 236));
            painter->setPen(QColor(122, 160, 218));
            // Shrinking by one pixel keeps the frame's right and bottom lines inside rect.
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
        } else {
            painter->fillRect(rect, Qt::white);
        }
        painter->setPen(option.state & QStyle::State_Enabled ? Qt::black : Qt::gray);
        const QRect textRect = rect.adjusted(3, 0, -2, 0);
        const QString text =
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Pairs with save(), so that the pen set here does not carry over to the next entry
        // painted.
        painter->restore();
    }
};

// The value of a list as written: the entry chosen, or -1 when none is (a typed value).
int SelectedEntry(const QComboBox& list) {
    const int index = list.currentIndex();
    if (index < 0)
        return -1;
    // An editable box keeps its index after the user types. Text that differs from the entry at
    // that index is a typed value and is written as -1. For example, with entry 2 being "800" and
    // the user typing "750", the index is still 2 but the texts differ, so the result is -1.
    if (list.isEditable() && list.currentText() != list.itemText(index))
        return -1;
    return index;
}

// True when TryStrToInt accepts the text; the parsed number is thrown away.
bool IsIntegerText(const QString& text) {
    int32_t ignored = 0;
    return TryStrToInt(text.toStdString(), ignored);
}

bool IsNumberText(const QString& text) {
    double ignored = 0;
    return TryStrToFloat(text.toStdString(), ignored);
}

// Digits, with one point where `fraction`, or the "as source" entry.
bool IsNumericalText(const QString& text, bool fraction) {
    // "as source" is accepted in any case, e.g. "As Source".
    if (text.compare("as source", Qt::CaseInsensitive) == 0)
        return true;
    // Static, so each pattern is compiled once. anchoredPattern makes the whole text match, so
    // "12a" fails. With a fraction allowed, "29.97" and "25." pass, but ".5" does not.
    static const QRegularExpression whole(QRegularExpression::anchoredPattern("[0-9]+"));
    static const QRegularExpression withFraction(QRegularExpression::anchoredPattern("[0-9]+(\\.[0-9]*)?"));
    return (fraction ? withFraction : whole).match(text).hasMatch();
}

// Rounds toward zero to an even number and turns zero into 2. For example, 641 gives 640, 1 gives
// 0 and then 2, and -3 gives -2, since -3 % 2 is -1.
int EvenOrTwo(int value) {
    const int even = value - value % 2;
    return even == 0 ? 2 : even;
}

// "Normalise loudness": off, or the two usual targets.
struct TLoudnessChoice {
    const char* Caption;
    double Lufs; // 0: off
};
// Listed in the same order as the entries of loudness_. SelectLoudness and OkClick map between an
// index and its Lufs through this table.
constexpr TLoudnessChoice kLoudnessChoices[] = {
    {"Off", 0}, {"\u221223 LUFS (broadcast)", -23}, {"\u221216 LUFS (streaming)", -16}};

} // namespace

// The lists start empty apart from the fixed choices and are filled when the dialog is shown.
// BuildFormatRow runs after every list exists, because it sets the tab order over them. The
// connects come after it because they use btnArrow_ and edtFormat_.
TfrmSettings::TfrmSettings(TMainSettings& settings, std::string profileFile, TShellServices& services,
                           std::function<void()> confirmed, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , profileFile_(std::move(profileFile))
    , services_(services)
    , confirmed_(std::move(confirmed)) {
    setObjectName("frmSettings");
    setWindowTitle("Settings");

    auto* video = new QGroupBox("Video Options", this);
    auto* videoFields = GroupFields(video);
    videoSize_ = AddList(*videoFields, "Frame Size:", "cmbVideoSize", true);
    videoBitRate_ = AddList(*videoFields, "BitRate (Kbps):", "cmbVideoBitRate", true);
    videoEncoder_ = AddList(*videoFields, "Encoder:", "cmbVideoEncoder", false);
    frameRate_ = AddList(*videoFields, "FrameRate (Fps):", "cmbFrameRate", true);
    zoom_ = AddList(*videoFields, "Zoom:", "cmbZoom", false);
    // This entry order is the one paraZoom is mapped to: full, lbox, pan.
    zoom_->addItems({"Full screen", "Letterbox", "Pan and Scan"});
    deinterlace_ = AddList(*videoFields, "Deinterlace:", "cmbDeinterlace", false);
    deinterlace_->addItems({"Auto", "Off", "Always"});
    cropBars_ = AddList(*videoFields, "Crop black bars:", "cmbCropBars", false);
    cropBars_->addItems({"Auto", "Off"});
    deinterlace_->setToolTip("Auto: deinterlace what a look at the pictures finds interlaced, and return "
                             "telecined film to 23.976 pictures a second");
    cropBars_->setToolTip("Auto: cut the black bars found in pictures spread over the file, where the "
                          "output keeps the picture's size (Frame Size \"as source\")");
    videoFields->addStretch(1);

    auto* audio = new QGroupBox("Audio Options", this);
    auto* audioFields = GroupFields(audio);
    sampleRate_ = AddList(*audioFields, "SampleRate (Hz):", "cmbSampleRate", true);
    audioBitRate_ = AddList(*audioFields, "BitRate (Kbps):", "cmbAudioBitRate", true);
    audioEncoder_ = AddList(*audioFields, "Encoder:", "cmbAudioEncoder", false);
    channel_ = AddList(*audioFields, "Channel:", "cmbChannel", false);
    volume_ = AddList(*audioFields, "Volume:", "cmbVolume", false);
    audioTracks_ = AddList(*audioFields, "Audio tracks:", "cmbAudioTracks", false);
    // Index 1 means "All" to SelectAudioTracks and OkClick; any other index means First.
    audioTracks_->addItems({"First", "All"});
    loudness_ = AddList(*audioFields, "Normalise loudness:", "cmbLoudness", false);
    for (const TLoudnessChoice& choice : kLoudnessChoices)
        loudness_->addItem(choice.Caption);
    loudness_->setToolTip(
        "The loudness of the whole file, measured first: \u221223 LUFS as broadcast asks, "
        "\u221216 LUFS for streaming and podcasts; true peaks stay at \u22121 dBTP at most");
    audioFields->addStretch(1);

    auto* groups = new QHBoxLayout;
    groups->setSpacing(11);
    groups->addWidget(video, 1);
    groups->addWidget(audio, 1);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 14, 12, 16);
    page->setSpacing(0);
    page->addLayout(BuildFormatRow());
    page->addSpacing(12);
    page->addLayout(groups, 1);
    page->addSpacing(26);
    page->addLayout(BuildButtonRow());
    // Its designed size; a larger font or scale makes it grow instead of clipping a caption.
    page->setSizeConstraint(QLayout::SetMinimumSize);
    // The layout is built before this call, so the minimum-size constraint is already in force.
    resize(kDesignedSize);

    // Not in any layout: OpenCatalogue places it over the page under the field, and LoadSettings
    // hides it on every showing.
    lstFormat_ = new TCatalogueList(this);
    connect(lstFormat_, &TCatalogueList::ProfileChosen, this, &TfrmSettings::ChooseProfile);
    // Dismissing the list hands the focus back to the field, so the keyboard can reopen it.
    connect(lstFormat_, &TCatalogueList::Dismissed, this, [this] {
        lstFormat_->hide();
        edtFormat_->setFocus(Qt::OtherFocusReason);
    });
    connect(btnArrow_, &QToolButton::clicked, this, [this] {
        if (lstFormat_->isVisible())
            lstFormat_->hide();
        else
            OpenCatalogue();
    });
    // Switching to another application closes the list, because presses outside the application
    // never reach the app-wide event filter.
    connect(qApp, &QApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            lstFormat_->hide();
    });
}

// The output format field with its arrow, which open the dialog's catalogue list under the field.
QHBoxLayout* TfrmSettings::BuildFormatRow() {
    auto* formatLabel = new QLabel("Output Format:", this);
    formatLabel->setMinimumWidth(96);
    edtFormat_ = new QLineEdit(this);
    edtFormat_->setObjectName("edtFormat");
    edtFormat_->setReadOnly(true);
    edtFormat_->setMinimumHeight(24);
    edtFormat_->setTextMargins(4, 2, 0, 0);
    edtFormat_->setCursor(Qt::ArrowCursor);
    edtFormat_->setStyleSheet("background-color: rgb(246,247,248);");
    // The filter turns presses and opening keys on the read-only field into opening or closing the
    // catalogue.
    edtFormat_->installEventFilter(this);
    btnArrow_ = new QToolButton(this);
    btnArrow_->setObjectName("btnFormatArrow");
    btnArrow_->setIcon(skin::ButtonPicture(skin::TButtonPicture::DropArrow, 16));
    btnArrow_->setMinimumSize(24, 24);
    // NoFocus keeps the arrow out of the Tab chain and leaves the focus where it was when the
    // arrow is clicked.
    btnArrow_->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(formatLabel);
    row->addSpacing(4);
    row->addWidget(edtFormat_, 1);
    row->addSpacing(1);
    row->addWidget(btnArrow_);
    // The field is made after the lists, yet is first on the page: Tab goes from it down the video
    // lists, then the audio lists, then the buttons.
    QWidget* previous = edtFormat_;
    for (QWidget* list :
         {videoSize_, videoBitRate_, videoEncoder_, frameRate_, zoom_, deinterlace_, cropBars_, sampleRate_,
          audioBitRate_, audioEncoder_, channel_, volume_, audioTracks_, loudness_}) {
        setTabOrder(previous, list);
        previous = list;
    }
    return row;
}

QHBoxLayout* TfrmSettings::BuildButtonRow() {
    auto* defaults = new QPushButton("&Default", this);
    auto* ok = new QPushButton("&Ok", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("&Cancel", this);
    connect(defaults, &QPushButton::clicked, this, &TfrmSettings::DefaultClick);
    connect(ok, &QPushButton::clicked, this, &TfrmSettings::OkClick);
    // Cancel closes without writing anything; the next showing reloads from the settings.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return MakeButtonRow(defaults, ok, cancel);
}

// A caption above its list, in a group's column of fields.
QComboBox* TfrmSettings::AddList(QVBoxLayout& fields, const char* caption, const char* name, bool editable) {
    auto* list = new QComboBox;
    list->setObjectName(name);
    list->setEditable(editable);
    // NoInsert stops Enter from adding typed text as a new entry, so the entries, and the indexes
    // written for them, stay those of the profile.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setMaxVisibleItems(30); // every entry when dropped down
    list->setMinimumSize(200, 24);
    // The delegate is parented to the list, so it is deleted with the list.
    list->setItemDelegate(new TEntryDelegate(list));
    if (editable) {
        list->setCompleter(nullptr); // "500" stays 500: no entry completes what is typed
        // The filter on the line edit catches keys and focus-out for the typed-value checks.
        list->lineEdit()->installEventFilter(this);
    }
    // The 2-pixel gap goes between one list and the next caption, never above the first caption.
    if (fields.count() > 0)
        fields.addSpacing(2);
    // Made without a parent; adding it to the group's layout reparents it to the group box.
    auto* label = new QLabel(caption);
    label->setMinimumHeight(18);
    fields.addWidget(label);
    fields.addWidget(list);
    return list;
}

// The name must be one given to a list in this class, because the found pointer is dereferenced
// directly.
QComboBox& TfrmSettings::List(const char* name) {
    return *findChild<QComboBox*>(name);
}

// Every showing reloads from the settings, so changes from a cancelled session are gone the next
// time.
void TfrmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    qApp->installEventFilter(this); // a left press anywhere else hides the catalogue list
    LoadSettings();
}

void TfrmSettings::hideEvent(QHideEvent* event) {
    // Removed on hide, so the app-wide filter only runs while the dialog is shown.
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

void TfrmSettings::LoadSettings() {
    resize(kDesignedSize); // the layout keeps it from clipping a caption
    lstFormat_->hide();
    lstFormat_->Fill(settings_);
    // The defaults "1" and "iPod Video MPEG-4" apply when the settings do not yet name a format.
    code_ = settings_.File().ReadString(kSettingsSection, "FormatCode", "1");
    name_ = settings_.File().ReadString(kSettingsSection, "FormatName", "iPod Video MPEG-4");
    edtFormat_->setText(QString::fromStdString(name_));
    // Marks the current profile in the list before it is first opened.
    lstFormat_->SelectCaption(edtFormat_->text());
    TProfileFile profiles(profileFile_);
    FillLists(profiles);
    // true: a box saved with index -1 shows the value the user typed.
    SelectFromUserSection(true);
    // Runs after the lists are filled and selected, because enabling depends on their entry
    // counts.
    UpdateEnabling();
    edtFormat_->setFocus(Qt::OtherFocusReason);
}

// Every piece of a list key becomes an entry, empty ones too; a missing key disables its list, and
// so does an empty one for the encoders and the audio lists.
void TfrmSettings::FillLists(TProfileFile& profiles) {
    // A code_ that does not parse leaves code at 0.
    int32_t code = 0;
    TryStrToInt(code_, code);
    const struct {
        QComboBox* list;
        const char* key;
        bool emptyDisables;
    } lists[] = {{videoSize_, "VideoSize", false},
                 {videoBitRate_, "VideoBitRate", false},
                 {videoEncoder_, "VideoEncoder", true},
                 {frameRate_, "FrameRate", false},
                 {sampleRate_, "SampleRate", true},
                 {audioBitRate_, "AudioBitRate", true},
                 {audioEncoder_, "AudioEncoder", true},
                 {channel_, "Channel", true},
                 {volume_, "Volume", true}};
    for (const auto& [list, key, emptyDisables] : lists) {
        list->clear();
        // "null" marks a missing key, so it can be told apart from a key that is present but
        // empty.
        const std::string text = profiles.ReadString(code, key, "null");
        // For example, an empty VideoSize gives an enabled list with no entries, an empty Channel
        // gives a disabled list, and a missing key of either kind disables the list.
        const bool usable = text != "null" && !(emptyDisables && text.empty());
        if (usable)
            for (const std::string& entry : SplitProfileList(text))
                list->addItem(QString::fromStdString(entry));
        // UpdateEnabling afterwards narrows this further by group.
        list->setEnabled(usable);
    }
    severalAudioTracks_ = HoldsSeveralAudioTracks(LowerCase(profiles.Format(code)));
}

// Each list takes the entry of its index key; with `typedValues`, a negative index shows the value
// the user typed instead.
void TfrmSettings::SelectFromUserSection(bool typedValues) {
    const std::string section = "formatInfo" + code_;
    TIniFile& ini = settings_.File();
    // Until the user confirms the dialog for a profile, its conversions use the profile's own default
    // entries and a letterbox: the dialog shows those.
    if (!ini.SectionExists(section)) {
        // DefaultClick sets every list and puts zoom on Full screen; zoom is then moved to
        // Letterbox. The picture, track and loudness choices come from settings_ for this profile
        // code.
        DefaultClick();
        zoom_->setCurrentIndex(1);
        SelectAudioTracks();
        SelectLoudness();
        SelectPictureChoices();
        return;
    }
    const struct {
        QComboBox* list;
        const char* indexKey;
        const char* valueKey; // nullptr: no typed value
        const char* typedDefault;
    } lists[] = {{videoSize_, "iVideoSize", "paraVideoSize", "320x240"},
                 {videoBitRate_, "iVideoBitRate", "paraVideoBitRate", "800"},
                 {videoEncoder_, "iVideoEncoder", nullptr, nullptr},
                 {frameRate_, "iFrameRate", "paraFrameRate", "25"},
                 {sampleRate_, "iSampleRate", "paraSampleRate", "44100"},
                 {audioBitRate_, "iAudioBitRate", "paraAudioBitRate", "96"},
                 {audioEncoder_, "iAudioEncoder", nullptr, nullptr},
                 {channel_, "iChannel", nullptr, nullptr},
                 {volume_, "iVolume", nullptr, nullptr}};
    for (const auto& [list, indexKey, valueKey, typedDefault] : lists) {
        // A missing index key reads as 0, the first entry.
        const int index = ini.ReadInteger(section, indexKey, 0);
        // Only boxes with a value key can show typed text. From ChooseProfile, where typedValues
        // is false, a -1 index clears the selection instead. For example, iVideoBitRate=-1 with
        // paraVideoBitRate=750 shows 750.
        if (index < 0 && valueKey && typedValues) {
            list->setCurrentIndex(-1);
            list->setEditText(QString::fromStdString(ini.ReadString(section, valueKey, typedDefault)));
        } else {
            // An index beyond the list's entries, such as one saved against a longer list, leaves
            // nothing selected.
            list->setCurrentIndex(index < list->count() ? index : -1);
        }
    }
    SelectAudioTracks();
    SelectLoudness();
    SelectPictureChoices();
    const std::string zoom = ini.ReadString(section, "paraZoom", "full");
    // A missing paraZoom means full; any value other than full, lbox or pan leaves no zoom
    // selected.
    zoom_->setCurrentIndex(zoom == "full" ? 0 : zoom == "lbox" ? 1 : zoom == "pan" ? 2 : -1);
}

// Without an encoder list a whole group is disabled (grey); with one, each of its lists that has
// entries is enabled, and a list the profile does not offer stays disabled.
void TfrmSettings::UpdateEnabling() {
    // A group is enabled only when its encoder list has entries; its other lists also need entries
    // of their own.
    const bool video = videoEncoder_->count() > 0;
    for (QComboBox* list :
         {videoSize_, videoBitRate_, videoEncoder_, frameRate_, zoom_, deinterlace_, cropBars_})
        list->setEnabled(video && list->count() > 0);
    const bool audio = audioEncoder_->count() > 0;
    for (QComboBox* list : {sampleRate_, audioBitRate_, audioEncoder_, channel_, volume_})
        list->setEnabled(audio && list->count() > 0);
    // The track choice is only offered when the profile's format can hold several audio tracks.
    audioTracks_->setEnabled(audio && severalAudioTracks_);
    loudness_->setEnabled(audio);
}

// Starts on Off. A stored value equal to one of the table's Lufs selects that entry; any other
// value stays Off.
void TfrmSettings::SelectLoudness() {
    int32_t code = 0;
    TryStrToInt(code_, code);
    const double lufs = settings_.Loudness(code);
    loudness_->setCurrentIndex(0);
    for (size_t i = 0; i < std::size(kLoudnessChoices); ++i)
        if (kLoudnessChoices[i].Lufs == lufs)
            loudness_->setCurrentIndex(static_cast<int>(i));
}

void TfrmSettings::SelectPictureChoices() {
    int32_t code = 0;
    TryStrToInt(code_, code);
    // On these non-editable lists, a text that matches no entry leaves the current selection
    // unchanged.
    deinterlace_->setCurrentText(QString::fromStdString(settings_.Deinterlace(code)));
    cropBars_->setCurrentText(QString::fromStdString(settings_.CropBlackBars(code)));
}

void TfrmSettings::SelectAudioTracks() {
    int32_t code = 0;
    TryStrToInt(code_, code);
    // Any case of "all" selects All; everything else selects First.
    audioTracks_->setCurrentIndex(LowerCase(settings_.AudioTracks(code)) == "all" ? 1 : 0);
}

void TfrmSettings::OpenCatalogue() {
    // Shows the profile currently in the field as the chosen one.
    lstFormat_->SelectCaption(edtFormat_->text());
    const QRect field = edtFormat_->geometry();
    const int height = lstFormat_->PreferredHeight(kCatalogueMaxHeight);
    // Both widgets are children of the dialog, so the field's geometry can be used directly. The
    // list's top sits at field.bottom() - 1, covering the field's last two pixel rows, so the list
    // and field join with no gap.
    lstFormat_->setGeometry(field.left(), field.bottom() - 1, field.width(), height);
    lstFormat_->show();
    // Raised above the group boxes, which were added to the dialog before it.
    lstFormat_->raise();
    lstFormat_->setFocus();
}

// Nothing is written until Ok. Typed values do not carry across a profile change, because
// SelectFromUserSection(false) uses only the saved indexes.
void TfrmSettings::ChooseProfile(const QString& caption, int code) {
    name_ = caption.toStdString();
    code_ = std::to_string(code);
    edtFormat_->setText(caption);
    lstFormat_->hide();
    edtFormat_->setFocus(Qt::OtherFocusReason);
    TProfileFile profiles(profileFile_);
    FillLists(profiles);
    SelectFromUserSection(false);
    UpdateEnabling();
}

void TfrmSettings::DefaultClick() {
    TProfileFile profiles(profileFile_);
    int32_t code = 0;
    TryStrToInt(code_, code);
    // The profile's own "i…" keys give the default indexes; a missing or unparsable key gives 0.
    const std::pair<QComboBox*, const char*> lists[] = {{videoSize_, "iVideoSize"},
                                                        {frameRate_, "iFrameRate"},
                                                        {videoBitRate_, "iVideoBitRate"},
                                                        {videoEncoder_, "iVideoEncoder"},
                                                        {audioBitRate_, "iAudioBitRate"},
                                                        {channel_, "iChannel"},
                                                        {volume_, "iVolume"},
                                                        {sampleRate_, "iSampleRate"},
                                                        {audioEncoder_, "iAudioEncoder"}};
    for (const auto& [list, key] : lists) {
        int32_t index = 0;
        TryStrToInt(profiles.ReadString(code, key, "0"), index);
        list->setCurrentIndex(index < list->count() ? index : -1);
    }
    // Resets the fixed lists to their first entries: Full screen, Auto, Auto, First and Off.
    zoom_->setCurrentIndex(0);
    deinterlace_->setCurrentIndex(0);
    cropBars_->setCurrentIndex(0);
    audioTracks_->setCurrentIndex(0);
    loudness_->setCurrentIndex(0);
}

void TfrmSettings::OkClick() {
    // Nothing is written when a typed value is refused; CheckTypedValues has already shown the
    // message and moved the focus.
    if (!CheckTypedValues())
        return;
    const std::string section = "formatInfo" + code_;
    TIniFile& ini = settings_.File();
    ini.WriteString(section, "Description", name_);
    const std::pair<const char*, QComboBox*> indexes[] = {
        {"iVideoSize", videoSize_},       {"iVideoBitRate", videoBitRate_},
        {"iVideoEncoder", videoEncoder_}, {"iFrameRate", frameRate_},
        {"iSampleRate", sampleRate_},     {"iAudioBitRate", audioBitRate_},
        {"iChannel", channel_},           {"iVolume", volume_},
        {"iAudioEncoder", audioEncoder_}};
    for (const auto& [key, list] : indexes)
        ini.WriteInteger(section, key, SelectedEntry(*list));
    // The text is written whether typed or chosen, so SelectFromUserSection can show a -1 entry
    // again.
    ini.WriteString(section, "paraVideoSize", videoSize_->currentText().toStdString());
    ini.WriteString(section, "paraVideoBitRate", videoBitRate_->currentText().toStdString());
    ini.WriteString(section, "paraFrameRate", frameRate_->currentText().toStdString());
    static const char* const kZooms[] = {"full", "lbox", "pan", "center"};
    // With no zoom selected, any earlier paraZoom is kept.
    if (zoom_->currentIndex() >= 0)
        ini.WriteString(section, "paraZoom", kZooms[zoom_->currentIndex()]);

    const std::string videoEntry = videoEncoder_->currentText().toStdString();
    // When VideoEncoderValue gives an empty string, nothing is written and any earlier value
    // stays.
    const std::string videoEncoder = VideoEncoderValue(videoEntry);
    if (!videoEncoder.empty())
        ini.WriteString(section, "paraVideoEncoder", videoEncoder);
    // Only for an "h264" entry, in any case, are extra settings copied from the profile into this
    // section.
    if (LowerCase(videoEntry) == "h264") {
        TProfileFile profiles(profileFile_);
        int32_t code = 0;
        TryStrToInt(code_, code);
        CopyH264Extras(profiles, code, ini, section);
    }
    ini.WriteString(section, "paraSampleRate", sampleRate_->currentText().toStdString());
    ini.WriteString(section, "paraAudioBitRate", audioBitRate_->currentText().toStdString());
    const std::string channel = ChannelValue(channel_->currentText().toStdString());
    if (!channel.empty())
        ini.WriteString(section, "paraChannel", channel);
    if (volume_->currentIndex() >= 0) {
        const std::string volume = VolumeValue(volume_->currentText().toStdString());
        if (!volume.empty())
            ini.WriteString(section, "paraVolume", volume);
    }
    const std::string audioEntry = audioEncoder_->currentText().toStdString();
    const std::string audioEncoder = AudioEncoderValue(audioEntry);
    if (!audioEncoder.empty()) {
        ini.WriteString(section, "paraAudioEncoder", audioEncoder);
        // For GSM, the sample rate and channel written just above are overwritten with 8000 and 1.
        if (LowerCase(audioEntry) == "gsm") {
            ini.WriteString(section, "paraSampleRate", "8000");
            ini.WriteString(section, "paraChannel", "1");
        }
    }
    ini.WriteString(section, "paraAudioTracks", audioTracks_->currentIndex() == 1 ? "All" : "First");
    int32_t code = 0;
    TryStrToInt(code_, code);
    // An index of -1 is read as entry 0, Off.
    settings_.SetLoudness(code, kLoudnessChoices[std::max(0, loudness_->currentIndex())].Lufs);
    settings_.SetDeinterlace(code, deinterlace_->currentText().toStdString());
    settings_.SetCropBlackBars(code, cropBars_->currentText().toStdString());
    lstFormat_->SaveGroupStates(settings_);
    // Naming the profile here makes it the one LoadSettings reads next time.
    ini.WriteString(kSettingsSection, "FormatName", name_);
    ini.WriteString(kSettingsSection, "FormatCode", code_);
    // Runs before accept(), while the dialog is still open and the settings are already written.
    if (confirmed_)
        confirmed_();
    accept();
}

// --- Typing and leaving the editable boxes ----------------------------------------------------------

void TfrmSettings::Message(const std::string& text) {
    services_.ShowMessage(text, ApplicationTitle().toStdString(), TMessageIcon::None);
}

// After a refusal the box goes back to its second entry; with fewer than two entries the refused
// text stays.
void TfrmSettings::SelectSecondEntry(QComboBox* list) {
    if (list->count() > 1)
        list->setCurrentIndex(1);
}

// The frame size takes digits and one "x"; the number boxes take any key and are checked when
// left, so that a wrong key gives one message and not one per key.
bool TfrmSettings::RefuseKey(QObject* watched, int key, const QString& text) {
    // Only the frame-size box limits keys. Backspace, keys with no text, and keys whose text is
    // not printable always pass.
    if (watched != videoSize_->lineEdit() || key == Qt::Key_Backspace || text.isEmpty() ||
        !text.at(0).isPrint())
        return false;
    const QChar c = text.at(0);
    // An "x" is accepted only while the text has none, so "640x480" cannot gain a second one. A
    // refused key beeps, and eventFilter swallows it.
    const bool allowed = c.isDigit() || (c == 'x' && !videoSize_->currentText().contains('x'));
    if (!allowed)
        QApplication::beep();
    return !allowed;
}

// The editable box whose text field `watched` is; nullptr for any other object.
QComboBox* TfrmSettings::TypedBox(QObject* watched) const {
    for (QComboBox* list : {videoSize_, videoBitRate_, frameRate_, sampleRate_, audioBitRate_})
        if (list && watched == list->lineEdit()) // the boxes not made yet are null
            return list;
    return nullptr;
}

// Which box a message is about: "Video Options, BitRate (Kbps):".
std::string TfrmSettings::TypedBoxName(QComboBox* list) const {
    const bool video = list == videoSize_ || list == videoBitRate_ || list == frameRate_;
    const char* caption = list == videoSize_                               ? "Frame Size:"
                          : list == frameRate_                             ? "FrameRate (Fps):"
                          : list == sampleRate_                            ? "SampleRate (Hz):"
                          : list == videoBitRate_ || list == audioBitRate_ ? "BitRate (Kbps):"
                                                                           : "";
    // For example, audioBitRate_ gives "Audio Options, BitRate (Kbps):".
    return std::string(video ? "Video Options, " : "Audio Options, ") + caption;
}

// A number box takes digits (and a point where fractions make sense) before its own check; the
// first refusal gives the only message and puts a usable entry back.
bool TfrmSettings::CheckTyped(QComboBox* list) {
    if (list == videoSize_)
        return CheckFrameSize();
    // Fractions are allowed only for frame rate and audio bit rate, e.g. "29.97".
    const bool fraction = list == frameRate_ || list == audioBitRate_;
    if (!IsNumericalText(list->currentText(), fraction)) {
        Message("Please enter numerical.\n\n" + TypedBoxName(list) + " \"" +
                list->currentText().toStdString() + "\"");
        SelectSecondEntry(list);
        return false;
    }
    if (list == videoBitRate_)
        return CheckVideoBitRate();
    if (list == audioBitRate_)
        return CheckAudioBitRate();
    if (list == sampleRate_)
        return CheckSampleRate();
    return true;
}

// Before "&Ok" writes: the first enabled box whose text is refused takes the focus.
bool TfrmSettings::CheckTypedValues() {
    // Checked in page order and stopped at the first refusal, so only one message is shown.
    for (QComboBox* list : {videoSize_, videoBitRate_, frameRate_, sampleRate_, audioBitRate_}) {
        if (list->isEnabled() && !CheckTyped(list)) {
            list->setFocus();
            return false;
        }
    }
    return true;
}

// Leaving a box checks it, unless the focus goes to the dialog's buttons ("&Ok" checks anyway,
// "&Cancel" and "&Default" drop the text), to the box's own list, or away with the window (a
// message box taking it included).
void TfrmSettings::LeaveTyped(QComboBox* list, Qt::FocusReason reason) {
    // The widget that already holds the focus tells where the focus went.
    const auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // checking_ stops re-entry: CheckTyped's message box takes the focus, which sends another
    // FocusOut for the same box.
    if (checking_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
        (button && button->window() == this))
        return;
    checking_ = true;
    CheckTyped(list);
    checking_ = false;
}

bool TfrmSettings::CheckFrameSize() {
    const QString text = videoSize_->currentText();
    // Any text containing "as source", in any case, passes.
    if (text.toLower().contains("as source"))
        return true;
    // The text is split at the last "x": "640x480" gives 640 and 480. No "x", or a side
    // TryStrToInt refuses, makes the value invalid.
    const int x = text.lastIndexOf('x');
    const QString width = x < 0 ? QString() : text.left(x);
    const QString height = x < 0 ? QString() : text.mid(x + 1);
    if (x < 0 || !IsIntegerText(width) || !IsIntegerText(height)) {
        Message("Frame Size is not a valid value!");
        SelectSecondEntry(videoSize_);
        return false;
    }
    const int w = width.toInt();
    const int h = height.toInt();
    if (w % 2 == 0 && h % 2 == 0 && w != 0 && h != 0)
        return true;
    // For example, 641x0 becomes 640x2. The corrected text is put in the box, but false still
    // stops Ok, so the user sees the correction before confirming.
    const QString corrected = QString::number(EvenOrTwo(w)) + "x" + QString::number(EvenOrTwo(h));
    services_.ShowMessage("Frame Size must be a multiple of 2.\nThe correct value:" + corrected.toStdString(),
                          "Input Error!", TMessageIcon::None);
    videoSize_->setEditText(corrected);
    return false;
}

bool TfrmSettings::CheckVideoBitRate() {
    const QString text = videoBitRate_->currentText();
    // Here "as source" must match exactly, in lower case.
    if (IsIntegerText(text) || text == "as source")
        return true;
    Message("Video BitRate is not a valid value!");
    SelectSecondEntry(videoBitRate_);
    return false;
}

bool TfrmSettings::CheckAudioBitRate() {
    const QString text = audioBitRate_->currentText();
    // Accepts whole numbers, anything TryStrToFloat accepts, or exactly "as source".
    if (IsIntegerText(text) || IsNumberText(text) || text == "as source")
        return true;
    Message("Audio BitRate is not a valid value!");
    SelectSecondEntry(audioBitRate_);
    return false;
}

bool TfrmSettings::CheckSampleRate() {
    const QString text = sampleRate_->currentText();
    if (IsIntegerText(text) || text == "as source")
        return true;
    Message("Audio SampleRate is not a valid value!");
    SelectSecondEntry(sampleRate_);
    return false;
}

// Installed on edtFormat_, on each editable box's line edit, and, while the dialog is shown, on
// the whole application. It therefore sees events for many objects, and each branch first checks
// which object the event is for.
bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtFormat_ && event->type() == QEvent::MouseButtonPress) {
        if (lstFormat_->isVisible())
            lstFormat_->hide();
        else
            OpenCatalogue();
        // Swallowed, so the read-only field does not also handle the press.
        return true;
    }
    if (watched == edtFormat_ && event->type() == QEvent::KeyPress &&
        TCatalogueList::OpensOnKey(*static_cast<QKeyEvent*>(event))) {
        OpenCatalogue();
        return true;
    }
    // A left press outside the list, the field and the arrow closes the list. The event itself
    // goes on to its target.
    if (event->type() == QEvent::MouseButtonPress && lstFormat_->isVisible() && watched->isWidgetType() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        bool own = false;
        // Walks up the parents, so a press on any child of the list, the field or the arrow counts
        // as their own.
        for (QObject* o = watched; o && !own; o = o->parent())
            own = o == lstFormat_ || o == edtFormat_ || o == btnArrow_;
        if (!own)
            lstFormat_->hide();
    }
    QComboBox* typed = TypedBox(watched);
    if (typed && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return in a typed box confirms the whole dialog, which checks every box first.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OkClick(); // as in the dialog's other fields
            return true;
        }
        if (RefuseKey(watched, key->key(), key->text()))
            return true;
    }
    // FocusOut is not swallowed, so the line edit still receives it.
    if (typed && event->type() == QEvent::FocusOut)
        LeaveTyped(typed, static_cast<QFocusEvent*>(event)->reason());
    return QDialog::eventFilter(watched, event);
}

} // namespace tarnel
