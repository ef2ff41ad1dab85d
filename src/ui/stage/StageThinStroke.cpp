#include "ui/stage/StageThinStroke.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

void StageThinStroke::reset(QSize size) {
    size = size.expandedTo(QSize(1, 1)).boundedTo(QSize(16384, 16384));
    if (layer_.size() != size) {
        layer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        layer_.fill(Qt::transparent);
        coverage_.assign(size_t(size.width()) * size_t(size.height()), 0);
    } else if (!dirty_.isEmpty()) {
        for (int y = dirty_.top(); y <= dirty_.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(layer_.scanLine(y)) + dirty_.left(), dirty_.width(), 0u);
    }
    dirty_ = QRect();
}

void StageThinStroke::strokeClosed(const QList<QPointF>& points, double width, const QColor& colour) {
    const int W = layer_.width(), H = layer_.height();
    if (points.size() < 2 || W < 1 || !(width > 0) || !std::isfinite(width) || colour.alpha() == 0)
        return;
    for (const QPointF& p : points)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
    const double hw = std::min(width, 64.0) / 2;
    const double reach = hw + 1;
    const double thin = std::min(width, 1.0);  // sub-pixel lines fade instead of thinning
    QRect box;
    const qsizetype n = points.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = points[i], b = points[(i + 1) % n];
        const int x0 = std::max(0, int(std::floor(std::min(a.x(), b.x()) - reach)));
        const int x1 = std::min(W - 1, int(std::ceil(std::max(a.x(), b.x()) + reach)));
        const int y0 = std::max(0, int(std::floor(std::min(a.y(), b.y()) - reach)));
        const int y1 = std::min(H - 1, int(std::ceil(std::max(a.y(), b.y()) + reach)));
        if (x0 > x1 || y0 > y1)
            continue;
        box |= QRect(QPoint(x0, y0), QPoint(x1, y1));
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double len2 = dx * dx + dy * dy;
        const double len = std::sqrt(len2);
        const double nx = len > 0 ? -dy / len : 0, ny = len > 0 ? dx / len : 0;
        for (int y = y0; y <= y1; ++y) {
            const double py = y + 0.5;
            int from = x0, to = x1;
            if (std::abs(nx) > 1e-6) {
                // Only the strip within `reach` of the edge's line.
                const double c = nx * a.x() + ny * a.y() - ny * py;
                double l = (c - reach) / nx, r = (c + reach) / nx;
                if (l > r)
                    std::swap(l, r);
                from = std::max(x0, int(std::floor(l - 0.5)));
                to = std::min(x1, int(std::ceil(r - 0.5)));
            }
            quint8* row = coverage_.data() + size_t(y) * size_t(W);
            for (int x = from; x <= to; ++x) {
                const double px = x + 0.5;
                double t = len2 > 0 ? ((px - a.x()) * dx + (py - a.y()) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double ex = px - (a.x() + t * dx), ey = py - (a.y() + t * dy);
                const double d = std::sqrt(ex * ex + ey * ey);
                const double cov = std::clamp(hw + 0.5 - d, 0.0, 1.0) * thin;
                const quint8 v = quint8(std::lround(cov * 255));
                if (v > row[x])
                    row[x] = v;
            }
        }
    }
    if (box.isEmpty())
        return;
    dirty_ |= box;
    const QRgb premultiplied = qPremultiply(colour.rgba());
    const quint32 sa = qAlpha(premultiplied), sr = qRed(premultiplied), sg = qGreen(premultiplied),
                  sb = qBlue(premultiplied);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        quint8* cov = coverage_.data() + size_t(y) * size_t(W);
        auto* dst = reinterpret_cast<QRgb*>(layer_.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            const quint32 c = cov[x];
            if (!c)
                continue;
            cov[x] = 0;
            const quint32 a = (sa * c + 127) / 255;
            const quint32 r = (sr * c + 127) / 255, g = (sg * c + 127) / 255, b = (sb * c + 127) / 255;
            const QRgb d = dst[x];
            const quint32 inv = 255 - a;
            dst[x] = qRgba(int(r + (qRed(d) * inv + 127) / 255), int(g + (qGreen(d) * inv + 127) / 255),
                           int(b + (qBlue(d) * inv + 127) / 255), int(a + (qAlpha(d) * inv + 127) / 255));
        }
    }
}

}  // namespace corvanel
