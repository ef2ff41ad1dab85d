/*
 * Animates a button's icon from the shared frame clock: starting saves the icon and subscribes,
 * ticks swap in a newly drawn frame when the step changes, and stopping unsubscribes and puts the
 * icon back. A nonzero subscription id is what marks the spinner as running.
 */
#include "ui/kit/ButtonSpinner.h"

#include "ui/kit/FrameTicker.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace corvanel {

ButtonSpinner::ButtonSpinner(QAbstractButton* button) : QObject(button), button_(button) {}

// The clock's callback captures this, so the subscription must end with the object.
ButtonSpinner::~ButtonSpinner() {
    if (frames_)
        FrameTicker::shared().stop(frames_);
}

QIcon ButtonSpinner::frame(const QColor& color, int step, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(kSize, kSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kSize / 2.0, kSize / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor tick = color;
        // Steps since this tick was lit, wrapped to 0...11: at step 2, tick 1 has age 1 and keeps
        // 0.875 of the opacity, while tick 5 has age 9 and gets the floor of 0.2.
        const int age = ((step - i) % 12 + 12) % 12;
        tick.setAlphaF(float(tick.alphaF() * std::max(0.2, 1.0 - age / 8.0)));
        p.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -kSize * 0.22), QPointF(0, -kSize * 0.45));
        p.rotate(30);
    }
    p.end();
    return QIcon(pixmap);
}

void ButtonSpinner::setSpinning(bool spinning) {
    if (!button_ || spinning == isSpinning())
        return;
    if (!spinning) {
        FrameTicker::shared().stop(frames_);
        frames_ = 0;
        // No real step is -1, so the next start draws its first frame whatever the clock shows.
        step_ = -1;
        button_->setIcon(restingIcon_);
        return;
    }
    restingIcon_ = button_->icon();
    const auto turn = [this](double now) {
        const int step = int(std::floor(now * kRate)) % 12;
        if (step == step_ || !button_)
            return;
        step_ = step;
        button_->setIcon(frame(button_->palette().color(QPalette::ButtonText), step, button_->devicePixelRatioF()));
    };
    frames_ = FrameTicker::shared().start(button_, turn, kRate);
    // Shows the first frame at once instead of waiting for a tick.
    turn(FrameTicker::shared().now());
}

}  // namespace corvanel
