#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <vector>

namespace corvanel {

// Thin closed outlines (rings of a few device pixels) drawn by coverage
// instead of QPainter's stroker, which turns a long translucent polyline into
// a polygon of thousands of edges. Each pixel's coverage comes from its
// distance to the nearest edge within width / 2 + 1 px; one outline's edges
// take the larger coverage per pixel, so joins neither double nor bead.
// Outlines then go onto a layer one after another, source-over.
class StageThinStroke {
public:
    // A layer of `size` device pixels, transparent.
    void reset(QSize size);
    // Adds one closed outline (device pixels) of `width` device pixels in
    // `colour` (its alpha included) over what the layer holds.
    void strokeClosed(const QList<QPointF>& points, double width, const QColor& colour);
    const QImage& layer() const { return layer_; }
    // The part of the layer drawn on since reset().
    QRect dirty() const { return dirty_; }

private:
    QImage layer_;
    std::vector<quint8> coverage_;
    QRect dirty_;
};

}  // namespace corvanel
