#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>

#include "ui/kit/RowBands.h"

class QRectF;

namespace corvanel {

// A full-frame layer drawn small (a quarter of the device size) and put on
// the painter at full size. Qt's raster engine hands big scaled, translucent
// or screen-blended fills to its thread pool, and on a busy machine the
// wake-ups cost more than the pixels; so the picture is scaled up by a loop
// of our own into a kept full-size image and drawn unscaled, only where it
// has light, in bands of a few dozen rows (which the engine keeps on the
// painting thread). Main thread.
class StageBackdrop {
public:
    // Device rows a band covers: below the engine's threshold for threads.
    static constexpr int kBandRows = RowBands::kRows;
    // Past this many device pixels the picture is drawn scaled by the painter
    // (no full-size copy is kept).
    static constexpr qint64 kMaximumPixels = 4096LL * 2560;

    // `picture` (premultiplied) scaled smoothly to `out`'s size at `opacity`,
    // sampled as a smooth scaled drawImage samples it (pixel centres, edges
    // held); only the device rectangle `area` of `out` is written.
    static void scale(const QImage& picture, double opacity, QImage& out, const QRect& area);
    // Where a picture scaled to `size` has light: one rectangle per band of
    // device rows, from its first to its last lit column, widened for the
    // smoothing; none for a dark picture.
    static QList<QRect> litAreas(const QImage& picture, QSize size);

    // Draws `picture` over `target` (logical) at `opacity` in `mode`. The
    // scaled image is kept while the picture (by cache key) and the device
    // size stay the same.
    void paint(QPainter& painter, const QRectF& target, const QImage& picture, double opacity, double devicePixelRatio,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver) const;
    // Drops the full-size image.
    void clear() const;

private:
    mutable QImage full_;
    mutable qint64 pictureKey_ = 0;
    mutable QList<QRect> areas_;
};

}  // namespace corvanel
