/*
 * Builds the shared layout rows and buttons of the dialogs and turns a TTrackBar2 into a bar
 * painted here. MakeHostDrawnBar switches the bar's thumb, track and ticks to user-drawn. For
 * PlayerBar it also connects DrawingTrack to DrawPlayerBar, which paints the background, the track
 * picture, the played and rest strips and the thumb from the bar's Min, Max and PositionL.
 * BarPositionAt maps a pixel offset back to a position. Each Make function returns a new layout or
 * widget that the caller puts into its own dialog.
 */
#include "DialogBars.h"

#include "TrackBar2.h"
#include "core/ProgressEstimate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace tarnel {

namespace {

const QColor kBarBackground(32, 75, 139);
const QColor kPlayed(118, 152, 202);
const QColor kRest(36, 75, 123);

// Parented to the dialog; the font is 1.3 times its default point size, so 9 pt becomes 11.7 pt.
QLabel* NewCaption(QDialog& dialog, const QString& caption) {
    auto* title = new QLabel(caption, &dialog);
    title->setObjectName("lblCaption");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    return title;
}

// A click calls QDialog::reject, so closing from here ends the dialog with a Rejected result.
QToolButton* NewCloseButton(QDialog& dialog) {
    auto* close = new QToolButton(&dialog);
    close->setObjectName("btnClose");
    close->setText("✕");
    close->setToolTip("Close");
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, &dialog, &QDialog::reject);
    return close;
}

} // namespace

// The row has no parent; it belongs to whichever layout the caller adds it to. The stretch pushes
// the close button to the right edge.
QHBoxLayout* MakeTitleRow(QDialog& dialog, const QString& caption) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(NewCaption(dialog, caption));
    row->addStretch(1);
    QToolButton* close = NewCloseButton(dialog);
    close->setMinimumSize(28, 26);
    row->addWidget(close);
    return row;
}

// The name becomes the object name. The icon is fetched at 24 pixels and shown at 24×24 in a
// button of at least 34×32.
QToolButton* MakeImageButton(QWidget* parent, const char* name, const char* hint,
                             skin::TButtonPicture picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(skin::ButtonPicture(picture, 24));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setMinimumSize(34, 32);
    return button;
}

// The connection's context object is the bar, so it ends when the bar is destroyed and the
// lambda's reference never outlives it. With ByHost, DrawingTrack is left for the host to connect.
void MakeHostDrawnBar(TTrackBar2& bar, TTrackDrawing track) {
    bar.SetThumbStyle(TTrackBar2::tsUserDrawn); // drawn with the track
    bar.SetTrackStyle(TTrackBar2::trUserDrawn);
    bar.SetTickStyle(TTrackBar2::tiUserDrawn);
    bar.setFocusPolicy(Qt::NoFocus);
    if (track == TTrackDrawing::PlayerBar)
        QObject::connect(&bar, &TTrackBar2::DrawingTrack, &bar,
                         [&bar](QPainter& painter) { DrawPlayerBar(bar, painter); });
}

void DrawPlayerBar(TTrackBar2& bar, QPainter& painter) {
    painter.fillRect(bar.rect(), kBarBackground);
    painter.drawPixmap(1, (bar.height() - 16) / 2, skin::SeekTrack(bar.width() - 2));
    // A range of zero (Max equal to Min) gives share 0, which puts the thumb at the left end.
    const int span = bar.Max() - bar.Min();
    const double share = span > 0 ? static_cast<double>(bar.PositionL() - bar.Min()) / span : 0;
    const QPixmap thumb = skin::SeekThumb().scaledToHeight(bar.height(), Qt::SmoothTransformation);
    // The thumb's width in logical pixels: at device pixel ratio 2, a 20-pixel pixmap counts as
    // 10.
    const int thumbWidth = static_cast<int>(thumb.width() / thumb.devicePixelRatio());
    // Example: width 210, thumbWidth 10, Min 0, Max 100, PositionL 50 give share 0.5 and x 100.
    // The played strip then runs from 5 to 105 and the rest from 105 to 205.
    const int x = static_cast<int>(std::lround(share * (bar.width() - thumbWidth)));
    const int middle = bar.height() / 2;
    // Each strip is drawn only when it has length. Both strips stay 5 px inside the bar's ends and
    // run from middle − 2 to middle + 1.
    if (x + thumbWidth / 2 > 5)
        painter.fillRect(QRect(QPoint(5, middle - 2), QPoint(x + thumbWidth / 2, middle + 1)), kPlayed);
    if (bar.width() - 5 > x + thumbWidth / 2)
        painter.fillRect(QRect(QPoint(x + thumbWidth / 2, middle - 2), QPoint(bar.width() - 5, middle + 1)),
                         kRest);
    // The thumb goes last so that it covers the strips.
    painter.drawPixmap(x, 0, thumb);
}

int BarPositionAt(const TTrackBar2& bar, int x, double span) {
    // A span of zero or less (a bar not yet laid out) keeps the current position.
    if (span <= 0)
        return bar.PositionL();
    // Example: x 50 over a span of 200 with Max 1000 gives 250.
    return static_cast<int>(std::lround(x / span * bar.Max()));
}

QString ClockText(int64_t seconds) {
    return QString::fromStdString(SecondsToClock(seconds));
}

QString PlayedClockText(int64_t seconds) {
    return ClockText(seconds) + " / ";
}

// With spacing 0, the gaps are exactly 4 between the buttons and 6 before the time. The time and
// duration labels sit side by side, and the trailing stretch keeps the row at the left.
QHBoxLayout* MakeTransportRow(QToolButton* play, QToolButton* pause, QToolButton* stop, QLabel* time,
                              QLabel* duration) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(play);
    row->addSpacing(4);
    row->addWidget(pause);
    row->addSpacing(4);
    row->addWidget(stop);
    row->addSpacing(6);
    row->addWidget(time);
    row->addWidget(duration);
    row->addStretch(1);
    return row;
}

QHBoxLayout* MakeButtonRow(QPushButton* defaults, QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(defaults);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    // All three buttons get the same least size, so "Ok" and "Cancel" match "&Default" however
    // short their text.
    for (QPushButton* button : {defaults, ok, cancel})
        button->setMinimumSize(88, 28);
    return row;
}

} // namespace tarnel
