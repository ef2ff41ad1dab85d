/*
 * Replaces the list view's own drag and drop with one that carries a track id and reports the
 * result through callbacks. The list never changes the model: startDrag() packs the id and
 * brackets the drag with onDragStart and onDragEnd, and dropEvent() hands the data and the row to
 * onDropAfter. While a drag hovers, dragMoveEvent() stores the target row in indicatorRow_, which
 * paintEvent() draws as a line; leaving or dropping clears it.
 */
#include "ui/player/NowPlayingQueueList.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/player/NowPlayingQueueModel.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace corvanel {

NowPlayingQueueList::NowPlayingQueueList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("queueList"));
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);  // so a scroll can glide
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);  // drawn here: a line below the target row
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(4, 0, 4, 0);
    viewport()->setAutoFillBackground(false);
}

bool NowPlayingQueueList::isQueueDrag(const QDropEvent* event) {
    // Only drags that started in a queue list of this process; a foreign
    // program's drop never moves a track.
    return event->source() && qobject_cast<NowPlayingQueueList*>(event->source()) &&
           !NowPlayingQueueModel::draggedTrackID(event->mimeData()).isNull();
}

// The base version is not called because it would remove the dragged row itself after a completed
// move.
void NowPlayingQueueList::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    const QUuid id = index.data(NowPlayingQueueModel::TrackIDRole).toUuid();
    if (!index.isValid() || id.isNull())
        return;
    auto* data = new QMimeData;
    data->setData(NowPlayingQueueModel::kQueueTrackMimeType, id.toString(QUuid::WithoutBraces).toLatin1());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect r = visualRect(index);
    // The pixmap is sized in device pixels: at a ratio of 2, a 300 by 40 row needs 600 by 80.
    QPixmap image(r.size() * devicePixelRatioF());
    image.setDevicePixelRatio(devicePixelRatioF());
    image.fill(Qt::transparent);
    viewport()->render(&image, QPoint(), QRegion(r));
    drag->setPixmap(image);
    if (onDragStart)
        onDragStart(index.row());
    // exec() runs an event loop until the drag ends, and the list may be destroyed in it, so the
    // members are touched afterwards only through this guard.
    QPointer<NowPlayingQueueList> self(this);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    // The drag is over wherever it ended.
    if (self && onDragEnd)
        onDragEnd();
}

int NowPlayingQueueList::dropRow(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void NowPlayingQueueList::dragEnterEvent(QDragEnterEvent* event) {
    if (!isQueueDrag(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void NowPlayingQueueList::dragMoveEvent(QDragMoveEvent* event) {
    if (!isQueueDrag(event)) {
        event->ignore();
        return;
    }
    QListView::dragMoveEvent(event);  // scrolls near the edges
    const int row = dropRow(event->position().toPoint());
    // Below the last row the line goes under the last one; an empty model gives 0 - 1 = -1, which
    // paintEvent() skips.
    indicatorRow_ = row >= 0 ? row : model() ? model()->rowCount() - 1 : -1;
    viewport()->update();
    event->acceptProposedAction();
}

void NowPlayingQueueList::dragLeaveEvent(QDragLeaveEvent*) {
    indicatorRow_.reset();
    viewport()->update();
}

void NowPlayingQueueList::dropEvent(QDropEvent* event) {
    // Cleared before the check, so a refused drop also erases the line.
    indicatorRow_.reset();
    viewport()->update();
    if (!isQueueDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (onDropAfter)
        onDropAfter(event->mimeData(), dropRow(event->position().toPoint()));
}

void NowPlayingQueueList::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!indicatorRow_ || *indicatorRow_ < 0 || !model())
        return;
    const QRect r = visualRect(model()->index(*indicatorRow_, 0));
    QPainter p(viewport());
    // QRect::bottom() is top + height - 1: a 40 pixel row at 0 has bottom 39, and the line fills
    // pixels 38 and 39.
    p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), ThemeTokens::current().accent);
}

}  // namespace corvanel
