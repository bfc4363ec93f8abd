/*
 * Shows one row per source file in a QTreeWidget whose rows are painted by drawRow itself. Each
 * TFileRow owns its record and a tick flag; a click in the check box area or Space flips the flags
 * and emits TicksChanged. The view starts in list view, with one column and a hidden header, and
 * paints a background picture while it is empty. ShowReportView switches to five columns whose
 * widths FitColumns recomputes on each resize. Drag and drop accepts only local file URLs and
 * hands them on through FilesDropped.
 */
#include "FileListView.h"

#include "skin/SkinPictures.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>

namespace tarnel {

namespace {

// Given to each row as its size hint; with uniform row heights, every row is this tall.
constexpr int kRowHeight = 20;
const QColor kOddRow(226, 230, 246);
const QColor kSelectedFocused(185, 204, 236);
const QColor kSelected(229, 236, 248);
const QColor kFrameFocused(122, 160, 218);
const QColor kFrame(152, 181, 226);

struct TColumnInfo {
    const char* Title;
    int Width;
};
// The order matches the Column enum, since FitColumns and ShowReportView index these by position.
// The widths add up to 475.
constexpr TColumnInfo kColumns[] = {
    {"Source", 140}, {"Length", 65}, {"Trimmed Length", 90}, {"Destination File", 120}, {"Progress", 60}};

// The check box spans x = left + 2 … left + 14 of the first column.
bool InCheckBox(int x, int columnLeft) {
    // x is in viewport coordinates, and columnLeft is the first section's viewport position, so
    // the hit area moves when the header scrolls.
    return x >= columnLeft + 2 && x <= columnLeft + 14;
}

void DrawCheckBox(QPainter& painter, const QRect& cell, bool checked) {
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    // The box is 12 px wide and the cell's height less 2 px at top and bottom. The tick uses the
    // same 2 px black pen.
    painter.drawRect(
        QRect(QPoint(cell.left() + 2, cell.top() + 2), QPoint(cell.left() + 14, cell.bottom() - 2)));
    if (checked) {
        const QPoint tick[] = {{cell.left() + 4, cell.top() + 6},
                               {cell.left() + 6, cell.top() + 11},
                               {cell.left() + 11, cell.top() + 5}};
        painter.drawPolyline(tick, 3);
    }
}

} // namespace

TFileRow::TFileRow(std::unique_ptr<TlvFilesRecord> record)
    : record_(std::move(record)) {
    // Only the height is set; a width of 0 leaves widths to the columns.
    setSizeHint(0, QSize(0, kRowHeight));
}

TFileListView::TFileListView(QWidget* parent)
    : QTreeWidget(parent) {
    setObjectName("lvFiles");
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    // The position is mapped from the viewport to the screen, so a receiver can pop a menu there
    // directly.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { emit ContextMenuRequested(viewport()->mapToGlobal(pos)); });
    // Starts in list view, as an empty list should.
    ShowListView();
}

TFileRow* TFileListView::Row(int index) const {
    // Every item added is a TFileRow at top level. An index out of range gives a null item, and
    // the cast keeps it null.
    return static_cast<TFileRow*>(topLevelItem(index));
}

QString TFileListView::TrimmedLengthText(int64_t milliseconds) {
    // Example: 4500 gives "4.5" and 3000 gives "3". The 12 significant digits keep the millisecond
    // fraction from being rounded away.
    return QString::number(static_cast<double>(milliseconds) / 1000.0, 'g', 12);
}

int TFileListView::SelectedIndex() const {
    // The current item counts only while selected; after a Ctrl+click, focus can rest on an
    // unselected row.
    if (currentItem() && currentItem()->isSelected())
        return indexOfTopLevelItem(currentItem());
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.last());
}

std::vector<int> TFileListView::SelectedIndexes() const {
    std::vector<int> indexes;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            indexes.push_back(i);
    return indexes;
}

void TFileListView::SelectRow(int index) {
    QTreeWidgetItem* item = topLevelItem(index);
    // An index out of range changes nothing.
    if (!item)
        return;
    setCurrentItem(item);
    item->setSelected(true);
}

void TFileListView::ShowReportView() {
    setColumnCount(5);
    QStringList titles;
    for (const TColumnInfo& column : kColumns)
        titles << column.Title;
    setHeaderLabels(titles);
    // Widths are set before the header shows, so the columns appear at their fitted size.
    FitColumns();
    setHeaderHidden(false);
}

// The designed widths in a list of the designed width; a wider list gives its extra width to the
// source and destination names, which are the ones cut short.
void TFileListView::FitColumns() {
    // Example: width 620 gives extra 100, so the source column is 190 and the destination 170.
    // Width 621 gives extra 101, and each still gets 50. Any width below 520 keeps the designed
    // widths.
    const int extra = std::max(0, width() - kDesignedWidth);
    for (int i = 0; i < 5; ++i)
        setColumnWidth(i, kColumns[i].Width + (i == colSource || i == colDestination ? extra / 2 : 0));
}

