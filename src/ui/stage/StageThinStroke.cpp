/*
 * Draws lines and capsules in two steps: addCapsule() raises the coverage of the pixels near a
 * segment and notes the columns visited in each row, then composite() blends that coverage onto
 * the layer in one colour. Between shapes the coverage is all zero and the span list empty, and
 * each drawing method keeps this by compositing whatever it added. The spans already blended are
 * kept until reset(), which erases by them, and dirtyBands() uses them to limit what is copied to
 * the screen. reset() has to come first, as nothing is added to an empty layer.
 */
#include "ui/stage/StageThinStroke.h"

#include "ui/kit/RowBands.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace corvanel {

void StageThinStroke::reset(QSize size) {
    size = size.expandedTo(QSize(1, 1)).boundedTo(QSize(16384, 16384));
    // At an unchanged size only the strips painted since the last reset are erased. The coverage
    // needs no clearing, since composite() zeroes it as it goes.
    if (layer_.size() != size) {
        layer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        layer_.fill(Qt::transparent);
        coverage_.assign(size_t(size.width()) * size_t(size.height()), 0);
    } else {
        for (const Span& span : painted_)
            std::fill_n(reinterpret_cast<QRgb*>(layer_.scanLine(span.y)) + span.from, span.to - span.from + 1, 0u);
    }
    painted_.clear();
    spans_.clear();
    dirty_ = QRect();
}

QList<QRect> StageThinStroke::dirtyBands(int rows) const {
    QList<QRect> bands;
    if (dirty_.isEmpty() || rows < 1)
        return bands;
    // Rounded up so that a short last band counts: 100 rows in bands of 32 make 4, the last
    // holding rows 96 to 99.
    const int count = (layer_.height() + rows - 1) / rows;
    // A `to` still at -1 marks a band that no span touched.
    std::vector<int> from(size_t(count), INT_MAX), to(size_t(count), -1);
    for (const Span& span : painted_) {
        const size_t band = size_t(span.y / rows);
        from[band] = std::min(from[band], span.from);
        to[band] = std::max(to[band], span.to);
    }
    for (int band = 0; band < count; ++band)
        if (to[size_t(band)] >= 0) {
            // Trimmed to the dirty rows: with bands of 32 and rows 40 to 70 dirty, the bands cover
            // 40 to 63 and 64 to 70.
            const int top = std::max(band * rows, dirty_.top());
            const int bottom = std::min(band * rows + rows - 1, dirty_.bottom());
            bands.append(QRect(QPoint(from[size_t(band)], top), QPoint(to[size_t(band)], bottom)));
        }
    return bands;
}

// Only the target is divided by `ratio`; the source rectangle stays in layer pixels, so each layer
// pixel lands on one device pixel.
void StageThinStroke::drawBands(QPainter& painter, const QPointF& topLeft, double ratio, int rows) const {
    for (const QRect& band : dirtyBands(rows))
        painter.drawImage(QRectF(topLeft + QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio), layer_,
                          QRectF(band));
}

void StageThinStroke::strokeClosed(const QList<QPointF>& points, double width, const QColor& colour) {
    if (points.size() < 2 || layer_.width() < 1 || !(width > 0) || !std::isfinite(width) || colour.alpha() == 0)
        return;
    // Checked before anything is added, so one bad point drops the whole outline and not just its
    // two edges.
    for (const QPointF& p : points)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
    const double hw = std::min(width, 64.0) / 2;
    // A width of 0.4 gives a radius of 0.2 and a strength of 0.4, so a pixel centred on the line
    // gets (0.2 + 0.5) × 0.4 = 0.28 coverage.
    const double thin = std::min(width, 1.0);  // sub-pixel lines fade instead of thinning
    bool any = false;
    const qsizetype n = points.size();
    // The modulo joins the last point to the first. With two points the same edge is added twice,
    // which the per-pixel maximum absorbs.
    for (qsizetype i = 0; i < n; ++i)
        any |= addCapsule(points[i], points[(i + 1) % n], hw, thin);
    if (any)
        composite(colour);
}

void StageThinStroke::fillCapsule(const QPointF& a, const QPointF& b, double radius, const QColor& colour) {
    if (colour.alpha() != 0 && addCapsule(a, b, radius))
        composite(colour);
}

// Width and coordinates are checked by addCapsule() for each segment, so a segment it refuses is
// left out while the others are drawn.
void StageThinStroke::strokeOpen(const QList<QPointF>& points, double width, const QColor& colour) {
    if (colour.alpha() == 0 || points.size() < 2)
        return;
    bool any = false;
    for (qsizetype i = 0; i + 1 < points.size(); ++i)
        any |= addCapsule(points[i], points[i + 1], width / 2);
    if (any)
        composite(colour);
}

