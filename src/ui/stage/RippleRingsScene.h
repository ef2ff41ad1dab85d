#pragma once

#include "stage/StageSpectrumHistory.h"
#include "ui/stage/DiscSpectrumArtworkDisc.h"
#include "ui/stage/StageScene.h"
#include "ui/stage/StageThinStroke.h"

#include <optional>

namespace corvanel {

// Ripples: every spectrum that arrives is kept for a while and drawn as a
// ring that starts near the centre, expands and fades over 2.1 s, its
// outline bent by that spectrum (first bins at the top, last at the bottom,
// mirrored), its width and opacity by the mean level; loud ones take the
// second tint. A soft glow fills the back and the artwork disc sits in the
// centre. Rings are thinned by the budget's stride, counted by a running
// append number so the drawn set stays put as the full history shifts.
class RippleRingsScene final : public StageScene {
public:
    static constexpr qsizetype kCapacity = 64;
    static constexpr double kLife = 2.1;

    struct Ring {
        QList<QPointF> points;  // closed outline, logical
        double radius = 0;
        double opacity = 0;
        double width = 0;
        bool secondary = false;
        qint64 sequence = 0;  // the frame's append number
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    QString accessibleName() const override;
    std::optional<IdleRepaint> idleRepaint(const QSizeF& size) const override;

    // Stride at least 2; outline points max(scaledCount(36, 18), 18)… 18 without a budget.
    static int stride(const StageRenderQuality& quality);
    static int outlinePoints(const StageRenderQuality& quality);
    // The rings of `history` at time `t`, oldest first; `firstSequence` is the
    // append number of the history's oldest frame.
    static QList<Ring> rings(const StageSpectrumHistory& history, qint64 firstSequence, double t, const QSizeF& size,
                             StageScenePresentation presentation, const StageRenderQuality& quality);

    const StageSpectrumHistory& history() const { return history_; }
    qint64 appended() const { return appended_; }

private:
    StageSpectrumHistory history_{{}, kCapacity};
    qint64 appended_ = 0;  // frames ever kept
    std::optional<QList<double>> lastMagnitudes_;
    std::optional<StageCue> lastCue_;
    double fullEnergy_ = 0;
    DiscSpectrumArtworkDisc disc_;
    mutable StageThinStroke stroke_;
};

}  // namespace corvanel
