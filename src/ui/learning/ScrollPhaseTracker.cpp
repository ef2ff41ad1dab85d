/*
 * Watches wheel events on the viewport and the vertical scroll bar's press and release, and folds
 * both into one phase. Each change goes through setPhase, which reports it. The quiet timer ends
 * wheel phases that bring no end event, and a held slider outranks the wheel. The filter only
 * observes, so scrolling itself goes on as usual.
 */
#include "ui/learning/ScrollPhaseTracker.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvanel {

ScrollPhaseTracker::ScrollPhaseTracker(QAbstractScrollArea* area) : QObject(area), area_(area) {
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        sliderDown_ = true;
        wheelQuiet_.cancel();
        setPhase(Phase::tracking);
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        sliderDown_ = false;
        setPhase(Phase::idle);
    });
}

ScrollPhaseTracker::~ScrollPhaseTracker() {
    wheelQuiet_.cancel();
}

void ScrollPhaseTracker::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    // Stored before the signal goes out, so a slot that reads phase() sees the new value.
    phase_ = phase;
    Q_EMIT phaseChanged(phase);
}

void ScrollPhaseTracker::setAnimating(bool animating) {
    // Without this, the end of a program scroll the user has interrupted would report idle in the
    // middle of a gesture.
    if (isUserScrolling())
        return;
    setPhase(animating ? Phase::animating : Phase::idle);
}

void ScrollPhaseTracker::armWheelQuiet() {
    // Each notch restarts the wait, so idle comes 0.15 s after the last one.
    wheelQuiet_.cancel();
    wheelQuiet_ = Clock::shared().schedule(kWheelQuiet, this, [this] {
        if (!sliderDown_ && (phase_ == Phase::interacting || phase_ == Phase::decelerating))
            setPhase(Phase::idle);
    });
}

bool ScrollPhaseTracker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || sliderDown_)
        return QObject::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    switch (wheel->phase()) {
    case Qt::ScrollBegin:
    case Qt::ScrollUpdate:
        wheelQuiet_.cancel();
        setPhase(Phase::interacting);
        break;
    case Qt::ScrollMomentum:
        setPhase(Phase::decelerating);
        armWheelQuiet();  // in case the coast's end never comes
        break;
    case Qt::ScrollEnd:
        wheelQuiet_.cancel();
        setPhase(Phase::idle);
        break;
    case Qt::NoScrollPhase:
        // A mouse wheel has no phases: its notches count as the user's
        // scroll until they stop coming.
        setPhase(Phase::interacting);
        armWheelQuiet();
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvanel
