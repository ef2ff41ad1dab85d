#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;

namespace corvanel {

// Soft glows: a shape's alpha mask blurred by three box passes (close to a
// Gaussian of sigma = radius / 2) and tinted. Results are cached by look and
// device pixel ratio, so a glow is blurred once, not per paint. Main thread.
class GlowRenderer {
public:
    // The blurred alpha of `mask` (any format with alpha), grown by the blur's
    // reach on every side; `radius` in device pixels.
    static QImage blurredAlpha(const QImage& mask, double radius);
    // `image` blurred in all four channels by the same passes, its size kept
    // and its edges extended (an opaque picture stays opaque to the border).
    // ARGB32 premultiplied; `radius` in pixels of `image`.
    static QImage blurredImage(const QImage& image, double radius);
    // `coverage` (one byte a pixel, as blurredAlpha gives it) in `color`, its
    // alpha included: premultiplied, by hand, no painter.
    static QImage tintedCoverage(const QImage& coverage, const QColor& color);
    // Margin the blur adds on each side, in device pixels.
    static int margin(double radius);

    // The glow of the shape named `lookKey` (made by `makeMask` on a miss),
    // tinted in `color` (its alpha included), cached. The image carries the
    // mask's device pixel ratio.
    static QImage glow(const QString& lookKey, const QImage& mask, double radius, const QColor& color);
    // Draws the glow of `mask` centred on the rectangle the mask would fill at
    // `topLeft` (logical coordinates).
    static void drawGlow(QPainter& painter, const QPointF& topLeft, const QString& lookKey, const QImage& mask,
                         double radius, const QColor& color);
    static int cachedCount();
    static void clearCache();
};

}  // namespace corvanel