bool StageThinStroke::addCapsule(const QPointF& a, const QPointF& b, double radius, double strength) {
    const int W = layer_.width(), H = layer_.height();
    if (W < 1 || !(radius > 0) || !std::isfinite(radius) || !std::isfinite(a.x()) || !std::isfinite(a.y()) ||
        !std::isfinite(b.x()) || !std::isfinite(b.y()))
        return false;
    radius = std::min(radius, 256.0);
    // Coverage reaches zero at radius + 0.5, so one pixel beyond the radius takes in the whole
    // soft edge.
    const double reach = radius + 1;
    const int x0 = std::max(0, int(std::floor(std::min(a.x(), b.x()) - reach)));
    const int x1 = std::min(W - 1, int(std::ceil(std::max(a.x(), b.x()) + reach)));
    const int y0 = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
    const int y1 = std::min(H - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
    if (x0 > x1 || y0 > y1)
        return false;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    const double len = std::sqrt(len2);
    // Unit normal of the segment. It is zero for a dot, whose rows are then scanned across the
    // full box.
    const double nx = len > 0 ? -dy / len : 0, ny = len > 0 ? dx / len : 0;
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        int from = x0, to = x1;
        if (std::abs(nx) > 1e-6) {
            // Only the strip within `reach` of the segment's line.
            const double c = nx * a.x() + ny * a.y() - ny * py;
            // Solves for the columns whose distance to the line is `reach`. For a vertical segment
            // at x = 10 with radius 1, nx is -1 and c is -10, giving 12 and 8; after the swap,
            // columns 7 to 12 are visited.
            double l = (c - reach) / nx, r = (c + reach) / nx;
            if (l > r)
                std::swap(l, r);
            from = std::max(x0, int(std::floor(l - 0.5)));
            to = std::min(x1, int(std::ceil(r - 0.5)));
        }
        if (from > to)
            continue;
        quint8* row = coverage_.data() + size_t(y) * size_t(W);
        for (int x = from; x <= to; ++x) {
            const double px = x + 0.5;
            // Position of the nearest point along the segment. Clamping it to the ends is what
            // makes the caps round.
            const double t = len2 > 0 ? std::clamp(((px - a.x()) * dx + (py - a.y()) * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = px - (a.x() + t * dx), ey = py - (a.y() + t * dy);
            // A pixel centre exactly `radius` away gets half coverage; half a pixel further in it
            // is full, half a pixel further out it is none.
            const double cov = std::clamp(radius + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0) * strength;
            const auto v = quint8(std::lround(cov * 255));
            if (v > row[x])
                row[x] = v;
        }
        spans_.push_back({y, from, to});
    }
    dirty_ |= QRect(QPoint(x0, y0), QPoint(x1, y1));
    return true;
}

// Puts the outline's coverage onto the layer, strip by strip; each pixel's
// coverage is cleared as it is used, so strips that overlap add it once.
void StageThinStroke::composite(const QColor& colour) {
    const int W = layer_.width();
    const QRgb premultiplied = qPremultiply(colour.rgba());
    const quint32 sa = qAlpha(premultiplied), sr = qRed(premultiplied), sg = qGreen(premultiplied),
                  sb = qBlue(premultiplied);
    for (const Span& span : spans_) {
        quint8* cov = coverage_.data() + size_t(span.y) * size_t(W);
        auto* dst = reinterpret_cast<QRgb*>(layer_.scanLine(span.y));
        for (int x = span.from; x <= span.to; ++x) {
            const quint32 c = cov[x];
            if (!c)
                continue;
            cov[x] = 0;
            // Adding 127 before dividing by 255 rounds to the nearest value: 128 × 128 gives 64.
            // The colour is premultiplied, so all four channels scale alike.
            const quint32 a = (sa * c + 127) / 255;
            const quint32 r = (sr * c + 127) / 255, g = (sg * c + 127) / 255, b = (sb * c + 127) / 255;
            const QRgb d = dst[x];
            const quint32 inv = 255 - a;
            dst[x] = qRgba(int(r + (qRed(d) * inv + 127) / 255), int(g + (qGreen(d) * inv + 127) / 255),
                           int(b + (qBlue(d) * inv + 127) / 255), int(a + (qAlpha(d) * inv + 127) / 255));
        }
    }
    // Kept for reset() and dirtyBands(); emptying `spans_` stops the next shape from visiting
    // these strips again.
    painted_.insert(painted_.end(), spans_.begin(), spans_.end());
    spans_.clear();
}

}  // namespace corvanel
