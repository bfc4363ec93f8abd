/*
 * Shows a picture fitted into a QGraphicsView, with TLayerItem layers stacked above it, and lets
 * the mouse move and resize one selected layer. The scene is in picture pixels: FitPicture scales
 * and centres it in the viewport on each resize, so mapToScene and mapFromScene convert between
 * view and picture pixels. layers_ holds the layers in stacking order, and every change renumbers
 * z values to match their index. Painting runs drawBackground (checkerboard and picture), each
 * layer's paint, then drawForeground (crop dimming and marks, selection frame and handles). A
 * press picks a handle or a layer, DragTo reshapes the rectangle saved at the press by the
 * pointer's picture-space offset, and Release ends the drag.
 */
#include "LayerView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The side of a handle square in view pixels; it does not scale with the picture.
constexpr qreal kHandleSize = 7.0;
// The handle code for a press inside the frame. It also indexes the last, move-shaped entry of the
// cursor table.
constexpr int kInside = 8;
const QColor kCheckerGrey(176, 176, 176);
const QColor kCutAway(0, 0, 0, 150);
const QColor kKeptOutline(0, 160, 0);
const QColor kCutLayer(220, 0, 0);

// Handle order: left, right, top, bottom, top-left, top-right, bottom-left, bottom-right.
QPointF HandleCentre(const QRectF& frame, int handle) {
    const qreal midX = frame.center().x();
    const qreal midY = frame.center().y();
    // Cases 4 to 7 are the corners, and default serves 7 and any other value.
    switch (handle) {
    case 0:
        return {frame.left(), midY};
    case 1:
        return {frame.right(), midY};
    case 2:
        return {midX, frame.top()};
    case 3:
        return {midX, frame.bottom()};
    case 4:
        return frame.topLeft();
    case 5:
        return frame.topRight();
    case 6:
        return frame.bottomLeft();
    default:
        return frame.bottomRight();
    }
}

} // namespace

// --- Layers ----------------------------------------------------------------------------------------

void TLayerItem::SetLocation(const QRectF& location) {
    // boundingRect returns location_, so the scene must be told before it changes. normalized
    // stores a rectangle with negative width flipped: left 10 with width −4 becomes left 6 with
    // width 4.
    prepareGeometryChange();
    location_ = location.normalized();
}

void TLayerItem::SetMasterOpacity(int opacity) {
    // Example: 128 gives opacity 0.502, while 300 is clamped to 255 and draws fully opaque.
    masterOpacity_ = std::clamp(opacity, 0, 255);
    setOpacity(masterOpacity_ / 255.0);
}

void TLayerItem::SetPicture(const QImage& picture) {
    // A picture and a text are exclusive; setting one clears the other, and paint tries the
    // picture first.
    picture_ = picture;
    text_.clear();
    update();
}

void TLayerItem::SetText(const QString& text, const QFont& font, const QColor& color,
                         std::optional<QColor> background, const QSizeF& natural) {
    picture_ = {};
    text_ = text;
    font_ = font;
    color_ = color;
    background_ = background;
    natural_ = natural;
    update();
}

void TLayerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // A layer with an empty location draws nothing at all.
    if (location_.isEmpty())
        return;
    if (!picture_.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(location_, picture_);
        return;
    }
    // The background box is filled even when there is no text.
    if (background_)
        painter->fillRect(location_, *background_);
    // This also guards the division by the natural size in the scale below.
    if (text_.isEmpty() || natural_.width() <= 0 || natural_.height() <= 0)
        return;
    // The text is drawn straight from the font rather than through a bitmap of its own, so a very
    // long text costs no memory beyond what shows.
    painter->save();
    painter->setClipRect(location_);
    painter->translate(location_.topLeft());
    // Example: natural size 100×20 over a location of 200×30 scales x by 2 and y by 1.5.
    painter->scale(location_.width() / natural_.width(), location_.height() / natural_.height());
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font_);
    painter->setPen(color_);
    painter->drawText(QRectF(QPointF(0, 0), natural_), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      text_);
    painter->restore();
}

// --- The view --------------------------------------------------------------------------------------------

