/*
 * Draws round-ended bars into an 8-bit mask by measuring how far each pixel's centre lies from the
 * bar's middle line and turning that distance into coverage. The work is cut down in steps:
 * unusable input is refused, the bar's box is clipped to the mask, and each row is narrowed to the
 * columns the bar can touch. Each bar is blended over the bytes already there, so successive calls
 * build up one picture.
 */
#include "ui/kit/CapsuleMask.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace corvanel {

void CapsuleMask::add(QImage& mask, QPointF a, QPointF b, double radius, double opacity) {
    if (mask.format() != QImage::Format_Alpha8 || mask.isNull())
        return;
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()) ||
        !std::isfinite(radius) || !std::isfinite(opacity) || radius <= 0 || opacity <= 0)
        return;
    opacity = std::min(opacity, 1.0);
    // Coverage falls to zero at radius + 0.5, so one pixel more than the radius takes in every
    // pixel that can be touched.
    const double reach = radius + 1;
    const int x0 = std::max(0, int(std::floor(std::min(a.x(), b.x()) - reach)));
    const int y0 = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
    const int x1 = std::min(mask.width() - 1, int(std::ceil(std::max(a.x(), b.x()) + reach)));
    const int y1 = std::min(mask.height() - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
    if (x0 > x1 || y0 > y1)
        return;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    uchar* const bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    for (int y = y0; y <= y1; ++y) {
        uchar* row = bits + y * stride;
        const double py = y + 0.5 - a.y();
        // Only the columns a pixel of this row can be covered in: points
        // within `reach` of the segment whose nearest point lies within
        // `reach` rows of this one. A slanted bar's box is mostly empty.
        int from = x0, to = x1;
        // A level bar would divide by zero here; its rows keep the full width of the box.
        if (dy != 0) {
            const double ta = std::clamp((py - reach) / dy, 0.0, 1.0), tb = std::clamp((py + reach) / dy, 0.0, 1.0);
            const double xa = a.x() + std::min(ta, tb) * dx, xb = a.x() + std::max(ta, tb) * dx;
            from = std::max(x0, int(std::floor(std::min(xa, xb) - reach)) - 1);
            to = std::min(x1, int(std::ceil(std::max(xa, xb) + reach)) + 1);
        }
        for (int x = from; x <= to; ++x) {
            const double px = x + 0.5 - a.x();
            // Distance from the pixel's centre to the segment.
            const double t = lengthSquared > 0 ? std::clamp((px * dx + py * dy) / lengthSquared, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx;
            const double ey = py - t * dy;
            // The edge fades over one pixel. With radius 3, a distance of 2.5 gives 1, 3 gives 0.5
            // and 3.5 gives 0.
            const double coverage = std::clamp(radius + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
            if (coverage <= 0)
                continue;
            const int source = int(std::lround(coverage * opacity * 255));
            // Source-over in whole numbers: 128 laid over 128 gives 128 + 128 * 127 / 255 = 191.
            // The sum cannot pass 255, so the byte never wraps.
            row[x] = uchar(source + row[x] * (255 - source) / 255);
        }
    }
}

}  // namespace corvanel
