#include "ui/kit/BusyBar.h"

#include "ui/kit/FrameTicker.h"

#include <QEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace corvanel {

BusyBar::BusyBar(bool running, QWidget* parent) : QProgressBar(parent), running_(running) {
    setRange(0, 0);
    setTextVisible(false);
}

void BusyBar::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    update();  // a running bar's first paint starts the style's animation
}

bool BusyBar::event(QEvent* event) {
    if (event->type() == QEvent::StyleAnimationUpdate) {
        // Left unaccepted, the style's animation stops itself: nothing ticks
        // for a bar that stands still or that nobody can see.
        if (!running_ || !FrameTicker::isOnScreen(this)) {
            event->ignore();
            return true;
        }
        ++animationFrames_;
    }
    return QProgressBar::event(event);
}

void BusyBar::paintEvent(QPaintEvent* event) {
    if (running_) {
        QProgressBar::paintEvent(event);
        return;
    }
    // The same drawing at the animation's first step. The style starts an
    // animation for whatever object the option names (even none, and that
    // one would run for ever): here a stand-in that goes, with it, at once.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    QObject standIn;
    option.styleObject = &standIn;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

}  // namespace corvanel
