/*
 * Draws a closed polyline as an 8-bit coverage image and colours such an image from a picture. The
 * coverage comes from the distance between pixel centres and the segments near them; the tint
 * multiplies the picture's premultiplied pixels by it. Both results span only `box`, whose corner
 * is the offset to the coordinates of the polyline and the fill.
 */
#include "ui/stage/WaveformLineRaster.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

QImage WaveformLineRaster::coverage(const QPolygonF& polyline, double width, const QRect& box) {
    QImage out(std::max(box.width(), 1), std::max(box.height(), 1), QImage::Format_Alpha8);
    out.fill(0);
    const double half = std::isfinite(width) ? std::clamp(width, 0.0, 256.0) / 2 : 0.0;
    const qsizetype n = polyline.size();
    if (box.isEmpty() || n == 0 || !(half > 0))
        return out;
    const double reach = half + 0.5;  // coverage falls from 1 to 0 over a pixel at the edge
    const int w = out.width(), h = out.height();
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polyline[i] - QPointF(box.topLeft());
        // The index wraps, so the last point joins the first; a single point pairs with itself and
        // leaves a round dot.
        const QPointF b = polyline[(i + 1) % n] - QPointF(box.topLeft());
        // Converting NaN or infinity to int is undefined, so such a segment is left out.
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            continue;
        const int left = std::max(0, int(std::floor(std::min(a.x(), b.x()) - reach)));
        const int right = std::min(w - 1, int(std::ceil(std::max(a.x(), b.x()) + reach)));
        const int top = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
        const int bottom = std::min(h - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double length2 = dx * dx + dy * dy;
        const double inverse = length2 > 0 ? 1 / length2 : 0;
        for (int y = top; y <= bottom; ++y) {
            uchar* row = bits + qsizetype(y) * stride;
            const double py = y + 0.5 - a.y();
            for (int x = left; x <= right; ++x) {
                const double px = x + 0.5 - a.x();
                const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
                const double ex = px - t * dx, ey = py - t * dy;
                // With a width of 2, reach is 1.5: a pixel centre 0.5 away gets full coverage, one
                // 1.0 away gets 0.5, stored as 128, and from 1.5 on there is none.
                const double c = reach - std::sqrt(ex * ex + ey * ey);
                if (!(c > 0))
                    continue;
                const uchar v = uchar(std::min(c, 1.0) * 255 + 0.5);
                // The greatest value is kept, not the sum, so joints and crossings do not come out
                // denser than the line.
                if (v > row[x])
                    row[x] = v;
            }
        }
    }
    return out;
}

QImage WaveformLineRaster::tinted(const QImage& coverage, const QImage& fill, const QRect& box) {
    QImage out(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(0);
    if (coverage.format() != QImage::Format_Alpha8 || fill.format() != QImage::Format_ARGB32_Premultiplied)
        return out;
    const QRect area = QRect(box.topLeft(), coverage.size()).intersected(fill.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* c = coverage.constScanLine(y - box.y()) + (area.x() - box.x());
        const auto* f = reinterpret_cast<const quint32*>(fill.constScanLine(y)) + area.x();
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y - box.y())) + (area.x() - box.x());
        for (int x = 0; x < area.width(); ++x) {
            const quint32 a = c[x];
            if (a == 0)
                continue;
            const quint32 p = f[x];
            // Works on two channels at once, each in a 16-bit lane. Adding 128 and then the high
            // byte divides by 255 with rounding: 200 at coverage 128 gives 25728, plus 100 is
            // 25828, and the shift by 8 leaves 100.
            quint32 rb = (p & 0xff00ffu) * a + 0x800080u;
            rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
            quint32 ag = ((p >> 8) & 0xff00ffu) * a + 0x800080u;
            // No shift down here: the high bytes of the lanes are already where alpha and green
            // belong.
            ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
            o[x] = rb | ag;
        }
    }
    return out;
}

}  // namespace corvanel
