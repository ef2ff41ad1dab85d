#pragma once

#include "ui/kit/RowBands.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <vector>

class QPainter;

namespace corvanel {

// Thin closed outlines (rings of a few device pixels) drawn by coverage
// instead of QPainter's stroker, which turns a long translucent polyline into
// a polygon of thousands of edges. Each pixel's coverage comes from its
// distance to the nearest edge within width / 2 + 1 px; one outline's edges
// take the larger coverage per pixel, so joins neither double nor bead.
// Outlines then go onto a layer one after another, source-over; only the
// strips their edges reached are visited, never the outline's whole box.
class StageThinStroke {
public:
    // A layer of `size` device pixels, transparent.
    void reset(QSize size);
    // Adds one closed outline (device pixels) of `width` device pixels in
    // `colour` (its alpha included) over what the layer holds.
    void strokeClosed(const QList<QPointF>& points, double width, const QColor& colour);
    // Adds a capsule: every point within `radius` device pixels of the
    // segment a–b (a dot when a is b), in `colour`, over what the layer holds.
    void fillCapsule(const QPointF& a, const QPointF& b, double radius, const QColor& colour);
    // Adds an open polyline `width` device pixels wide with round ends and
    // joins, its segments' coverage maxed per pixel (joins do not double).
    void strokeOpen(const QList<QPointF>& points, double width, const QColor& colour);
    const QImage& layer() const { return layer_; }
    // The part of the layer drawn on since reset().
    QRect dirty() const { return dirty_; }
    // The drawn part in bands of at most `rows` rows: per band, from its
    // first to its last drawn column (empty bands left out).
    QList<QRect> dirtyBands(int rows) const;
    // Draws the drawn part, band by band, with the layer's top-left at
    // `topLeft` (logical) and `ratio` device pixels a point; bands of
    // `rows` (RowBands::kShapeRows through a partial repaint's clip).
    void drawBands(QPainter& painter, const QPointF& topLeft, double ratio, int rows = RowBands::kRows) const;

private:
    // Columns from...to of one row that an outline's coverage reached.
    struct Span {
        int y, from, to;
    };
    void composite(const QColor& colour);
    // One capsule's coverage (maxed per pixel), not yet on the layer.
    bool addCapsule(const QPointF& a, const QPointF& b, double radius, double strength = 1.0);

    QImage layer_;
    std::vector<quint8> coverage_;
    QRect dirty_;
    std::vector<Span> spans_;    // of the outline being added
    std::vector<Span> painted_;  // on the layer since reset()
};

}  // namespace corvanel
