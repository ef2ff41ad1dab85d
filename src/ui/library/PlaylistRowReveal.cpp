#include "ui/library/PlaylistRowReveal.h"

#include <QEvent>
#include <QListView>

namespace corvanel {

PlaylistRowReveal::PlaylistRowReveal(QListView* list, QObject* parent) : QObject(parent), list_(list) {
    list_->viewport()->installEventFilter(this);
}

void PlaylistRowReveal::reveal(int row, bool followsPlayback) {
    QAbstractItemModel* model = list_->model();
    if (!model || row < 0 || row >= model->rowCount())
        return;
    const QModelIndex index = model->index(row, 0);
    // Only the height counts: a row wider than the list is still on screen.
    const QRect shown = list_->visualRect(index);
    const QRect view = list_->viewport()->rect();
    const bool onScreen = shown.bottom() >= view.top() && shown.top() <= view.bottom();
    if (!onScreen && !(followsPlayback && pointerOver_))
        list_->scrollTo(index, QAbstractItemView::PositionAtTop);
    // The current row changes without the list's own scrolling to it, which
    // would move a row that is partly in view.
    const bool autoScroll = list_->hasAutoScroll();
    list_->setAutoScroll(false);
    list_->setCurrentIndex(index);
    list_->setAutoScroll(autoScroll);
}

bool PlaylistRowReveal::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click on a row cut by the list's edge must not scroll it in:
        // the second click of a double click would land on another row.
        if (!clickHeld_) {
            clickHeld_ = true;
            autoScrollBeforeClick_ = list_->hasAutoScroll();
            list_->setAutoScroll(false);
        }
        pointerOver_ = true;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::DragEnter:  // a drag of rows scrolls at the edges again
        releaseClick();
        pointerOver_ = true;
        break;
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
    case QEvent::DragMove:
        pointerOver_ = true;
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::DragLeave:
    case QEvent::Hide:
        releaseClick();
        pointerOver_ = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PlaylistRowReveal::releaseClick() {
    if (!clickHeld_)
        return;
    clickHeld_ = false;
    list_->setAutoScroll(autoScrollBeforeClick_);
}

}  // namespace corvanel