TLayerView::TLayerView(QWidget* parent)
    : QGraphicsView(parent) {
    setScene(&scene_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both anchors are off and the scroll bars hidden, so only FitPicture sets the view transform.
    setAlignment(Qt::AlignCenter);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // Whole updates: the marks of layers cut by the crop lie outside the layers themselves.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setCacheMode(QGraphicsView::CacheNone);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setMouseTracking(true);
    // An empty size falls back to 1×1, so FitPicture never divides by zero.
    SetPictureSize({});
}

TLayerView::~TLayerView() {
    // Clears the selection, then removes and deletes every layer.
    RemoveAllLayers();
}

void TLayerView::SetPictureSize(const QSize& size) {
    pictureSize_ = size.isValid() && !size.isEmpty() ? size : QSize(1, 1);
    scene_.setSceneRect(0, 0, pictureSize_.width(), pictureSize_.height());
    FitPicture();
}

void TLayerView::SetBackground(const QImage& picture) {
    background_ = picture;
    // A null picture keeps the current picture coordinates; a picture of another size resets them
    // and refits.
    if (!picture.isNull() && picture.size() != pictureSize_)
        SetPictureSize(picture.size());
    viewport()->update();
}

// Scaled to fit the view, keeping its proportions, and centred.
void TLayerView::FitPicture() {
    // Example: viewport 400×300 and picture 800×400 give scale min(0.5, 0.75) = 0.5, dx 0 and dy
    // 50. The scene rect is then (0, −100, 800, 600).
    const qreal scale = std::min(viewport()->width() / static_cast<qreal>(pictureSize_.width()),
                                 viewport()->height() / static_cast<qreal>(pictureSize_.height()));
    // A viewport of zero width or height gives scale 0, and the old transform stays.
    if (scale <= 0)
        return;
    const qreal dx = (viewport()->width() - pictureSize_.width() * scale) / 2.0;
    const qreal dy = (viewport()->height() - pictureSize_.height() * scale) / 2.0;
    setTransform(QTransform::fromScale(scale, scale));
    // The scene rect then spans the whole viewport so that nothing scrolls.
    setSceneRect(-dx / scale, -dy / scale, viewport()->width() / scale, viewport()->height() / scale);
    // Scrolled to the minimum so that the scene rect's origin sits at the viewport's top-left.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    viewport()->update();
}

void TLayerView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    FitPicture();
}

QPointF TLayerView::VisibleCentre() const {
    return mapToScene(viewport()->rect().center());
}

void TLayerView::drawBackground(QPainter* painter, const QRectF&) {
    painter->save();
    // The checkerboard is drawn in viewport pixels, whatever the zoom. Starting i at j % 2 shifts
    // every other row by one 13-pixel square.
    painter->resetTransform();
    const QRect area = viewport()->rect();
    painter->fillRect(area, Qt::white);
    for (int j = 0; j * kCheckerSquare < area.height(); ++j)
        for (int i = j % 2; i * kCheckerSquare < area.width(); i += 2)
            painter->fillRect(i * kCheckerSquare, j * kCheckerSquare, kCheckerSquare, kCheckerSquare,
                              kCheckerGrey);
    painter->restore();
    // After restore the scene transform applies again, so the picture fills picture coordinates 0
    // to its size.
    if (!background_.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(QPointF(0, 0), QSizeF(pictureSize_)), background_);
    }
}

// --- Layers and their order -------------------------------------------------------------------------

TLayerItem* TLayerView::AddLayer() {
    auto* layer = new TLayerItem;
    // The z value equals the new index, so the new layer goes on top.
    layer->setZValue(static_cast<qreal>(layers_.size()));
    scene_.addItem(layer);
    layers_.push_back(layer);
    return layer;
}

void TLayerView::RemoveLayer(TLayerItem* layer) {
    const auto found = std::find(layers_.begin(), layers_.end(), layer);
    if (found == layers_.end())
        return;
    // The selection is cleared first so that selected_ never points at a deleted layer.
    if (selected_ == layer)
        Select(nullptr);
    layers_.erase(found);
    scene_.removeItem(layer);
    delete layer;
    // Renumbered so that every z value equals its position again.
    for (size_t i = 0; i < layers_.size(); ++i)
        layers_[i]->setZValue(static_cast<qreal>(i));
}

void TLayerView::RemoveAllLayers() {
    Select(nullptr);
    for (TLayerItem* layer : layers_) {
        scene_.removeItem(layer);
        delete layer;
    }
    layers_.clear();
}

int TLayerView::LayerIndex(const TLayerItem* layer) const {
    const auto found = std::find(layers_.begin(), layers_.end(), layer);
    // −1 for a layer not held by this view.
    return found == layers_.end() ? -1 : static_cast<int>(found - layers_.begin());
}

void TLayerView::SetLayerIndex(TLayerItem* layer, int index) {
    const int from = LayerIndex(layer);
    if (from < 0 || layers_.empty())
        return;
    // Example: with layers A, B, C, moving A to 5 clamps the index to 2, giving B, C, A with z
    // values 0, 1, 2.
    index = std::clamp(index, 0, static_cast<int>(layers_.size()) - 1);
    layers_.erase(layers_.begin() + from);
    layers_.insert(layers_.begin() + index, layer);
    for (size_t i = 0; i < layers_.size(); ++i)
        layers_[i]->setZValue(static_cast<qreal>(i));
}

// --- The selection frame ------------------------------------------------------------------------------

void TLayerView::Select(TLayerItem* layer) {
    selected_ = layer;
    // Any drag in progress stops with the change of selection.
    dragHandle_ = -1;
    viewport()->update();
}

void TLayerView::UpdateSelectionFrame() {
    // The frame is computed from the layer's location at paint time, so a repaint is enough.
    viewport()->update();
}

QRectF TLayerView::FrameRect() const {
    if (!selected_)
        return {};
    // Corners are mapped one by one, which holds under the view's scale and translation.
    return QRectF(mapFromScene(selected_->Location().topLeft()),
                  mapFromScene(selected_->Location().bottomRight()));
}

QRectF TLayerView::HandleRect(int handle) const {
    // Called only while a layer is selected, since HandleAt and drawForeground check first.
    const QPointF centre = HandleCentre(FrameRect(), handle);
    return QRectF(centre.x() - kHandleSize / 2, centre.y() - kHandleSize / 2, kHandleSize, kHandleSize);
}

int TLayerView::HandleAt(const QPoint& point) const {
    if (!selected_)
        return -1;
    // Handles are tested before the inside, with 1 px of slack, so a handle wins over the frame
    // interior it overlaps.
    for (int handle = 0; handle < 8; ++handle)
        if (HandleRect(handle).adjusted(-1, -1, 1, 1).contains(point))
            return handle;
    return FrameRect().contains(point) ? kInside : -1;
}

void TLayerView::SetKeptArea(const QRectF& area) {
    keptArea_ = area;
    viewport()->update();
}

bool TLayerView::ReachesIntoCut(const TLayerItem& layer) const {
    // An empty kept area means no crop, so nothing is marked. Hidden layers are never marked, and
    // a layer lying exactly on the kept edge counts as contained.
    return !keptArea_.isEmpty() && layer.isVisible() && !keptArea_.contains(layer.Location());
}

// The cut-away margins darkened, the kept part outlined, and a red dashed frame around each layer
// that the crop will cut.
void TLayerView::DrawCut(QPainter& painter) const {
    if (keptArea_.isEmpty())
        return;
    const QRectF picture(QPointF(0, 0), QSizeF(pictureSize_));
    QPainterPath cut;
    cut.addRect(picture);
    QPainterPath kept;
    kept.addRect(keptArea_);
    // Filled under the scene transform, so the margins scale with the picture. The outlines after
    // resetTransform are in view pixels.
    painter.fillPath(cut.subtracted(kept), kCutAway);
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kKeptOutline, 2));
    painter.drawRect(mapFromScene(keptArea_).boundingRect());
    for (const TLayerItem* layer : layers_) {
        if (!ReachesIntoCut(*layer))
            continue;
        const QRect frame = mapFromScene(layer->Location()).boundingRect().adjusted(-3, -3, 3, 3);
        // A white line goes under the red dashes so the mark shows on light and dark pictures; the
        // frame sits 3 px outside the layer.
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(frame);
        painter.setPen(QPen(kCutLayer, 2, Qt::DashLine));
        painter.drawRect(frame);
    }
    painter.restore();
}

void TLayerView::drawForeground(QPainter* painter, const QRectF&) {
    // The crop goes first so that the selection frame stays on top of it.
    DrawCut(*painter);
    if (!selected_)
        return;
    painter->save();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRectF frame = FrameRect();
    painter->setBrush(Qt::NoBrush);
    // A solid white line under a black dotted one keeps the frame visible on any colour.
    painter->setPen(QPen(Qt::white, 1));
    painter->drawRect(frame);
    painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter->drawRect(frame);
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::white);
    for (int handle = 0; handle < 8; ++handle)
        painter->drawRect(HandleRect(handle));
    painter->restore();
}

