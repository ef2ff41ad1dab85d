/*
 * Holds the two texts of a banner and the four animated values that move and fade them.
 * setContent() starts a roll, the host draws from sample() while isMoving() holds, and a scheduled
 * tidy-up ends it. Until then previousContent_ remains the outgoing text, which the host still has
 * to draw.
 */
#include "ui/kit/RollingBannerState.h"

#include "platform/dispatch/Clock.h"

#include <cmath>

namespace corvanel {

// A negative, zero or non-finite duration becomes 0.
RollingBannerState::RollingBannerState(double animationDuration, QObject* context)
    : animationDuration_(std::isfinite(animationDuration) && animationDuration > 0.0 ? animationDuration : 0.0),
      context_(context) {}

void RollingBannerState::appear(const QString& content) {
    content_ = content;
    // previousContent_ stays as it was, so a first real text after an empty start rolls in with no
    // old text shown.
    if (content.isEmpty())
        return;
    newOffset_.set(0.0);
    newOpacity_.set(1.0);
    previousContent_ = content;
}

void RollingBannerState::setContainerHeight(double height) {
    if (std::isfinite(height) && height >= 0.0)
        containerHeight_ = height;
}

void RollingBannerState::setContent(const QString& content, double now, bool reduceMotion) {
    content_ = content;
    if (content == previousContent_)
        return;
    if (reduceMotion) {
        newOffset_.set(0.0);
        newOpacity_.set(1.0);
        isAnimating_ = false;
        previousContent_ = content;
        return;
    }
    // Read once per roll, so a new height applies from the next one. At 20 the new text goes from
    // 10 to 0 and the old from 0 to -10.
    const double h = containerHeight_;
    isAnimating_ = true;
    newOffset_.set(0.5 * h);
    newOpacity_.set(0.0);
    oldOffset_.set(0.0);
    oldOpacity_.set(1.0);
    using Curve = AnimatedValue::Curve;
    newOffset_.animateTo(0.0, now, animationDuration_, Curve::linear);
    newOpacity_.animateTo(1.0, now, animationDuration_, Curve::linear);
    oldOffset_.animateTo(-0.5 * h, now, animationDuration_, Curve::linear);
    oldOpacity_.animateTo(0.0, now, animationDuration_, Curve::linear);
    // Each roll tidies up with the text it brought in, even if another
    // roll started meanwhile.
    Clock::shared().schedule(animationDuration_, context_.data(), [this, content, guard = context_] {
        // The guard watches the context, not this object, which must therefore live as long as the
        // context does.
        if (!guard)
            return;
        isAnimating_ = false;
        previousContent_ = content;
    });
}

RollingBannerState::Frame RollingBannerState::sample(double now) const {
    Frame f;
    f.showOld = isAnimating_ && !previousContent_.isEmpty();
    f.oldOffset = oldOffset_.valueAt(now);
    f.oldOpacity = oldOpacity_.valueAt(now);
    f.newOffset = newOffset_.valueAt(now);
    f.newOpacity = newOpacity_.valueAt(now);
    return f;
}

bool RollingBannerState::isMoving(double now) const {
    return newOffset_.isAnimating(now) || newOpacity_.isAnimating(now) || oldOffset_.isAnimating(now) ||
           oldOpacity_.isAnimating(now);
}

}  // namespace corvanel
