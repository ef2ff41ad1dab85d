/*
 * Computes what a glow control shows from its state alone, and maps slider values to positions and
 * back. glowLook() keeps no state, so a caller can ask for several states and blend between them.
 */
#include "ui/kit/GlowStyle.h"

#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

GlowLook glowLook(GlowControlKind kind, const GlowInputs& in) {
    GlowLook look;
    QColor glow = in.accent;
    switch (kind) {
    // A fixed icon colour wins over press and hover, and press wins over hover. Being active turns
    // on the glow but, unlike for the text button, does not brighten the symbol.
    case GlowControlKind::iconButton:
        look.glowShown = in.hovered || in.active;
        glow = in.glowColor;
        look.scale = in.pressed ? 0.9 : 1.0;
        if (in.iconColor)
            look.foreground = *in.iconColor;
        else if (in.pressed)
            look.foreground = adjustingBrightness(in.accent, -0.2);
        else if (in.hovered)
            look.foreground = adjustingBrightness(in.accent, 0.2);
        else
            look.foreground = in.accent;
        break;
    case GlowControlKind::textButton:
        look.glowShown = in.hovered || in.active;
        look.scale = in.pressed ? 0.9 : 1.0;
        if (in.pressed)
            look.foreground = adjustingBrightness(in.accent, -0.2);
        else if (in.active || in.hovered)
            look.foreground = adjustingBrightness(in.accent, 0.2);
        else
            look.foreground = in.accent;
        break;
    // Leaves `foreground` empty, so a caller must test it before dereferencing.
    case GlowControlKind::modifier:
        look.glowShown = in.hovered;
        look.scale = in.pressed ? in.pressScale : 1.0;
        break;
    case GlowControlKind::sliderThumb: {
        const bool hovered = in.hovered && !in.disabled;
        look.glowShown = hovered;
        if (in.disabled)
            look.foreground = ThemeTokens::systemGray();
        else
            look.foreground = hovered ? in.accentBright : in.accent;
        break;
    }
    }
    if (look.glowShown) {
        look.glowColor = withOpacity(glow, in.glowOpacity);
        look.glowRadius = in.glowRadius;
    } else {
        // Keeps the hue at zero alpha, so on and off differ only in opacity and radius.
        look.glowColor = withOpacity(glow, 0.0);
        look.glowRadius = 0.0;
    }
    return look;
}

double GlowSliderMapping::fraction(double value) const {
    const double span = upper - lower;
    // Written as !(span > 0.0) to catch a reversed range along with an empty one, before the
    // division.
    if (!std::isfinite(span) || !(span > 0.0) || !std::isfinite(value))
        return 0.0;
    double f = (value - lower) / span;
    if (f <= 0.0)
        f = 0.0;
    if (f > 1.0)
        f = 1.0;
    return f;
}

double GlowSliderMapping::valueAt(double x, double width) const {
    const double f = width > 0.0 && std::isfinite(x) ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    return lower + f * (upper - lower);
}

}  // namespace corvanel
