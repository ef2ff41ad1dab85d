#pragma once

#include "stage/StageBeatImpulseStore.h"
#include "ui/stage/StageLightBeams.h"
#include "ui/stage/StageScene.h"

#include <QImage>
#include <QString>
#include <optional>

namespace corvanel {

// A concert stage seen from the front: up to five beams hang from lamps at
// the top and sway, each driven by one band; a tinted glow lies on the floor
// and every beat fires a 0.12 s white strobe over lamps, beams and floor.
// Beams are gradient triangles in screen blend, drawn at a quarter of the
// device size and screened on through their lit bands.
class StageLightsScene final : public StageScene {
public:
    enum class Band { bass, mid, treble };
    struct BeamSpec {
        double position;
        Band band;
        double phase;
        double speed;
    };
    static constexpr BeamSpec kBeams[5] = {{0.1, Band::treble, 0.0, 0.65},
                                           {0.3, Band::mid, 1.9, 0.5},
                                           {0.5, Band::bass, 3.6, 0.42},
                                           {0.7, Band::mid, 5.1, 0.55},
                                           {0.9, Band::treble, 0.8, 0.7}};
    static constexpr double kStrobe = 0.12;

    struct Beam {
        QPointF apex;
        QPointF farEnd;
        double halfWidth = 0;
        double opacity = 0;
        bool secondary = false;
    };

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    QString accessibleName() const override;

    // The strobe's flash at `t`: 1 at the newest beat, 0 after 0.12 s.
    static double flash(const StageBeatImpulseStore& store, double t);
    static int beamCount(const StageRenderQuality& quality);
    static QList<Beam> beams(const StageAudioCue& audio, const QSizeF& size, double t, double flash, bool reduceMotion,
                             const StageRenderQuality& quality);

    const StageBeatImpulseStore& strobes() const { return strobes_; }

private:
    StageBeatImpulseStore strobes_{{}, 0, 8};
    std::optional<StageCue> lastCue_;
    StageAudioCue audio_;
    StageLightBeams beamLayer_;
    mutable QImage floor_;
    mutable QString floorKey_;
};

}  // namespace corvanel
