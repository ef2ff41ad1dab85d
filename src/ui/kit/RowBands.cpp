/*
 * Splits large fills and image draws into short horizontal strips, so that each painter call
 * covers few device rows. The cutting for fills is worked out in device pixels and handed back as
 * logical rectangles, which are then painted one after another. Images are cut by their own pixel
 * rows instead, and strips outside a given area can be skipped.
 */
#include "ui/kit/RowBands.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

QList<QRectF> RowBands::bands(const QPainter& painter, const QRectF& area, int rows) {
    rows = std::clamp(rows, 1, 4096);
    const QTransform t = painter.deviceTransform();
    if (area.isEmpty() || t.type() > QTransform::TxScale || !(t.m22() > 0))
        return {area};
    const double top = t.m22() * area.top() + t.dy(), bottom = t.m22() * area.bottom() + t.dy();
    if (!std::isfinite(top) || !std::isfinite(bottom) || bottom - top > 1e6)
        return {area};
    // Whole device pixels across too: a clip that is not pixel-aligned is a
    // path, and the engine would fill the whole shape and mask it.
    const double left = std::floor(t.m11() * area.left() + t.dx()), right = std::ceil(t.m11() * area.right() + t.dx());
    if (!(t.m11() > 0) || !std::isfinite(left) || !std::isfinite(right))
        return {area};
    const double x = (left - t.dx()) / t.m11(), width = (right - left) / t.m11();
    QList<QRectF> result;
    for (double y = std::floor(top); y < bottom;) {
        // Cuts fall on multiples of rows in device space, not at steps from the area's top: device
        // rows 10.4 to 40 with rows 16 give 10 to 16, 16 to 32 and 32 to 40.
        const double next = std::min(std::ceil(bottom), (std::floor(y / rows) + 1) * rows);
        result.append(QRectF(x, (y - t.dy()) / t.m22(), width, (next - y) / t.m22()));
        y = next;
    }
    return result;
}

void RowBands::fillRect(QPainter& painter, const QRectF& area, const QBrush& brush) {
    for (const QRectF& band : bands(painter, area))
        painter.fillRect(band, brush);
}

void RowBands::drawImage(QPainter& painter, const QPointF& topLeft, const QImage& image, const QRectF& within,
                         int rows) {
    if (image.isNull())
        return;
    rows = std::clamp(rows, 1, 4096);
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // Strips count from the image's first row: 40 pixel rows with rows 16 give 16, 16 and 8, and
    // at ratio 2 the second strip starts 8 logical units down.
    for (int y = 0; y < image.height(); y += rows) {
        const int count = std::min(rows, image.height() - y);
        const QRectF target(topLeft.x(), topLeft.y() + y / ratio, image.width() / ratio, count / ratio);
        if (!within.isEmpty() && !target.intersects(within))
            continue;
        painter.drawImage(target, image, QRectF(0, y, image.width(), count));
    }
}

}  // namespace corvanel
