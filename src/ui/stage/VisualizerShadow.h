#pragma once

#include "stage/ArtworkEdgeColor.h"
#include "ui/kit/FrameTicker.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class QPainter;
class QWidget;

namespace corvanel {

// The visualizer panel's soft shadow: in the colour of the cover's edge
// (decoded off the main thread, cached by artwork) or else the accent, faded
// over 0.8 s when the colour changes while shown. The blurred shape is made
// once per shape and scale; a paint only tints it. Main thread.
class VisualizerShadow : public QObject {
    Q_OBJECT
public:
    static constexpr double kRadius = 12;
    static constexpr double kOpacity = 0.7;
    static constexpr double kFade = 0.8;

    // `surface` is what the shadow is painted on: repainted as the colour
    // fades; while hidden a new colour is taken at once.
    explicit VisualizerShadow(QWidget* surface);

    QColor color() const { return color_; }
    QColor targetColor() const { return target_; }
    const ArtworkEdgeColorCache& colorCache() const { return colorCache_; }

    // Heads for the colour of `artwork`'s edge, or the accent without one.
    void follow(const std::optional<QByteArray>& artwork);
    // Heads for the accent of the current theme.
    void followAccent();
    // Paints the shadow around `shape` (a rounded rectangle, or an ellipse
    // when not `rounded`) at the painter's device's pixel ratio `dpr`.
    // Only what meets `within` (the paint's region; empty: all) is drawn.
    void paint(QPainter& p, const QRectF& shape, bool rounded, double cornerRadius, qreal dpr,
               const QRectF& within = {});

Q_SIGNALS:
    // The colour for the current artwork is known.
    void resolved();

private:
    void setTarget(const QColor& color);

    QWidget* surface_;
    QColor color_ = Qt::transparent;
    QColor fadeFrom_ = Qt::transparent;
    QColor target_ = Qt::transparent;
    FrameAnimation fade_;
    ArtworkEdgeColorCache colorCache_;
    quint64 generation_ = 0;
    QImage glow_;  // the blurred shape, white
    QString glowKey_;
    QImage tinted_;  // the shape in the colour it was last painted in
    QColor tintedColor_;
};

}  // namespace corvanel
