/*
 * Computes a toast's visibility purely from the time passed in, with no timer or changing state.
 */
#include "ui/kit/ToastPresentation.h"

#include "ui/kit/AnimatedValue.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

ToastPresentation::ToastPresentation(double shownAt, double duration)
    : shownAt_(shownAt), duration_(std::isfinite(duration) && duration > 0.0 ? duration : 0.0) {}

double ToastPresentation::visibility(double now) const {
    auto fadeIn = [this](double t) { return Easing::easeInOut((t - shownAt_) / kFadeDuration); };
    if (now < hideAt())
        return fadeIn(now);
    // The fade-out starts from wherever the fade-in had got to.
    const double from = fadeIn(hideAt());
    // With a duration of 0.15 s the fade-in is cut off halfway through its 0.3 s; scaling by the
    // value reached there avoids a jump.
    return from * (1.0 - Easing::easeInOut((now - hideAt()) / kFadeDuration));
}

bool ToastPresentation::isAnimating(double now) const {
    // Each interval leaves out its end, so at exactly 0.3 s the fade counts as finished.
    return (now >= shownAt_ && now < shownAt_ + kFadeDuration) || (now >= hideAt() && now < hideAt() + kFadeDuration);
}

}  // namespace corvanel
