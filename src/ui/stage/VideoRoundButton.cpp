/*
 * Paints a round translucent button by hand and gives it its own hit area, key handling and
 * loading spinner. The setters for symbol, opacity and loading return early when nothing changes;
 * otherwise they store the value, mirror it in a dynamic property and ask for a repaint, and
 * paintEvent draws from the stored members. The spinner needs a timer, which setLoading and the
 * show and hide events start or stop through updateSpinnerTimer.
 */
#include "ui/stage/VideoRoundButton.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/SymbolIcons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimerEvent>

namespace corvanel {

VideoRoundButton::VideoRoundButton(int size, bool prominent, QWidget* parent)
    : QAbstractButton(parent), size_(size), prominent_(prominent) {
    setFixedSize(size, size);
    // With tab focus alone, a mouse click presses the button but leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setProperty("contentOpacity", 1.0);
}

void VideoRoundButton::setSymbol(const QString& name) {
    if (name == symbol_)
        return;
    symbol_ = name;
    setProperty("symbol", name);
    update();
}

void VideoRoundButton::setLabel(const QString& text) {
    if (text == this->text() && text == accessibleName())
        return;
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

void VideoRoundButton::setContentOpacity(double opacity) {
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    setProperty("contentOpacity", opacity);
    update();
}

void VideoRoundButton::setLoading(bool loading) {
    if (loading == loading_)
        return;
    loading_ = loading;
    setProperty("loading", loading);
    updateSpinnerTimer();
    update();
}

void VideoRoundButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The two factors multiply: a content opacity of 0.4 on a held button paints at 0.28.
    p.setOpacity(opacity_ * (isDown() ? 0.7 : 1.0));
    const QRectF circle(0, 0, size_, size_);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, prominent_ ? 0.18 : 0.1));
    p.drawEllipse(circle);
    if (loading_) {
        paintSpinner(p, circle.center());
    } else if (!symbol_.isEmpty()) {
        const int icon = prominent_ ? 14 : 11;
        const QImage image = SymbolIcons::image(symbol_, QSize(icon, icon), Qt::white, devicePixelRatioF());
        // The target is in logical pixels while the image is requested at the screen's pixel
        // ratio. In a 28 px plain button the 11 px icon starts at 14 - 5.5 = 8.5.
        const QRectF target(circle.center() - QPointF(icon / 2.0, icon / 2.0), QSizeF(icon, icon));
        p.drawImage(target, image);
    }
    if (FocusRing::isShown(this)) {
        // Back to full opacity, so that a dimmed button still shows a clear focus ring.
        p.setOpacity(1.0);
        FocusRing::paint(p, circle, size_ / 2.0);
    }
}

bool VideoRoundButton::hitButton(const QPoint& pos) const {
    // Squared distances avoid a root. At size 28 the limit is 196, so the corner (0, 0), at 392,
    // is outside.
    const QPointF d = QPointF(pos) - QPointF(size_ / 2.0, size_ / 2.0);
    return d.x() * d.x() + d.y() * d.y() <= size_ * size_ / 4.0;
}

void VideoRoundButton::keyPressEvent(QKeyEvent* event) {
    // Space belongs to play/pause: it goes on to the video view. Return is
    // the keyboard's way to press.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void VideoRoundButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spinnerTimer_) {
        spinnerStep_ = (spinnerStep_ + 1) % 8;
        update();
        return;
    }
    QAbstractButton::timerEvent(event);
}

void VideoRoundButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    updateSpinnerTimer();
}

void VideoRoundButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    updateSpinnerTimer();
}

// Eight ticks, the lit one going round.
void VideoRoundButton::paintSpinner(QPainter& p, QPointF centre) const {
    const double outer = size_ * 0.24;
    const double inner = outer * 0.5;
    p.save();
    p.translate(centre);
    for (int i = 0; i < 8; ++i) {
        // How many steps ago tick i was lit. The added 8 keeps it from going negative: step 2 and
        // tick 5 give -3, then 5, so that tick is drawn at alpha 0.5.
        const int age = ((spinnerStep_ - i) % 8 + 8) % 8;
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 1.0 - age * 0.1), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.rotate(45);
    }
    p.restore();
}

void VideoRoundButton::updateSpinnerTimer() {
    const bool run = loading_ && isVisible();
    // An id of 0 means no timer is running. Checking it lets this be called repeatedly without
    // starting a second timer.
    if (run && !spinnerTimer_)
        spinnerTimer_ = startTimer(100);
    else if (!run && spinnerTimer_) {
        killTimer(spinnerTimer_);
        spinnerTimer_ = 0;
    }
}

}  // namespace corvanel
