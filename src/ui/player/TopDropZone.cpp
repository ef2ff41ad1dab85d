/*
 * Accepts drags that the queue list recognises as its own, highlights itself while one is over it,
 * and hands the dropped data to the onDrop callback. Moving the track is left to that callback;
 * without one a drop changes nothing.
 */
#include "ui/player/TopDropZone.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/player/NowPlayingQueueList.h"

#include <QDragEnterEvent>
#include <QPainter>

namespace corvanel {

TopDropZone::TopDropZone(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topDropZone"));
    setFixedHeight(4);
    setAcceptDrops(true);
}

void TopDropZone::paintEvent(QPaintEvent*) {
    if (!isDropTarget_)
        return;
    QPainter p(this);
    const QColor accent = ThemeTokens::current().accent;
    p.fillRect(rect(), withOpacity(accent, 0.1));
    p.fillRect(QRect(0, 0, width(), 2), accent);
}

void TopDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (!NowPlayingQueueList::isQueueDrag(event))
        return;  // text or files from elsewhere: not a drop target
    // Accepting here is what lets Qt deliver the drop later.
    isDropTarget_ = true;
    update();
    event->acceptProposedAction();
}

void TopDropZone::dragLeaveEvent(QDragLeaveEvent*) {
    isDropTarget_ = false;
    update();
}

void TopDropZone::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight is cleared here too.
    isDropTarget_ = false;
    update();
    if (!NowPlayingQueueList::isQueueDrag(event))
        return;
    event->acceptProposedAction();
    if (onDrop)
        onDrop(event->mimeData());
}

}  // namespace corvanel
