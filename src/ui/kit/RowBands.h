#pragma once

#include <QList>
#include <QRectF>

class QBrush;
class QImage;
class QPainter;

namespace corvanel {

// Big soft fills and blits cut into bands of a few dozen device rows. Qt's
// raster engine hands an operation over many rows to its thread pool, and
// for small translucent layers the wake-ups cost more than the pixels (most
// on a busy machine); an operation of fewer than about 96 spans (a blit of
// 32 rows, an antialiased shape or a blit through a partial repaint's clip of
// 16) stays on the painting thread.
// Band edges fall on whole device rows, so antialiased edges never meet
// inside a fill.
class RowBands {
public:
    // Rows of an image blit (one span a row).
    static constexpr int kRows = 32;
    // Rows of an antialiased shape, whose rows hold several spans each.
    static constexpr int kShapeRows = 16;

    // `area` (logical), grown to whole device pixels, cut at every `rows`th
    // device row of the painter; the whole area when the painter turns or flips.
    static QList<QRectF> bands(const QPainter& painter, const QRectF& area, int rows = kRows);
    // Draws `image` (its device pixel ratio honoured) with its top-left at
    // `topLeft`, band by band; only the bands that meet `within` (logical,
    // empty: all), such as a paint event's region.
    static void drawImage(QPainter& painter, const QPointF& topLeft, const QImage& image, const QRectF& within = {},
                          int rows = kRows);
    // Fills `area` (logical) with `brush`, band by band.
    static void fillRect(QPainter& painter, const QRectF& area, const QBrush& brush);
};

}  // namespace corvanel