void TFileListView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // In list view there is a single column to fit.
    if (InReportView())
        FitColumns();
}

void TFileListView::ShowListView() {
    // A hidden header is what InReportView reads, so this is the switch back.
    setHeaderHidden(true);
    setColumnCount(1);
}

void TFileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The model row maps straight to the top-level index because the list has no children.
    const TFileRow* row = Row(index.row());
    if (!row)
        return;
    const bool selected = row->isSelected();
    const bool focused = hasFocus();
    // The fill and the selection frame use the row inset by 1 px on the left and right.
    const QRect rowRect = option.rect.adjusted(1, 0, -1, 0);
    painter->save();
    // Even rows are white and odd rows shaded. Selection overrides both, in a lighter colour when
    // the list lacks focus.
    QColor fill = index.row() % 2 == 0 ? QColor(Qt::white) : kOddRow;
    if (selected)
        fill = focused ? kSelectedFocused : kSelected;
    painter->fillRect(rowRect, fill);

    painter->setFont(option.font);
    for (int column = 0; column < columnCount(); ++column) {
        // Each cell takes the header section's position and size, so cells follow column resizing
        // and horizontal scrolling.
        QRect cell(header()->sectionViewportPosition(column), option.rect.top(),
                   header()->sectionSize(column), option.rect.height());
        if (column == colSource) {
            DrawCheckBox(*painter, cell, row->Checked());
            // The check box ends at left + 14, so text starts 3 px after it.
            cell.setLeft(cell.left() + 17);
        }
        painter->setPen(Qt::black);
        // The source shows its file name (the whole path is its tooltip): files of one folder differ
        // by name. Names lose their middle, so their start and their extension stay.
        const Qt::TextElideMode elide =
            column == colSource || column == colDestination ? Qt::ElideMiddle : Qt::ElideRight;
        // section('/', -1) keeps the part after the last slash, so "/a/b/clip.mp4" shows as
        // "clip.mp4".
        const QString shown = column == colSource ? row->text(column).section('/', -1) : row->text(column);
        // The 2 subtracted matches the 1 px inset on each side given to drawText.
        const QString text = option.fontMetrics.elidedText(shown, elide, cell.width() - 2);
        painter->drawText(
            cell.adjusted(1, 0, -1, 0),
            static_cast<int>(row->textAlignment(column)) | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    if (selected) {
        // The frame comes after the text so that it lies on top. The −1 keeps its right and bottom
        // edges inside rowRect.
        painter->setPen(focused ? kFrameFocused : kFrame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TFileListView::paintEvent(QPaintEvent* event) {
    if (topLevelItemCount() > 0) {
        // With rows present, the base paint runs drawRow for each visible row.
        QTreeWidget::paintEvent(event);
        return;
    }
    // The empty list's hint is drawn for the list's size, again whenever the size changes.
    if (background_.size() != viewport()->size())
        background_ = skin::ListBackground(viewport()->width(), viewport()->height());
    QPainter painter(viewport());
    painter.drawImage(QPoint(0, 0), background_);
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Any row whose check box area is hit by a left press is toggled. The base handler still runs,
    // so the press also selects the row.
    if (auto* row = static_cast<TFileRow*>(itemAt(pos));
        row && event->button() == Qt::LeftButton &&
        InCheckBox(pos.x(), header()->sectionViewportPosition(0))) {
        row->SetChecked(!row->Checked());
        viewport()->update();
        emit TicksChanged();
    }
    QTreeWidget::mousePressEvent(event);
}

// Space ticks or unticks the selected rows (all ticked when any was unticked).
void TFileListView::keyPressEvent(QKeyEvent* event) {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Any other key, Space with modifiers, or Space with nothing selected goes to the base
    // handler.
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || selected.isEmpty()) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    // Example: one row ticked and one unticked gives both ticked; with both ticked, both become
    // unticked.
    bool anyUnticked = false;
    for (QTreeWidgetItem* item : selected)
        anyUnticked = anyUnticked || !static_cast<TFileRow*>(item)->Checked();
    for (QTreeWidgetItem* item : selected)
        static_cast<TFileRow*>(item)->SetChecked(anyUnticked);
    // Space is not passed on, so it does not also act as the base view's selection key.
    viewport()->update();
    emit TicksChanged();
}

namespace {

QStringList LocalFiles(const QMimeData* data) {
    // Null mime data or only non-local URLs give an empty list.
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted on entering and again on each move, so the drop stays allowed wherever the cursor
    // goes over the list.
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFileListView::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    // A drop without any local file is left unaccepted.
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    emit FilesDropped(files);
}

} // namespace tarnel
