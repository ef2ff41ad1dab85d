/*
 * Builds the input values a stage scene works on and paints a scene into an image, so that a test
 * spells out only what it varies. A test usually steps a scene with a frame and an environment
 * from here, then has the same scene painted and reads pixels from the result. The helpers keep
 * nothing between calls.
 */
#pragma once
// Frames, compositions and environments for the scene tests.
#include "stage/StageComposition.h"
#include "ui/stage/StageScene.h"

#include <QImage>
#include <QPainter>

namespace corvanel::test {

// The render time also serves as now. A test that lets time pass without a new frame changes now
// on its own copy afterwards.
inline StageFrameEnv sceneEnv(double renderTime, StageRenderQuality quality = {}, bool reduceMotion = false) {
    StageFrameEnv env;
    env.renderTime = renderTime;
    env.now = renderTime;
    env.quality = quality;
    env.reduceMotion = reduceMotion;
    env.tint = QColor(0x40, 0x80, 0xC0);
    env.secondaryTint = QColor(0xE0, 0x60, 0x30);
    return env;
}

// The playback time goes into both the context and the cue, so the two agree. The default track ID
// is fixed, so successive frames count as the same track.
inline StageSceneFrame sceneFrame(double playbackTime, QList<StageCue::Trigger> triggers = {},
                                  std::optional<StageComposition> composition = std::nullopt,
                                  std::optional<QUuid> trackID = QUuid(0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)) {
    StageSceneFrame frame;
    frame.snapshot.context.playbackTime = playbackTime;
    frame.snapshot.cue.playbackTime = playbackTime;
    frame.snapshot.cue.triggers = triggers;
    frame.snapshot.cue.trackID = trackID;
    frame.composition = std::move(composition);
    return frame;
}

inline StageCompositionLayer layer(StagePrimitive primitive, QMap<QString, double> params = {},
                                   QList<StageSignalBinding> bindings = {}) {
    StageCompositionLayer l;
    l.primitive = primitive;
    l.params = std::move(params);
    l.bindings = std::move(bindings);
    return l;
}

inline StageComposition composition(QList<StageCompositionLayer> layers, QList<StageAccent> accents = {},
                                    double start = 0, double end = 90, double intensity = 0.5) {
    StageCompositionSection section;
    section.start = start;
    section.end = end;
    section.intensity = intensity;
    section.palette = StagePalette{QStringLiteral("#20C060"), QStringLiteral("#F0A020")};
    section.layers = std::move(layers);
    section.accents = std::move(accents);
    StageComposition c;
    c.styleID = QStringLiteral("test");
    c.sections = {section};
    return c;
}

// The ground is opaque black, so faint paint can be read straight from a channel: blue 192 at half
// strength gives about 96.
inline QImage paintScene(const StageScene& scene, QSize size, const StageFrameEnv& env) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.paint(painter, QSizeF(size), env);
    painter.end();
    return image;
}

}  // namespace corvanel::test
