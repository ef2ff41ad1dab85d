#pragma once

#include "stage/SpectrumLayerConfiguration.h"
#include "stage/SpectrumRingGeometry.h"
#include "ui/stage/StageThinStroke.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace corvanel {

class SpectrumAnalyzer;

// Radial bars around a circle, one per spectrum bin, coloured by a gradient
// laid around the ring; they are drawn and glow only while active. The bars'
// colours are made when the colours or the count change; a frame lays the
// bars as capsules into a layer and, while active, one quarter-resolution
// glow layer. The ring shows a bar's new level only once its end moves half a
// device pixel from where it is drawn, and repaints only around the bars
// that moved (the whole ring when the glow's width moves as much): a still
// spectrum, a paused or a hidden ring draws nothing.
class CircularSpectrumVisualizer : public QWidget {
    Q_OBJECT
public:
    // More bars than this are not drawn: they would be narrower than a pixel.
    static constexpr int kMaximumBars = 1024;

    explicit CircularSpectrumVisualizer(QWidget* parent = nullptr);

    // Follows `analyzer`'s published magnitudes (none: stops following).
    void setAnalyzer(SpectrumAnalyzer* analyzer);
    void setConfiguration(const SpectrumLayerConfiguration& configuration);
    const SpectrumLayerConfiguration& configuration() const { return configuration_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setMagnitudes(const QList<double>& magnitudes);

    // What the ring shows (tests and the panel).
    const SpectrumRingGeometry& ringGeometry() const { return geometry_; }
    int barCount() const { return int(levels_.size()); }
    const QList<double>& levels() const { return levels_; }
    // The levels drawn: each follows levels() once it moves visibly.
    const QList<double>& shownLevels() const { return shown_; }
    // The region the last paint covered (tests).
    const QRegion& lastPaintRegion() const { return lastPaintRegion_; }
    const QList<QColor>& barColors() const { return colors_; }
    int paintCount() const { return paintCount_; }
    int colorBuilds() const { return colorBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The square the ring and its glow cover at the present levels.
    QRect ringBounds() const;
    // How far from the centre the bars reach, their round ends included.
    double barsReach() const;
    // The square around the centre that the bars reach.
    QRectF barsSquare() const;
    // The mean of the shown levels (0 without bars); the glow's width follows it.
    double meanLevel() const;
    // Shows the latest levels as they are (a change of look, size or count).
    void showAll();
    // Takes the bars that moved visibly and repaints around them.
    void followLevels();
    // Where bar i drawn at either level, with its glow, reaches (logical).
    QRect barArea(int index, double a, double b, double dpr) const;
    void refreshColors();
    void paintGlow(QPainter& p, const QRegion& region);

    QPointer<SpectrumAnalyzer> analyzer_;
    QMetaObject::Connection analyzerConnection_;
    SpectrumLayerConfiguration configuration_;
    SpectrumRingGeometry geometry_;
    QList<double> levels_{SpectrumRingGeometry::level(0)};
    QList<double> shown_{SpectrumRingGeometry::level(0)};
    double glowLevel_ = SpectrumRingGeometry::level(0);  // the mean level the glow's width was drawn at
    QRegion lastPaintRegion_;
    QList<QColor> colors_;
    QList<double> cosines_, sines_;
    StageThinStroke bars_;
    bool active_ = false;
    QImage glowLayer_;
    QImage tint_;  // the ring's colours laid around the centre, at glow size
    QImage tinted_;  // this frame's glow: the blurred bars in those colours
    QImage glowFull_;  // the glow scaled to full size, written only where repainted
    QPointF tintCenter_;
    QList<QColor> tintColors_;
    int paintCount_ = 0;
    int colorBuilds_ = 0;
};

}  // namespace corvanel
