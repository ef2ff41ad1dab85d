#pragma once

#include "ui/stage/StageBackdrop.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

class QPainter;
class QRectF;

namespace corvanel {

// What the aurora picture is made from: size, time (wrapped at 4096 s),
// three band levels, the sweep phase (0...1.2 while a sweep runs, −1
// otherwise), the quiet value and the two colours.
struct AuroraArguments {
    QSizeF size;
    float time = 0;
    float bass = 0;
    float mid = 0;
    float treble = 0;
    float phase = -1;
    float quiet = 0;
    QColor tint;
    QColor secondaryTint;
    bool operator==(const AuroraArguments&) const = default;
};

// The aurora: a curtain of light in the two colours that waves with time,
// brightens with the bands (bass swells it, mid lifts it, treble sharpens its
// rays), shows a bright band crossing left to right while the phase runs
// from 0 to 1.2, and calms as the quiet value rises. Each pixel is a pure
// function of its position and the arguments, computed on the CPU at a
// quarter of the device size (the terms that depend on x alone once per
// column) and scaled up smoothly. The last picture and its scaled copy are
// kept, so a repaint with the same arguments costs only the blit.
class AuroraRenderer {
public:
    // The quarter-size picture (premultiplied, transparent where dark).
    static QImage render(const AuroraArguments& arguments, double devicePixelRatio);
    // The band's centre as a fraction of the width for a phase, or −1.
    static double sweepCentre(double phase);

    void paint(QPainter& painter, const QRectF& target, const AuroraArguments& arguments, double devicePixelRatio,
               double opacity) const;
    // Draws the last picture again (none: false), whatever the arguments now.
    bool paintKept(QPainter& painter, const QRectF& target, double devicePixelRatio, double opacity) const;

private:
    mutable AuroraArguments cachedArguments_;
    mutable double cachedRatio_ = 0;
    mutable QImage cached_;
    StageBackdrop backdrop_;
};

}  // namespace corvanel
