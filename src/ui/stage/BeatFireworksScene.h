#pragma once

#include "stage/StageBeatImpulseStore.h"
#include "ui/stage/StageScene.h"
#include "ui/stage/StageSprites.h"

#include <QColor>
#include <QPointF>
#include <optional>

namespace corvanel {

// A firework on every beat: a rocket climbs to a point drawn from the beat's
// seed and bursts with a white flash into a ring of twinkling sparks that
// slow, fall and fade, over a radial glow breathing with the loudness. Each
// firework is recomputed every frame from its impulse, so the same impulse
// gives the same firework at the same age. Sparks are pre-drawn sprites.
class BeatFireworksScene final : public StageScene {
public:
    static constexpr int kStoreCapacity = 16;
    static constexpr double kWindow = 3.2;

    enum class Colour { tint, secondaryTint, warmWhite, white };
    // One disc of a firework: a core with a glow ring `glowRadius` wide at `glowAlpha`.
    struct Disc {
        QPointF centre;
        double radius = 0;
        double glowRadius = 0;
        double glowAlpha = 0;
        Colour colour = Colour::white;
        double opacity = 0;
        bool operator==(const Disc&) const = default;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    int minimumHeight(StageScenePresentation presentation) const override {
        return presentation == StageScenePresentation::ambient ? 180 : 120;
    }

    // (onset × 0.72, or 0.36 without one) + bass × 0.42, at most 1.
    static double launchStrength(const StageCue& cue);
    // How many of the newest fireworks are drawn.
    static int burstLimit(const StageRenderQuality& quality);
    static int sparkBudget(double strength, bool compact);
    static Colour fireworkColour(std::uint64_t seed);
    static double riseTime(std::uint64_t seed);
    static QPointF burstCentre(std::uint64_t seed, const QSizeF& size);
    // The discs of one firework at `now`, back to front.
    static QList<Disc> burst(const StageBeatImpulse& impulse, double now, const QSizeF& size, bool compact,
                             const StageRenderQuality& quality);

    const StageBeatImpulseStore& store() const { return store_; }

private:
    StageBeatImpulseStore store_{{}, 0, kStoreCapacity};
    std::optional<StageCue> lastCue_;
    double fullEnergy_ = 0;
    double bassEnergy_ = 0;
    mutable StageSprites sprites_;
};

}  // namespace corvanel
