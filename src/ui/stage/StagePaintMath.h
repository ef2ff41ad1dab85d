#pragma once

#include <QColor>
#include <algorithm>
#include <cmath>

namespace corvanel::stagepaint {

// `c` with its alpha scaled by `a`, clamped to 0...1; a NaN scale hides it.
inline QColor alpha(QColor c, double a) {
    c.setAlphaF(float(std::clamp(std::isfinite(a) ? a : 0.0, 0.0, 1.0) * c.alphaF()));
    return c;
}

// Outside input reaches the scenes' maths as 0 when it is not a number.
inline double finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace corvanel::stagepaint
