/*
 * A drop-down of output profiles that paints its rows itself from entries_, the catalogue's group
 * headers and profiles. RebuildItems mirrors entries_ into one list item per entry, so a widget
 * row and an entries_ index are the same number. Fill loads the entries, ToggleGroupAt expands or
 * collapses a header and rebuilds, and SelectCaption finds a caption and expands its group when
 * needed. The mouse and the keys choose a profile (ProfileChosen), toggle a group or give up
 * (Dismissed), and hovering selects the row under the pointer.
 */
#include "CatalogueList.h"

#include "core/MainSettings.h"
#include "skin/SkinPictures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace tarnel {

namespace {

// Colours of a plain row, of a selected row's fill and frame, and of an unselected profile's text.
const QColor kBackground(246, 247, 248);
const QColor kFocusFill(185, 204, 236);
const QColor kFocusFrame(122, 160, 218);
const QColor kProfileText(0, 0, 128);

// Draws each row from the list's entries_ by row number, not from the item's text.
class TCatalogueDelegate final : public QStyledItemDelegate {
public:
    explicit TCatalogueDelegate(TCatalogueList& list)
        : QStyledItemDelegate(&list)
        , list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Every row is kEntryHeight tall; the width is left to the view.
        return {0, TCatalogueList::kEntryHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto row = static_cast<size_t>(index.row());
        if (row >= list_.Entries().size())
            return;
        const TItemInfo& entry = list_.Entries()[row];
        QRect rect = option.rect;
        painter->save();
        if (option.state & QStyle::State_Selected) {
            // The frame sits one pixel inside the row and the fill one pixel inside the frame.
            painter->fillRect(rect.adjusted(2, 2, -2, -2), kFocusFill);
            painter->setPen(kFocusFrame);
            painter->drawRect(rect.adjusted(1, 1, -2, -2));
        } else {
            painter->fillRect(rect, kBackground);
        }
        // A 3-pixel margin on the left for all that follows.
        rect.setLeft(rect.left() + 3);
        QFont font = option.font;
        const QString caption = QString::fromStdString(entry.Caption());
        if (entry.IsGroup) {
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(Qt::black);
            const QPixmap glyph = skin::ExpandGlyph(!entry.Collapsed);
            // Header layout in a 20-pixel row: the 16-pixel glyph at top (20 − 16) / 2 = 2 and x +
            // 1, the icon at x + 20, and the bold caption from x + 45.
            painter->drawPixmap(rect.left() + 1, rect.top() + (rect.height() - 16) / 2, glyph);
            const QPixmap icon = skin::GroupIcon(entry.Code);
            painter->drawPixmap(rect.left() + 20, rect.top() + (rect.height() - 20) / 2, icon);
            painter->drawText(QRect(rect.left() + 45, rect.top() + 2, rect.width() - 45, rect.height() - 2),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        } else {
            painter->setFont(font);
            painter->setPen(option.state & QStyle::State_Selected ? Qt::black : kProfileText);
            // Profiles are indented 25 pixels, and their text is black only when selected.
            painter->drawText(QRect(rect.left() + 25, rect.top() + 2, rect.width() - 25, rect.height() - 2),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        }
        painter->restore();
    }

private:
    const TCatalogueList& list_;
};

} // namespace

TCatalogueList::TCatalogueList(QWidget* parent)
    : QListWidget(parent) {
    // The list is the delegate's parent, so the delegate lives no longer than the list it reads.
    setItemDelegate(new TCatalogueDelegate(*this));
    // Mouse tracking lets mouseMoveEvent see the pointer with no button held, which the hot
    // tracking needs; the object name selects the lstFormat rule of the style sheet.
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    setObjectName("lstFormat");
    hide();
}

void TCatalogueList::Fill(TMainSettings& settings) {
    entries_ = FillCatalogue(settings);
    RebuildItems();
}

void TCatalogueList::RebuildItems() {
    // clear() drops the current row; callers that need a row set it again.
    clear();
    for (const TItemInfo& entry : entries_)
        addItem(QString::fromStdString(entry.Caption()));
}

void TCatalogueList::SelectCaption(const QString& caption) {
    int row = FindCatalogueEntry(entries_, caption.toStdString());
    // When the caption is not among the entries shown, the trimmed caption is looked for in the
    // collapsed groups; when that fails too, nothing is selected.
    if (row < 0)
        row = ExpandGroupHolding(caption.trimmed().toStdString());
    setCurrentRow(row);
    if (row < 0)
        clearSelection();
}

// The row of `caption` after its collapsed group has been expanded; -1 when no group holds it.
int TCatalogueList::ExpandGroupHolding(const std::string& caption) {
    // Only collapsed headers are checked, and the first whose profiles hold the caption is
    // expanded. The row is then looked up again, because the expansion inserted rows.
    for (size_t row = 0; row < entries_.size(); ++row) {
        const TItemInfo& header = entries_[row];
        if (!header.IsGroup || !header.Collapsed)
            continue;
        const std::vector<TItemInfo> profiles = GroupProfiles(header.Code);
        if (std::none_of(profiles.begin(), profiles.end(),
                         [&caption](const TItemInfo& profile) { return profile.Caption() == caption; }))
            continue;
        ToggleGroupAt(static_cast<int>(row));
        return FindCatalogueEntry(entries_, caption);
    }
    return -1;
}

void TCatalogueList::SaveGroupStates(TMainSettings& settings) const {
    tarnel::SaveGroupStates(entries_, settings);
}

void TCatalogueList::ToggleGroupAt(int row) {
    // A negative row, or one ToggleGroup refuses, changes nothing and emits nothing.
    if (row < 0 || !ToggleGroup(entries_, static_cast<size_t>(row)))
        return;
    RebuildItems();
    // Sets the current row again on the toggled header, which the rebuild cleared.
    setCurrentRow(row);
    emit GroupToggled();
}

int TCatalogueList::PreferredHeight(int limit) const {
    // One spare row on top: 5 entries give 20 × 5 + 20 = 120, or 100 with a limit of 100.
    const int height = kEntryHeight * static_cast<int>(entries_.size()) + kEntryHeight;
    return std::min(height, limit);
}

bool TCatalogueList::OpensOnKey(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Down:
        return key.modifiers() & Qt::AltModifier;
    case Qt::Key_F4:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift is allowed here, but Alt or Ctrl is not: Ctrl+Space returns false.
        return !(key.modifiers() & (Qt::AltModifier | Qt::ControlModifier));
    default:
        return false;
    }
}

// The arrows, Page Up/Down, Home/End and typed letters move through the entries as in any list;
// Return or Space chooses a profile or opens and closes a group, Right and Left open and close it.
void TCatalogueList::keyPressEvent(QKeyEvent* event) {
    const int row = currentRow();
    const TItemInfo* entry = row >= 0 && static_cast<size_t>(row) < entries_.size()
                                 ? &entries_[static_cast<size_t>(row)]
                                 : nullptr;
    switch (event->key()) {
    case Qt::Key_Escape:
        emit Dismissed();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Choosing a profile only emits; closing the list is left to the host.
        if (entry && entry->IsProfile)
            emit ProfileChosen(QString::fromStdString(entry->Caption()), entry->Code);
        else if (entry && entry->IsGroup)
            ToggleGroupAt(row);
        return;
    case Qt::Key_Right:
        if (entry && entry->IsGroup && entry->Collapsed)
            ToggleGroupAt(row);
        return;
    case Qt::Key_Left:
        if (entry && entry->IsGroup && !entry->Collapsed) {
            ToggleGroupAt(row);
        } else if (entry && entry->IsProfile) {
            // Left on a profile moves to the nearest header above it.
            for (int up = row - 1; up >= 0; --up)
                if (entries_[static_cast<size_t>(up)].IsGroup) {
                    setCurrentRow(up);
                    break;
                }
        }
        return;
    default:
        // Other keys reach the base class, which moves through the rows and finds typed letters.
        QListWidget::keyPressEvent(event);
    }
}

void TCatalogueList::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    // Losing focus to a click elsewhere emits nothing; only Tab or Shift+Tab while the list is
    // shown dismisses it.
    if (isVisible() && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        emit Dismissed();
}

void TCatalogueList::mousePressEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    // The base class never sees the press: the current row changes only here.
    if (row < 0 || static_cast<size_t>(row) >= entries_.size())
        return;
    const TItemInfo entry = entries_[static_cast<size_t>(row)];
    if (entry.IsGroup) {
        // The left 20 pixels hold the expand glyph; a press there toggles the header, and a press
        // elsewhere on it only selects it.
        if (event->position().x() < 20)
            ToggleGroupAt(row);
        else
            setCurrentRow(row);
        return;
    }
    if (entry.IsProfile)
        emit ProfileChosen(QString::fromStdString(entry.Caption()), entry.Code);
}

void TCatalogueList::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0 && static_cast<size_t>(row) < entries_.size() && entries_[static_cast<size_t>(row)].IsGroup)
        ToggleGroupAt(row);
}

// Hot tracking: the entry under the mouse is the selected one.
void TCatalogueList::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    // Over no row the selection stays where it was.
    if (row >= 0 && row != currentRow())
        setCurrentRow(row);
}

} // namespace tarnel