void TLayerView::ShowCursorFor(int handle) {
    // Indexed by handle: left and right get the horizontal cursor, top and bottom the vertical
    // one. Top-left and bottom-right share one diagonal, top-right and bottom-left the other, and
    // 8 (inside) gets the move cursor.
    static const Qt::CursorShape shapes[] = {Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,
                                             Qt::SizeVerCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                             Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeAllCursor};
    if (handle < 0)
        viewport()->unsetCursor();
    else
        viewport()->setCursor(shapes[handle]);
}

void TLayerView::Press(const QPoint& point) {
    int handle = HandleAt(point);
    // With no handle under the point, the press looks for a layer instead.
    if (handle < 0) {
        TLayerItem* pressed = nullptr;
        // items takes view coordinates; invisible layers are skipped, so a hidden layer is never
        // grabbed.
        for (QGraphicsItem* item : items(point)) // topmost first
            if (auto* layer = dynamic_cast<TLayerItem*>(item); layer && layer->isVisible()) {
                pressed = layer;
                break;
            }
        if (!pressed)
            return;
        emit LayerPressed(*pressed);
        // Selection is left to the signal's receivers. A drag starts on this press only if a
        // receiver selected the pressed layer during the emit.
        if (selected_ != pressed)
            return;
        // A press on the selected layer drags it whole, as if inside its frame.
        handle = kInside;
    }
    dragHandle_ = handle;
    // The start point and rectangle are kept, so each DragTo works from the press state rather
    // than adding up moves.
    dragStart_ = mapToScene(point);
    dragLocation_ = selected_->Location();
}

// Moves or resizes the selected layer; its half width and half height stay at least two picture
// pixels around the centre of what the drag gives.
void TLayerView::DragTo(const QPoint& point) {
    if (!selected_ || dragHandle_ < 0)
        return;
    // The offset is in picture pixels, since both points are scene points.
    const QPointF delta = mapToScene(point) - dragStart_;
    QRectF r = dragLocation_;
    if (dragHandle_ == kInside) {
        r.translate(delta);
    } else {
        // Edges per handle: 0, 4 and 6 move the left; 1, 5 and 7 the right; 2, 4 and 5 the top; 3,
        // 6 and 7 the bottom.
        if (dragHandle_ == 0 || dragHandle_ == 4 || dragHandle_ == 6)
            r.setLeft(r.left() + delta.x());
        if (dragHandle_ == 1 || dragHandle_ == 5 || dragHandle_ == 7)
            r.setRight(r.right() + delta.x());
        if (dragHandle_ == 2 || dragHandle_ == 4 || dragHandle_ == 5)
            r.setTop(r.top() + delta.y());
        if (dragHandle_ == 3 || dragHandle_ == 6 || dragHandle_ == 7)
            r.setBottom(r.bottom() + delta.y());
        // Dragging an edge past the opposite one flips the rectangle instead of giving it a
        // negative size.
        r = r.normalized();
        const QPointF centre = r.center();
        const qreal halfWidth = std::max(kMinimumHalfSize, r.width() / 2);
        const qreal halfHeight = std::max(kMinimumHalfSize, r.height() / 2);
        // Example: a width of 1 centred at x 10 becomes half width 2, so left is 8 and width is 4.
        r = QRectF(centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight);
    }
    selected_->SetLocation(r);
    viewport()->update();
    // Emitted on every move of the drag.
    emit LayerDragged(*selected_);
}

void TLayerView::Release() {
    // Ends the drag; the selection stays.
    dragHandle_ = -1;
}

void TLayerView::DragFromTo(const QPoint& from, const QPoint& to) {
    // Goes through the same steps as the mouse does, so LayerPressed and LayerDragged are emitted
    // too.
    Press(from);
    DragTo(to);
    Release();
}

void TLayerView::mousePressEvent(QMouseEvent* event) {
    // The base handler is not called, and every press is accepted.
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
    event->accept();
}

void TLayerView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // Drags only while a drag has started and the left button is still down; otherwise the cursor
    // shows what a press there would grab.
    if (dragHandle_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        DragTo(point);
    } else {
        ShowCursorFor(HandleAt(point));
    }
    // Emitted for every move, dragging or not.
    emit MouseMoved();
    event->accept();
}

void TLayerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Release();
    event->accept();
}

} // namespace tarnel
