#pragma once

#include <QColor>
#include <QImage>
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

// The device pixel ratio the scenes make their pictures at: 1...4, and 1 for
// a ratio that is not a number.
inline double pictureRatio(double devicePixelRatio) {
    return std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 1.0, 4.0) : 1.0;
}

// A clear premultiplied picture of `pixels` device pixels at `ratio`, to paint into.
inline QImage clearPicture(QSize pixels, double ratio) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace corvanel::stagepaint
