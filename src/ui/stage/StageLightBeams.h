#pragma once

#include "ui/stage/StageBackdrop.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace corvanel {

// Light beams screened over what is below them: triangles from above the top
// edge, each filled by a gradient along its axis (its near alpha at the top,
// 40 % of that halfway, none at the end), then an optional white wash. They
// are drawn at a quarter of the device size into one picture by a loop of our
// own, re-made only when a beam moves by half a device pixel or its light
// changes visibly, and screened on at full size once. Main thread.
class StageLightBeams {
public:
    struct Beam {
        QPointF apex;
        QPointF left;
        QPointF right;
        QPointF gradientEnd;  // the gradient runs from the apex to here
        QColor colour;
        double nearAlpha = 0;
        double middleAlpha = 0;
        bool operator==(const Beam&) const = default;
    };
    struct Frame {
        QList<Beam> beams;
        double wash = 0;  // the white wash's alpha, 0 for none
        bool operator==(const Frame&) const = default;
        // Close enough to draw the same picture.
        bool looksLike(const Frame& other, double devicePixelRatio) const;
    };

    // The quarter-size picture (premultiplied) of a frame in a box of `size`.
    static QImage render(const Frame& frame, const QSizeF& size, double devicePixelRatio);
    // Screens the frame over `size` at the painter's opacity. `kept`: the
    // last picture of this size is drawn again, whatever the frame now.
    void paint(QPainter& painter, const QSizeF& size, const Frame& frame, double devicePixelRatio,
               bool kept = false) const;
    // Drops the pictures.
    void clear() const;

private:
    mutable Frame drawn_;
    mutable QSizeF drawnSize_;
    mutable double drawnRatio_ = 0;
    mutable QImage picture_;
    StageBackdrop backdrop_;
};

}  // namespace corvanel
