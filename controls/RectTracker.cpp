/*
 * A Qt widget drawn as a dotted frame with eight small handles, which the user drags to move or
 * resize it; it can wrap another widget, acControl_, and keep that widget 5 pixels inside its own
 * edges. A press records the zone under the cursor and the geometry at that moment. Each move then
 * changes the geometry by the drag distance while keeping kMinimumSize. A release emits Changed
 * with the inner rectangle, but only when the geometry differs from the one at the press. Every
 * move or resize of the tracker refits acControl_ through moveEvent and resizeEvent.
 */
#include "RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

namespace tarnel {

namespace {

bool InSquare(const QPoint& p, int left, int top, int right, int bottom) {
    return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
}

} // namespace

TRectTracker::TRectTracker(QWidget* parent)
    : QWidget(parent) {
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(65, 65);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Corners are tested first, then edge midpoints, then the inside, so on a small tracker whose
// squares overlap the corner wins; the outer 2-pixel band outside the handles is tzNone.
TRectTracker::TZone TRectTracker::ZoneAt(const QPoint& p) const {
    const int w = width(), h = height();
    if (InSquare(p, 0, 0, 5, 5))
        return tzTopLeft;
    if (InSquare(p, w - 5, h - 5, w, h))
        return tzBottomRight;
    if (InSquare(p, 0, h - 5, 5, h))
        return tzBottomLeft;
    if (InSquare(p, w - 5, 0, w, 5))
        return tzTopRight;
    if (InSquare(p, 0, h / 2, 5, h / 2 + 5))
        return tzLeft;
    if (InSquare(p, w - 5, h / 2, w, h / 2 + 5))
        return tzRight;
    if (InSquare(p, w / 2, 0, w / 2 + 5, 5))
        return tzTop;
    if (InSquare(p, w / 2, h - 5, w / 2 + 5, h))
        return tzBottom;
    if (InSquare(p, 2, 2, w - 2, h - 2))
        return tzMove;
    return tzNone;
}

void TRectTracker::SetCursorFor(TZone zone) {
    switch (zone) {
    case tzTopLeft:
    case tzBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case tzTopRight:
    case tzBottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case tzLeft:
    case tzRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case tzTop:
    case tzBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case tzMove:
        setCursor(Qt::SizeAllCursor);
        break;
    case tzNone:
        unsetCursor();
        break;
    }
}

void TRectTracker::SetAcControl(QWidget* control) {
    // Passing the tracker itself or null clears the link; otherwise the tracker is placed 5 pixels
    // outside the control on each side, e.g. a control at (100,50) sized 200x80 gives a tracker at
    // (95,45) sized 210x90.
    acControl_ = control == this ? nullptr : control;
    if (!acControl_)
        return;
    // fitting_ keeps FitAcControl, which the move and resize handlers call, from writing geometry
    // back to the control while the tracker fits itself around it.
    fitting_ = true;
    setGeometry(acControl_->x() - 5, acControl_->y() - 5, acControl_->width() + 10,
                acControl_->height() + 10);
    fitting_ = false;
}

void TRectTracker::FitAcControl() {
    if (fitting_ || !acControl_)
        return;
    const QRect wanted(x() + 5, y() + 5, width() - 10, height() - 10);
    acControl_->setGeometry(wanted);
    // When the control does not take exactly the asked-for bounds, the link is dropped, and later
    // moves of the tracker leave the control alone.
    if (acControl_->geometry() != wanted)
        acControl_ = nullptr; // the control cannot take these bounds
}

void TRectTracker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitAcControl();
}

void TRectTracker::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitAcControl();
}

