#pragma once

#include <QColor>
#include <optional>

namespace corvanel {

// Which of the shared glow controls a look is for.
enum class GlowControlKind { iconButton, textButton, modifier, sliderThumb };

// What a glow control shows in one state.
struct GlowLook {
    bool glowShown = false;
    QColor glowColor;        // transparent when the glow is off
    double glowRadius = 0.0; // 0 when the glow is off
    double scale = 1.0;      // about the control's centre
    std::optional<QColor> foreground;  // none: unchanged (the modifier)
};

// The state and arguments a look is computed from.
struct GlowInputs {
    bool hovered = false;
    bool pressed = false;
    bool active = false;
    bool disabled = false;             // slider only
    std::optional<QColor> iconColor;   // icon button only
    QColor accent;                     // the theme accent
    QColor accentBright;               // the slider's hovered thumb
    QColor glowColor;                  // icon button; the others glow in the accent
    double glowOpacity = 0.0;
    double glowRadius = 0.0;
    double pressScale = 0.9;           // modifier only
};

// The look of a glow control, from the shared rules of hover, press and activity.
GlowLook glowLook(GlowControlKind kind, const GlowInputs& in);

// Hover animates over 0.15 s, press feedback over 0.1 s, both ease-in-out.
inline constexpr double kGlowHoverDuration = 0.15;
inline constexpr double kGlowPressDuration = 0.1;

// The slider's value to position mapping.
struct GlowSliderMapping {
    double lower = 0.0;
    double upper = 1.0;
    // (value - lower) / (upper - lower) limited to 0...1; 0 for an empty or
    // non-finite range or value.
    double fraction(double value) const;
    // The value under the pointer at `x` of a slider `width` wide.
    double valueAt(double x, double width) const;
    // Centre of the thumb for `value` on a slider `width` wide.
    double thumbCentre(double value, double width) const { return width * fraction(value); }
};

}  // namespace corvanel
