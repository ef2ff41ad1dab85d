#pragma once

#include <QPointF>

class QImage;

namespace corvanel {

// Round-ended bars written straight into an Alpha8 mask, for glow layers that
// are blurred next. QPainter hands every translucent stroke of a few hundred
// spans to its fill threads; a frame of a hundred bars then spends far more on
// waking threads than on pixels.
class CapsuleMask {
public:
    // Lays a bar from `a` to `b` (mask pixels), `radius` wide on each side,
    // over what the mask holds, as white at `opacity` would be. Points outside
    // the mask and non-finite input draw nothing.
    static void add(QImage& mask, QPointF a, QPointF b, double radius, double opacity);
};

}  // namespace corvanel
