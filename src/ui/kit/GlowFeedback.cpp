/*
 * Turns hover and press flags into progress values that glide between 0 and 1, repainting the
 * widget at each step. A setter starts an animation only when its flag really changes.
 */
#include "ui/kit/GlowFeedback.h"

#include "ui/kit/GlowStyle.h"

#include <algorithm>

namespace corvanel {

GlowFeedback::GlowFeedback(QWidget* widget) : widget_(widget), hoverAnimation_(widget), pressAnimation_(widget) {}

void GlowFeedback::animateHover() {
    // Starting from the value reached so far avoids a jump on reversal: left at 0.4, the hover
    // runs from 0.4 down to 0.
    const double from = hoverProgress_;
    const double to = hovered_ ? 1.0 : 0.0;
    hoverAnimation_.start(kGlowHoverDuration, [this, from, to](double p) {
        hoverProgress_ = from + (to - from) * p;
        widget_->update();
    });
}

void GlowFeedback::animatePress() {
    const double from = pressProgress_;
    const double to = pressed_ ? 1.0 : 0.0;
    pressAnimation_.start(kGlowPressDuration, [this, from, to](double p) {
        pressProgress_ = from + (to - from) * p;
        widget_->update();
    });
}

void GlowFeedback::setHovered(bool hovered) {
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    animateHover();
}

void GlowFeedback::setPressed(bool pressed) {
    if (pressed_ == pressed)
        return;
    pressed_ = pressed;
    animatePress();
}

void GlowFeedback::click() {
    // Does nothing if already pressed, but the release below is scheduled all the same.
    setPressed(true);
    // Each click releases its own feedback 0.1 s later.
    release_ = Clock::shared().schedule(kGlowPressDuration, widget_, [this] { setPressed(false); });
}

}  // namespace corvanel
