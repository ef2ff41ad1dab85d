#pragma once

#include "stage/WaveformConfiguration.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

namespace corvanel {

// The circular waveform's geometry: magnitudes resampled to the ring's
// points, a radius per point, and the smooth closed line through them. Pure
// functions, safe on any thread.
struct WaveformRing {
    QPointF center;
    QList<double> radii;  // one per ring point, the first at −π/2

    // Linear resampling of m values to n (first and last kept); m ≤ 1 repeats
    // the only value (or 0); non-finite values count as 0.
    static QList<double> resample(const QList<double>& magnitudes, int count);
    // The ring for a box; empty radii for a box without area or 0 points.
    static WaveformRing make(const QList<double>& magnitudes, const QSizeF& size,
                             const WaveformConfiguration& configuration);
    // Radii between two rings of the same size, at progress t (0: from, 1: to).
    static QList<double> interpolate(const QList<double>& from, const QList<double>& to, double t);
    // The smooth closed path through the points (Catmull-Rom as cubics):
    // none → empty, one or two → a circle of diameter 2 at the first.
    static QPainterPath path(const QPointF& center, const QList<double>& radii);
    QPainterPath path() const { return path(center, radii); }
    // Mean of the finite magnitudes, clamped to 0...1 (0 for none).
    static double meanLevel(const QList<double>& magnitudes);
};

}  // namespace corvanel
