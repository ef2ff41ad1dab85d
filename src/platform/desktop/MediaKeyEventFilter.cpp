#include "platform/desktop/MediaKeyEventFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvanel {

MediaKeyEventFilter::MediaKeyEventFilter(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

MediaKeyEventFilter::~MediaKeyEventFilter() { remove(); }

void MediaKeyEventFilter::install() {
    if (installed_ || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void MediaKeyEventFilter::remove() {
    if (!installed_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
}

bool MediaKeyEventFilter::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses reach the handler, and each press once: the
    // application filter sees a key event once per receiving object, so the
    // event is taken where it starts, at the focus window.
    if (event->type() != QEvent::KeyPress || !handler_ || !watched->isWindowType())
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    switch (key->key()) {
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaPause:
        case Qt::Key_MediaTogglePlayPause:
            return handler_(MediaKey::play);
        case Qt::Key_MediaNext:
            return handler_(MediaKey::nextTrack);
        case Qt::Key_MediaPrevious:
            return handler_(MediaKey::previousTrack);
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace corvanel
