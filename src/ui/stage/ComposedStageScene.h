#pragma once

#include "stage/BeatGridEstimator.h"
#include "stage/StageBeatImpulseStore.h"
#include "stage/StageComposition.h"
#include "stage/StageCue.h"
#include "ui/stage/AuroraRenderer.h"
#include "ui/stage/StageLightBeams.h"
#include "ui/stage/StageScene.h"
#include "ui/stage/StageSprites.h"

#include <QHash>
#include <memory>
#include <optional>

namespace corvanel {

class LuminousLyricsScene;

// What the composed show keeps between frames: firework impulses, the beat
// grid, the last playback time and scheduled beat, strobe and wave times and
// smoothed parameter values.
struct ComposedStageEngine {
    static constexpr int kImpulseCapacity = 24;
    static constexpr int kMaximumSlots = 1024;

    ComposedStageEngine() { impulses.capacity = kImpulseCapacity; }
    StageBeatImpulseStore impulses;
    BeatGridEstimator beatEstimator;
    double lastPlaybackTime = 0;
    double lastScheduledBeat = -1;
    double strobeUntilWall = 0;
    std::optional<double> waveStartWall;
    QHash<QString, double> smoothedSlots;
    std::optional<double> lastFrameWall;

    // A new track: impulses (ids go on), onsets, times and smoothing cleared.
    void reset();
};

// The AI-composed show: the section at the playback time, its colours and its
// layers, each drawn by a primitive (aurora curtain, bursts, rain, rings,
// beams, luminous text). step() handles the cue (accents, beat salvos),
// evaluates every bound parameter once with one interval for all bindings,
// and keeps the frame; paint() only draws it. A change of section fades the
// old stack out and the new one in over 0.8 s.
class ComposedStageScene final : public StageScene {
public:
    ComposedStageScene();
    ~ComposedStageScene() override;

    void step(const StageSceneFrame& frame, const StageFrameEnv& env) override;
    void paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const override;
    QString accessibleName() const override;
    bool isAnimating(double now) const override;

    // "#0A0B0C" or "0A0B0C": exactly six hexadecimal digits (a "+" sign taken as
    // the integer reader does); anything else none.
    static std::optional<QColor> colorFromHex(const QString& text);
    // The shortest text that reads back to the same double, always with a
    // fraction or exponent: "30.0", "12.5", "1e-05".
    static QString doubleText(double value);
    // The section at a time; else the first; none without sections.
    static std::optional<StageCompositionSection> currentSection(const std::optional<StageComposition>& composition,
                                                                 double playbackTime);
    // A parameter's plain value: the finite param clamped to its range, else the middle; 0 when unknown.
    static double plainValue(StagePrimitive primitive, const QMap<QString, double>& params, const QString& name);

    // Track-time cue handling, stage-time effects (public for the show's rules).
    void handleCueChange(const StageCue& cue, double now, const std::optional<StageCompositionSection>& section,
                         bool reduceMotion);
    void fireAccent(StageAccentKind kind, double strength, double now);
    // A bound parameter for this frame; `dt` is the frame's one smoothing interval.
    double value(const QString& name, const StageCompositionLayer& layer, const StageCompositionSection& section,
                 int layerIndex, const StageCue& cue, double dt);

    ComposedStageEngine& engine() { return engine_; }
    const ComposedStageEngine& engine() const { return engine_; }

    struct LayerFrame {
        StagePrimitive primitive = StagePrimitive::auroraCurtain;
        int index = 0;
        QHash<QString, double> values;
    };
    struct StackFrame {
        QString identity;
        double start = 0;
        double intensity = 0;
        QColor primary;
        QColor secondary;
        QList<LayerFrame> layers;
    };
    // The stack drawn now, and the one fading out (if any).
    const std::optional<StackFrame>& stack() const { return stack_; }
    const std::optional<StackFrame>& fadingStack() const { return fading_; }
    // A beams layer's triangles, light and strobe wash for this frame.
    StageLightBeams::Frame beamFrame(const QSizeF& size, const StackFrame& stack, const LayerFrame& layer,
                                     const StageFrameEnv& env) const;

private:
    bool isCurrent(const StackFrame& s) const { return stack_ && &s == &*stack_; }
    void paintStack(QPainter& painter, const QSizeF& size, const StackFrame& stack, const StageFrameEnv& env) const;
    void drawAurora(QPainter& painter, const QSizeF& size, const StackFrame& stack, const LayerFrame& layer,
                    const StageFrameEnv& env) const;
    void drawBursts(QPainter& painter, const QSizeF& size, const StackFrame& stack, const StageFrameEnv& env) const;
    void drawBurst(QPainter& painter, const QSizeF& size, const StackFrame& stack, const StageBeatImpulse& impulse,
                   const StageFrameEnv& env) const;
    void drawRain(QPainter& painter, const QSizeF& size, const StackFrame& stack, const LayerFrame& layer,
                  const StageFrameEnv& env) const;
    void drawRings(QPainter& painter, const QSizeF& size, const StackFrame& stack, const LayerFrame& layer,
                   const StageFrameEnv& env) const;
    void drawBeams(QPainter& painter, const QSizeF& size, const StackFrame& stack, const LayerFrame& layer,
                   const StageFrameEnv& env) const;

    ComposedStageEngine engine_;
    std::optional<QUuid> trackID_;
    bool seenCue_ = false;
    StageCue lastCue_;
    StageCue cue_;
    double now_ = 0;
    std::optional<StackFrame> stack_;
    std::optional<StackFrame> fading_;
    double fadeStart_ = -1;  // monotonic
    std::unique_ptr<LuminousLyricsScene> text_;
    mutable StageSprites sprites_;
    mutable AuroraRenderer aurora_;
    mutable AuroraRenderer fadingAurora_;
    StageLightBeams beams_;
    StageLightBeams fadingBeams_;
};

}  // namespace corvanel
