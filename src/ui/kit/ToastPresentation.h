#pragma once

namespace corvanel {

// How one toast looks over time: it fades and grows in over 0.3 s from the
// moment it is first shown, and fades and shrinks out over 0.3 s once its
// duration has passed (the manager removes it 0.3 s after that).
class ToastPresentation {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kHiddenScale = 0.95;

    ToastPresentation(double shownAt, double duration);

    // 0 (hidden) ... 1 (fully shown).
    double visibility(double now) const;
    double opacity(double now) const { return visibility(now); }
    double scale(double now) const { return kHiddenScale + (1.0 - kHiddenScale) * visibility(now); }
    // True while the toast fades in or out at `now`.
    bool isAnimating(double now) const;
    // When the fade-out starts.
    double hideAt() const { return shownAt_ + duration_; }

private:
    double shownAt_;
    double duration_;
};

}  // namespace corvanel
