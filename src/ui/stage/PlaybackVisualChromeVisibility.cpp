/*
 * Shows the overlay controls and the pointer on input in one window and hides both after a quiet
 * spell. While tracking, an application-wide event filter turns matching input into
 * registerActivity, which shows both, raises the generation and has scheduleHide restart the
 * countdown. startTracking must come first, as scheduleHide does nothing without it.
 */
#include "ui/stage/PlaybackVisualChromeVisibility.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace corvanel {

PlaybackVisualChromeVisibility::PlaybackVisualChromeVisibility(QObject* parent) : QObject(parent) {}

PlaybackVisualChromeVisibility::~PlaybackVisualChromeVisibility() {
    hideWorkItem_.cancel();
    if (tracking_ && qApp)
        qApp->removeEventFilter(this);
}

PlaybackVisualChromeVisibility& PlaybackVisualChromeVisibility::shared() {
    // Call this first once the application object exists: it becomes the parent and deletes the
    // instance.
    static auto* instance = new PlaybackVisualChromeVisibility(qApp);
    return *instance;
}

void PlaybackVisualChromeVisibility::startTracking(QWidget* window) {
    trackedWindow_ = window;
    if (!tracking_) {
        tracking_ = true;
        qApp->installEventFilter(this);
        showCursor();
        setVisible(true);
        ++activityGeneration_;
        Q_EMIT activityGenerationChanged(activityGeneration_);
    }
    scheduleHide();
}

void PlaybackVisualChromeVisibility::scheduleHide() {
    if (!tracking_)
        return;
    // Cancelling first leaves a single countdown, counted from the latest call.
    hideWorkItem_.cancel();
    hideWorkItem_ = Clock::shared().schedule(kHideDelay, this, [this] {
        setVisible(false);
        hideCursor();
    });
}

void PlaybackVisualChromeVisibility::registerActivity() {
    showCursor();
    setVisible(true);
    ++activityGeneration_;
    Q_EMIT activityGenerationChanged(activityGeneration_);
    scheduleHide();
}

void PlaybackVisualChromeVisibility::stopTracking() {
    if (tracking_)
        qApp->removeEventFilter(this);
    tracking_ = false;
    trackedWindow_ = nullptr;
    hideWorkItem_.cancel();
    hideWorkItem_ = TimerHandle();
    // With the countdown cancelled, what it hid must come back here; showCursor works from
    // cursorWindow_, so clearing trackedWindow_ above does no harm.
    showCursor();
    setVisible(true);
}

bool PlaybackVisualChromeVisibility::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            break;
        default:
            return false;
    }
    // An event travels up the widgets that ignore it: it counts once.
    if (event == lastEvent_)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A child widget resolves to its top-level window, so the tracked widget must be one itself; a
    // dialog is its own window and does not count.
    if (trackedWindow_ && widget && widget->window() == trackedWindow_) {
        lastEvent_ = event;
        registerActivity();
    }
    return false;  // observed, never consumed
}

void PlaybackVisualChromeVisibility::setVisible(bool visible) {
    if (isVisible_ == visible)
        return;
    isVisible_ = visible;
    Q_EMIT isVisibleChanged(visible);
}

void PlaybackVisualChromeVisibility::hideCursor() {
    if (cursorIsHidden_ || !trackedWindow_)
        return;
    trackedWindow_->setCursor(Qt::BlankCursor);
    // Kept apart from trackedWindow_, which startTracking may replace, so the blank cursor comes
    // off the window it was set on.
    cursorWindow_ = trackedWindow_;
    cursorIsHidden_ = true;
}

void PlaybackVisualChromeVisibility::showCursor() {
    if (!cursorIsHidden_)
        return;
    if (cursorWindow_)
        cursorWindow_->unsetCursor();
    cursorWindow_ = nullptr;
    cursorIsHidden_ = false;
}

}  // namespace corvanel
