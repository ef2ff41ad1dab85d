#pragma once

#include <QImage>
#include <QPolygonF>
#include <QRect>

namespace corvanel {

// The circular waveform's line as pixels, by a loop of our own: Qt's
// antialiased stroke with a textured pen costs milliseconds on a ring this
// big (the stroker is cheap; its textured fill is not). A pixel's coverage is
// its distance to the nearest segment of the flattened line against half the
// width, which gives round ends and joins. Pure functions, any thread.
struct WaveformLineRaster {
    // The coverage (Format_Alpha8, 0...255) of a line of `width` along the
    // closed `polyline` (device pixels) over `box`; the image is box-sized.
    static QImage coverage(const QPolygonF& polyline, double width, const QRect& box);
    // `fill`'s pixels at `box` (premultiplied, same device grid) times the coverage.
    static QImage tinted(const QImage& coverage, const QImage& fill, const QRect& box);
};

}  // namespace corvanel