void TRectTracker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    QPen dotted(Qt::black, 1, Qt::DotLine);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination); // visible on any picture
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    // The frame runs 2 pixels inside each edge, through the handles.
    painter.drawRect(QRect(QPoint(2, 2), QPoint(w - 3, h - 3)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Black handles with a white outline: seen on black bars and on white alike.
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    // The nine points of a 3x3 grid, minus the centre, give eight handles; a 5x5 rectangle drawn
    // with a 1-pixel pen covers 6 pixels, hence w - 6 and h - 6 for the far row and column.
    for (const int x : {0, w / 2 - 2, w - 6})
        for (const int y : {0, h / 2 - 2, h - 6})
            if (x != w / 2 - 2 || y != h / 2 - 2)
                painter.drawRect(x, y, 5, 5);
}

void TRectTracker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // pressBounds_ lets the release tell whether the drag changed anything, and mode_ fixes
        // what the following moves do.
        pressBounds_ = geometry();
        last_ = event->position().toPoint();
        mode_ = ZoneAt(last_);
    }
    // The signal is re-emitted for every button, not only the left one.
    emit MousePressed(event);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mode_ = tzNone;
        last_ = QPoint(-1, -1);
        if (geometry() != pressBounds_)
            emit Changed(QRect(QPoint(x() + 2, y() + 2), QPoint(x() + width() - 2, y() + height() - 2)));
    }
    emit MouseReleased(event);
}

// Coordinates are the tracker's own: where the tracker moves with the mouse (left and top edges,
// moving) the remembered point stays valid; where it stays put the remembered point follows.
void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The geometry changes only while the left button is held and the press chose a zone;
    // otherwise a move just updates the cursor.
    if (mode_ != tzNone && (event->buttons() & Qt::LeftButton)) {
        const int dx = p.x() - last_.x();
        const int dy = p.y() - last_.y();
        QRect b = geometry();
        const auto moveLeft = [&] {
            // A left edge may move right only while the width exceeds kMinimumSize, and may always
            // move left; moveTop applies the same rule to the top edge.
            if (b.width() > kMinimumSize || dx <= 0)
                b.setLeft(b.left() + dx);
        };
        const auto moveTop = [&] {
            if (b.height() > kMinimumSize || dy <= 0)
                b.setTop(b.top() + dy);
        };
        switch (mode_) {
        case tzLeft:
            moveLeft();
            break;
        case tzRight:
            b.setWidth(b.width() + dx);
            // E.g. dragging the right edge from x 60 to x 70 widens the tracker by 10, and last_
            // becomes 70, so the next event measures from there.
            last_.setX(p.x());
            break;
        case tzTop:
            moveTop();
            break;
        case tzBottom:
            b.setHeight(b.height() + dy);
            last_.setY(p.y());
            break;
        case tzTopLeft:
            if (b.width() > kMinimumSize || dx <= 0) {
                b.setLeft(b.left() + dx);
                if (!(b.height() <= kMinimumSize && dy > 0))
                    b.setTop(b.top() + dy);
            } else {
                moveTop();
            }
            break;
        case tzTopRight:
            b.setWidth(b.width() + dx);
            if (!(b.height() <= kMinimumSize && dy > 0))
                b.setTop(b.top() + dy);
            last_.setX(p.x());
            break;
        case tzBottomLeft:
            moveLeft();
            b.setHeight(b.height() + dy);
            last_.setY(p.y());
            break;
        case tzBottomRight:
            b.setWidth(b.width() + dx);
            b.setHeight(b.height() + dy);
            last_ = p;
            break;
        case tzMove:
            // The whole widget follows the mouse, so the point under the cursor in the tracker's
            // own coordinates stays the same and last_ is left as it is.
            b.translate(dx, dy);
            break;
        case tzNone:
            break;
        }
        // The size constraint: an edge that passes the opposite one stops at the minimum size.
        if (b.width() < kMinimumSize) {
            // QRect's right() is left + width - 1, so setting left to right - kMinimumSize + 1
            // keeps the right edge and gives exactly the minimum width; when the left edge did not
            // move, the width is set and the left edge is kept.
            if (b.left() != geometry().left())
                b.setLeft(b.right() - kMinimumSize + 1);
            else
                b.setWidth(kMinimumSize);
        }
        if (b.height() < kMinimumSize) {
            if (b.top() != geometry().top())
                b.setTop(b.bottom() - kMinimumSize + 1);
            else
                b.setHeight(kMinimumSize);
        }
        // setGeometry is called only on a real change; it brings the move and resize handlers, and
        // with them FitAcControl.
        if (b != geometry())
            setGeometry(b);
    }
    // The cursor follows the zone under the current point on every move, during a drag as well.
    SetCursorFor(ZoneAt(event->position().toPoint()));
    emit MouseMoved(event);
}

} // namespace tarnel
