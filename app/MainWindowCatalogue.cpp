// The profile field of the main window and its drop-down catalogue list.
#include "MainWindow.h"
#include "TrackBar2.h"
#include "widgets/CatalogueList.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace tarnel {

namespace {

constexpr int kCatalogueMaxHeight = 422;
const char* const kFieldStyle = "background-color: rgb(246,247,248);";

} // namespace

void TfrmMain::FillCatalogue() {
    lstFormat_->hide();
    lstFormat_->Fill(*settings_);
    edtFormat_->setText(QString::fromStdString(settings_->FormatName()));
    lstFormat_->SelectCaption(edtFormat_->text());
    for (QWidget* widget : {static_cast<QWidget*>(lstFormat_), static_cast<QWidget*>(edtFormat_),
                            static_cast<QWidget*>(edtOutput_)})
        widget->setStyleSheet(kFieldStyle);
}

// Opens the list above the profile field. A click on the field resizes the list and moves the mouse
// pointer to the selected entry; a double click only shows it; a key resizes it and leaves the
// pointer where it is.
void TfrmMain::OpenCatalogue(bool resize, bool pointTo) {
    lstFormat_->SelectCaption(QString::fromStdString(settings_->FormatName()));
    if (resize)
        FitCatalogue();
    lstFormat_->show();
    lstFormat_->raise();
    lstFormat_->setFocus();
    if (lstFormat_->currentRow() >= 0)
        lstFormat_->scrollToItem(lstFormat_->currentItem());
    if (resize && pointTo && lstFormat_->currentRow() >= 0) {
        const QRect entry = lstFormat_->visualItemRect(lstFormat_->currentItem());
        QCursor::setPos(lstFormat_->viewport()->mapToGlobal(entry.center()));
    }
}

// The list stands on the profile field, as tall as its entries need up to its limit, so that a
// group expanded for the first time shows its entries rather than a scroll bar.
void TfrmMain::FitCatalogue() {
    const QRect field(edtFormat_->mapTo(this, QPoint(0, 0)), edtFormat_->size());
    const int height = std::min(lstFormat_->PreferredHeight(kCatalogueMaxHeight), field.top());
    lstFormat_->setGeometry(field.left(), field.top() - height, field.width(), height);
}

void TfrmMain::HideCatalogue() {
    const bool hadFocus = lstFormat_->hasFocus();
    lstFormat_->hide();
    if (hadFocus)
        edtFormat_->setFocus(Qt::OtherFocusReason); // the keyboard goes on from the field
}

void TfrmMain::ChooseProfile(const QString& caption, int code) {
    settings_->SetFormat(caption.toStdString(), code);
    edtFormat_->setText(caption);
    HideCatalogue();
    ShowDestinations();
}

// A menu opened by a key starts on its first entry that can be chosen, so Return works at once.
void TfrmMain::ShowMenuByKey(QToolButton& button) {
    QMenu* menu = button.menu();
    QTimer::singleShot(0, menu, [menu] {
        for (QAction* action : menu->actions())
            if (action->isEnabled() && !action->isSeparator() && action->isVisible()) {
                menu->setActiveAction(action);
                break;
            }
    });
    button.showMenu(); // runs the menu's own loop until it closes
}

// Left or Right in an open header menu closes it and opens its neighbour, as in a menu bar. A
// submenu-less entry takes no Left or Right of its own.
bool TfrmMain::StepHeaderMenu(QObject* watched, const QKeyEvent& key) {
    if (key.key() != Qt::Key_Left && key.key() != Qt::Key_Right)
        return false;
    const auto open =
        std::find_if(headerMenus_.begin(), headerMenus_.end(), [watched](const QToolButton* button) {
            return static_cast<QObject*>(button->menu()) == watched;
        });
    if (open == headerMenus_.end())
        return false;
    const auto count = static_cast<std::ptrdiff_t>(headerMenus_.size());
    const std::ptrdiff_t step = key.key() == Qt::Key_Right ? 1 : count - 1;
    QToolButton* next = headerMenus_[static_cast<size_t>((open - headerMenus_.begin() + step) % count)];
    (*open)->menu()->close();
    QTimer::singleShot(0, next, [next] { ShowMenuByKey(*next); }); // after the closed menu's loop ends
    return true;
}

bool TfrmMain::CatalogueOwns(QObject* object) const {
    for (QObject* o = object; o; o = o->parent())
        if (o == lstFormat_ || o == edtFormat_ || o == btnFormatArrow_)
            return true;
    return false;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && StepHeaderMenu(watched, *static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == edtFormat_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (lstFormat_->isVisible())
                HideCatalogue();
            else
                OpenCatalogue(true);
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            OpenCatalogue(false);
            return true;
        }
        if (event->type() == QEvent::KeyPress &&
            TCatalogueList::OpensOnKey(*static_cast<QKeyEvent*>(event))) {
            OpenCatalogue(true, false);
            return true;
        }
    }
    // A left press on any other control hides the list without a choice.
    if (event->type() == QEvent::MouseButtonPress && lstFormat_->isVisible() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !CatalogueOwns(watched) &&
        watched->isWidgetType())
        HideCatalogue();
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnel
