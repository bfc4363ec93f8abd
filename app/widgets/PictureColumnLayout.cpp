/*
 * Lays out a column in which item 0 keeps the picture's aspect and each later item is a full-width
 * row at its own hinted height, stacked under it with spacing. minimumSize and sizeHint both count
 * the rows through RowsHeight. setGeometry shrinks the picture only when the picture and rows
 * together would not fit.
 */
#include "widgets/PictureColumnLayout.h"

#include <QWidget>
#include <algorithm>

namespace tarnel {

TPictureColumnLayout::TPictureColumnLayout(QWidget* parent, QSize picture, int smallestHeight)
    : QLayout(parent)
    , picture_(picture)
    , smallestHeight_(std::min(smallestHeight, picture.height())) {
    setContentsMargins(0, 0, 0, 0);
}

TPictureColumnLayout::~TPictureColumnLayout() {
    // Takes items from the front until takeAt returns null on the empty list, deleting each item
    // the layout owns.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TPictureColumnLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* TPictureColumnLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* TPictureColumnLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Skips item 0, which is the picture; for example, two rows of 30 with spacing 6 give 72.
int TPictureColumnLayout::RowsHeight() const {
    int height = 0;
    for (int i = 1; i < items_.size(); ++i)
        height += spacing() + items_[i]->sizeHint().height();
    return height;
}

QSize TPictureColumnLayout::sizeHint() const {
    return minimumSize() + QSize(0, picture_.height() - smallestHeight_);
}

QSize TPictureColumnLayout::minimumSize() const {
    int width = picture_.width();
    for (int i = 1; i < items_.size(); ++i)
        width = std::max(width, items_[i]->minimumSize().width());
    const QMargins margins = contentsMargins();
    return QSize(width, smallestHeight_ + RowsHeight()) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void TPictureColumnLayout::setGeometry(const QRect& area) {
    QLayout::setGeometry(area);
    if (items_.isEmpty())
        return;
    const QRect inner = area.marginsRemoved(contentsMargins());
    const int rows = RowsHeight();
    int width = inner.width();
    int height = width * picture_.height() / picture_.width();
    // For example, with a 640x360 picture, an 800x500 inner area and rows of 200, the height of
    // 450 exceeds the 300 left, so the height becomes 300 and the width 533, centred at an offset
    // of 133.
    if (height > inner.height() - rows) {
        height = std::max(smallestHeight_, inner.height() - rows);
        width = std::min(inner.width(), height * picture_.width() / picture_.height());
    }
    items_[0]->setGeometry(QRect(inner.left() + (inner.width() - width) / 2, inner.top(), width, height));
    int top = inner.top() + height;
    for (int i = 1; i < items_.size(); ++i) {
        const int rowHeight = items_[i]->sizeHint().height();
        top += spacing();
        items_[i]->setGeometry(QRect(inner.left(), top, inner.width(), rowHeight));
        top += rowHeight;
    }
}

} // namespace tarnel
