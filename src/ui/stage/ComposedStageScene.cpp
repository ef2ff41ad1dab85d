/*
 * Turns a timed composition into a stack of effect layers and paints it, cross-fading when the
 * section changes. step() takes one frame's clock and cue, feeds accents and beats into the shared
 * engine_ as timed impulses, then resolves the section's layer parameters into a StackFrame.
 * paint() draws from that result and from now_ and cue_, so step() has to run first in each frame.
 * Particles keep no state of their own: their places are computed again from an impulse's seed or
 * a drop's index and the clock. Two sets of aurora and beam renderers let the outgoing and the
 * present stack paint in the same frame.
 */
#include "ui/stage/ComposedStageScene.h"

#include "model/LocalizationManager.h"
#include "ui/kit/FrameTicker.h"
#include "ui/stage/LuminousLyricsScene.h"

#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Seconds a section change takes; paint() and isAnimating() both measure against it, so the
// animation ends when the fade does.
constexpr double kSectionFade = 0.8;
constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;

double finite(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }
// std::clamp hands NaN back unchanged, so finite() comes first; an infinity also ends at 0, not at
// 1.
double clamp01(double v) { return std::clamp(finite(v), 0.0, 1.0); }

// u(z): the SplitMix64 output of z scaled to [0, 1).
double u(std::uint64_t z) { return StageBeatImpulse::draw(z, 0); }

// Scales the colour's own alpha instead of replacing it: 0.5 on a half transparent colour gives
// 0.25.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(clamp01(alpha) * c.alphaF()));
    return c;
}

// A parameter that step() did not store for the layer reads as 0, so a name read while drawing
// must also be listed in step()'s switch.
double sectionValue(const QHash<QString, double>& values, const char* name) {
    return values.value(QLatin1String(name), 0.0);
}

// Cue handling and drawing share this cut, so a burst layer beyond the limit neither schedules
// impulses nor shows.
QList<StageCompositionLayer> cutLayers(const StageCompositionSection& section) {
    return section.layers.mid(0, StageComposition::kMaxLayers);
}

}  // namespace

// lastFrameWall is left alone, so the smoothing interval runs on across a track change. Playback
// time goes back to 0, which opens the accent window at the start of the track again.
void ComposedStageEngine::reset() {
    impulses.impulses.clear();
    beatEstimator.onsetTimes.clear();
    lastPlaybackTime = 0;
    lastScheduledBeat = -1;
    strobeUntilWall = 0;
    waveStartWall.reset();
    smoothedSlots.clear();
}

ComposedStageScene::ComposedStageScene() = default;
ComposedStageScene::~ComposedStageScene() = default;

// Reads six hex characters with an optional '#': "#FF8000" becomes 0xFF8000, that is red 255,
// green 128, blue 0. Any other length or character gives no colour, and step() then takes the
// environment's tint.
std::optional<QColor> ComposedStageScene::colorFromHex(const QString& text) {
    QString s = text;
    if (s.startsWith(QLatin1Char('#')))
        s.remove(0, 1);
    if (s.size() != 6)
        return std::nullopt;
    // The sign is dropped after the length test, so it counts as one of the six characters:
    // "+0FF00" passes and reads as 0x00FF00.
    QStringView digits(s);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint32 v = 0;
    for (QChar ch : digits) {
        // QChar::isDigit() also accepts digits of other scripts, for which subtracting '0' would
        // give nonsense; hence the test for ASCII.
        const int d = ch.isDigit() && ch.unicode() < 128 ? ch.unicode() - '0'
                      : (ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) ? ch.unicode() - 'a' + 10
                      : (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')) ? ch.unicode() - 'A' + 10
                                                                            : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + quint32(d);
    }
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), 1.0f);
}

// Builds the text used in stack identities and smoothing keys. std::to_chars writes the shortest
// form that reads back as the same double, so two different finite section starts never share a
// key; 12 becomes "12.0".
QString ComposedStageScene::doubleText(double value) {
    // NaN and the infinities leave before the ".0" rule below, which would otherwise turn them
    // into texts like "inf.0".
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// Gives no section only when there is no composition or it is empty; a time that no section
// answers for falls back to the first one.
std::optional<StageCompositionSection> ComposedStageScene::currentSection(
    const std::optional<StageComposition>& composition, double playbackTime) {
    if (!composition || composition->sections.isEmpty())
        return std::nullopt;
    if (auto section = composition->section(playbackTime))
        return section;
    return composition->sections.first();
}

// The parameter without its signals: clamped to the primitive's range, or the middle of the range
// when missing or not finite. With a range of 0 to 2, a stored 5 gives 2 and a missing value gives
// 1. A name the primitive does not have gives 0.
double ComposedStageScene::plainValue(StagePrimitive primitive, const QMap<QString, double>& params,
                                      const QString& name) {
    const auto ranges = parameterRanges(primitive);
    const auto range = ranges.constFind(name);
    if (range == ranges.constEnd())
        return 0;
    const auto [lo, hi] = *range;
    const auto p = params.constFind(name);
    if (p != params.constEnd() && std::isfinite(*p))
        return std::clamp(*p, lo, hi);
    return (lo + hi) / 2;
}

// Starts from plainValue() and adds signal times gain for each binding of this slot: base 0.5,
// bass 0.8 and gain 0.5 give 0.9 before the final clamp. A smoothed slot moves on by dt at each
// call, so call this once per slot and frame.
double ComposedStageScene::value(const QString& name, const StageCompositionLayer& layer,
                                 const StageCompositionSection& section, int layerIndex, const StageCue& cue,
                                 double dt) {
    const auto ranges = parameterRanges(layer.primitive);
    const auto range = ranges.constFind(name);
    if (range == ranges.constEnd())
        return 0;
    const auto [lo, hi] = *range;
    const double base = plainValue(layer.primitive, layer.params, name);
    if (layer.bindings.isEmpty())
        return base;
    double v = base;
    // The limit cuts the list before the slot is compared, so bindings to other slots use it up
    // too.
    for (const StageSignalBinding& binding : layer.bindings.mid(0, StageComposition::kMaxBindings)) {
        if (binding.slot != name)
            continue;
        double signal = 1;
        switch (binding.source) {
        case StageSignalSource::bass:
            signal = cue.audio.bassEnergy;
            break;
        case StageSignalSource::mid:
            signal = cue.audio.midEnergy;
            break;
        case StageSignalSource::treble:
            signal = cue.audio.trebleEnergy;
            break;
        case StageSignalSource::full:
            signal = cue.audio.fullEnergy;
            break;
        case StageSignalSource::onset:
            signal = cue.onsetStrength;
            break;
        // The signal stays 1, so a constant binding adds just its gain.
        case StageSignalSource::constant:
            break;
        }
        v += finite(signal) * finite(binding.gain);
        if (binding.smoothing > 0 && std::isfinite(binding.smoothing)) {
            // The key joins section start, layer index and slot name, as in "12.0-0-width", so the
            // same slot in another section or layer smooths separately.
            const QString key = doubleText(section.start) + QLatin1Char('-') + QString::number(layerIndex) +
                                QLatin1Char('-') + name;
            // A slot seen for the first time takes v as its previous value and so starts at its
            // target instead of climbing from 0.
            const double previous = engine_.smoothedSlots.value(key, v);
            // The exponential makes the pace independent of the frame rate: smoothing 10 over 0.1
            // s covers about 63% of the way, whether in one step or several. With dt 0 the new
            // value is taken at once.
            const double alpha = dt > 0 ? 1 - std::exp(-binding.smoothing * dt) : 1;
            v = previous + alpha * (v - previous);
            // Bounds the memory: a new key in a full table empties it, and the other slots then
            // restart from their unsmoothed values.
            if (engine_.smoothedSlots.size() >= ComposedStageEngine::kMaximumSlots && !engine_.smoothedSlots.contains(key))
                engine_.smoothedSlots.clear();
            engine_.smoothedSlots.insert(key, v);
        }
    }
    return std::clamp(finite(v, base), lo, hi);
}

// Changes engine state only; the layers pick it up when they draw. Salvo feeds bursts and rings,
// strobe the beams, wave the aurora.
void ComposedStageScene::fireAccent(StageAccentKind kind, double strength, double now) {
    const double s = clamp01(strength);
    switch (kind) {
    case StageAccentKind::salvo: {
        // Three to five impulses, 0.14 s apart: strength 0 gives three at 0.6, strength 1 gives
        // five at full strength, the last 0.56 s from now.
        const int n = int(std::floor(2 * s)) + 3;
        for (int k = 0; k < n; ++k)
            engine_.impulses.addImpulse(now + 0.14 * k, std::min(0.4 * s + 0.6, 1.0));
        break;
    }
    case StageAccentKind::strobe:
        // beamFrame() divides the time left by this same 0.1, so the flash runs from 1 down to 0;
        // change both together.
        engine_.strobeUntilWall = now + 0.1;
        break;
    case StageAccentKind::wave:
        engine_.waveStartWall = now;
        break;
    }
}

// Compares the cue's playback time with the last one to find what was passed. Each exit after the
// test for a finite time stores t, otherwise the next cue would cover the same stretch again and
// repeat its accents. Playback times choose the events, while the impulses are stamped with the
// wall clock `now`.
void ComposedStageScene::handleCueChange(const StageCue& cue, double now,
                                         const std::optional<StageCompositionSection>& section, bool reduceMotion) {
    const double t = cue.playbackTime;
    if (!std::isfinite(t))
        return;
    ComposedStageEngine& e = engine_;
    // After a seek back the beats scheduled ahead of the old position mean nothing.
    if (t < e.lastPlaybackTime)
        e.lastScheduledBeat = -1;
    if (!section) {
        e.lastPlaybackTime = t;
        return;
    }
    if (cue.triggers.contains(StageCue::Trigger::beatHit))
        e.beatEstimator.addOnset(t);
    // The window leaves out its start and includes its end, so an accent fires once: one at 10.1
    // fires when time goes from 10.0 to 10.1, but not in the step that starts at 10.1. A jump
    // forward fires all accents it passes in this section, at once.
    if (e.lastPlaybackTime < t) {
        for (const StageAccent& accent : section->accents.mid(0, StageComposition::kMaxAccents))
            if (e.lastPlaybackTime < accent.time && accent.time <= t)
                fireAccent(accent.kind, accent.strength, now);
    }
    const QList<StageCompositionLayer> layers = cutLayers(*section);
    const auto burst = std::find_if(layers.begin(), layers.end(), [](const StageCompositionLayer& l) {
        return l.primitive == StagePrimitive::particleBurst;
    });
    // Without a burst layer no beat adds impulses, and pulse rings then answer to salvo accents
    // alone.
    if (burst == layers.end()) {
        e.lastPlaybackTime = t;
        return;
    }
    // Taken with plainValue(), so bindings on "rate" have no effect, and the first burst layer
    // decides for the whole stack.
    const double rate = plainValue(StagePrimitive::particleBurst, burst->params, QStringLiteral("rate"));
    if (rate <= 0 || reduceMotion) {
        e.lastPlaybackTime = t;
        return;
    }
    const double intensity = clamp01(section->intensity);
    const auto estimate = e.beatEstimator.estimate();
    // With a confident tempo the bursts are scheduled ahead so that they open on the beat;
    // otherwise they answer to beat hits as these arrive.
    if (estimate && estimate->confidence >= 0.55) {
        // Starting from the last scheduled beat keeps one beat from being scheduled twice.
        double b = std::max(e.lastScheduledBeat, t);
        const double period = estimate->period;
        if (period > 0) {
            // The first beat of the grid after b: with anchor 10, period 0.5 and b 10.7 this is
            // 11.0. Should rounding leave c at or before b, the line below moves one period on.
            const double c = (std::floor((b - estimate->anchor) / period) + 1) * period + estimate->anchor;
            b = b < c ? c : c + period;
        }
        const double lead = b - t;
        // A beat this near is left out, and one 4 s or more away waits for a later cue, so the
        // schedule cannot run ever further ahead of playback.
        if (lead > 0.18000000000000002 && lead < 4) {
            const double index = std::round(b / std::max(period, 0.001));
            // Converting a double outside the range of int64 is undefined, hence the bound. The
            // product below is taken unsigned because signed overflow would be undefined too.
            const std::int64_t k = std::isfinite(index) && std::abs(index) < 9e18 ? std::int64_t(index) : 0;
            const std::int64_t h = std::int64_t(std::uint64_t(k) * 2654435761ULL);
            // A fixed pseudo-random share per beat, so the same beat index gives the same choice:
            // index 3 hashes to 7963307283, which gives 0.283 and fires when rate is above that.
            const double r = double(h % 1000) / 1000.0;
            // Stored even when the beat is then left out by its rate; otherwise the next cue would
            // consider the same beat again.
            e.lastScheduledBeat = b;
            // drawBurst() lets the shell climb for 0.45 s before it opens, so the impulse starts
            // that much before the beat, though never before now.
            if (r < rate)
                e.impulses.addImpulse(std::max(now, now + lead - 0.45), std::min(0.5 * intensity + 0.4, 1.0));
        }
    } else if (cue.triggers.contains(StageCue::Trigger::beatHit)) {
        // Here rate scales the strength instead of thinning out the beats: intensity 0.5, onset
        // 0.5 and rate 0.8 give 0.8 * (0.2 + 0.3) = 0.4. A hit without an onset strength counts as
        // 0.3.
        const double onset = cue.onsetStrength > 0 ? 0.6 * clamp01(cue.onsetStrength) : 0.3;
        e.impulses.addImpulse(now, rate * std::min(0.4 * intensity + onset, 1.0));
    }
    e.lastPlaybackTime = t;
}

// Order matters here: the cue is handled before the parameters are resolved, and the old stack is
// set aside before the new one replaces it.
void ComposedStageScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    // A clock value that is not finite leaves the last one standing, since now_ goes into all the
    // motion below.
    if (std::isfinite(env.renderTime))
        now_ = env.renderTime;
    const StageCue& cue = frame.snapshot.cue;
    cue_ = cue;
    const auto section = currentSection(frame.composition, frame.snapshot.context.playbackTime);
    // An unchanged cue is not handled again, or one beat hit would add an impulse in every frame
    // that repeats it.
    if (!seenCue_ || !(cue == lastCue_))
        handleCueChange(cue, now_, section, env.reduceMotion);
    // A new track starts the engine afresh (after its first cue was seen, as the show's rules order it).
    if (seenCue_ && cue.trackID != trackID_)
        engine_.reset();
    trackID_ = cue.trackID;
    seenCue_ = true;
    lastCue_ = cue;

    // One interval for every binding of the frame.
    double dt = 0;
    // A clock that steps back gives 0, and a long pause counts as 0.2 s at most.
    if (engine_.lastFrameWall)
        dt = std::clamp(now_ - *engine_.lastFrameWall, 0.0, 0.2);
    engine_.lastFrameWall = now_;

    std::optional<StackFrame> stack;
    bool hasText = false;
    if (section) {
        StackFrame s;
        // Style and section start identify the stack. A palette or intensity change within the
        // same section keeps the identity and so shows at once, without a fade.
        s.identity = (frame.composition ? frame.composition->styleID : QStringLiteral("cloud")) + QLatin1Char('-') +
                     doubleText(section->start);
        s.start = section->start;
        s.intensity = clamp01(section->intensity);
        s.primary = colorFromHex(section->palette.primaryHex).value_or(env.tint);
        s.secondary = colorFromHex(section->palette.secondaryHex).value_or(env.secondaryTint);
        // The quality limit comes on top of the composition's own and drops layers from the end of
        // the list.
        const QList<StageCompositionLayer> layers =
            cutLayers(*section).mid(0, std::max(0, env.quality.maximumComposedLayers));
        for (int i = 0; i < layers.size(); ++i) {
            const StageCompositionLayer& layer = layers[i];
            LayerFrame lf;
            lf.primitive = layer.primitive;
            lf.index = i;
            // bound() lets signals move the value and advances its smoothing; plain() ignores
            // bindings.
            const auto bound = [&](const char* name) {
                lf.values.insert(QLatin1String(name), value(QLatin1String(name), layer, *section, i, cue, dt));
            };
            const auto plain = [&](const char* name) {
                lf.values.insert(QLatin1String(name), plainValue(layer.primitive, layer.params, QLatin1String(name)));
            };
            switch (layer.primitive) {
            case StagePrimitive::auroraCurtain:
                bound("amplitude");
                plain("quiet");
                break;
            // Bursts need no stored values: their look comes from the impulses and the stack's
            // colours and intensity-scaled strengths.
            case StagePrimitive::particleBurst:
                break;
            case StagePrimitive::particleRain:
                bound("density");
                plain("speed");
                plain("sway");
                break;
            case StagePrimitive::pulseRings:
                bound("width");
                plain("expandSpeed");
                plain("count");
                break;
            case StagePrimitive::lightBeams:
                plain("beamCount");
                bound("swing");
                bound("brightness");
                break;
            case StagePrimitive::luminousText:
                hasText = true;
                break;
            }
            s.layers.append(lf);
        }
        stack = s;
    }
    if (hasText) {
        // Made at the first text layer and kept afterwards, so later sections with text go on with
        // the same scene.
        if (!text_)
            text_ = std::make_unique<LuminousLyricsScene>();
        StageFrameEnv textEnv = env;
        textEnv.tint = stack->primary;
        textEnv.secondaryTint = stack->secondary;
        text_->step(frame, textEnv);
    }
    const QString oldIdentity = stack_ ? stack_->identity : QString();
    const QString newIdentity = stack ? stack->identity : QString();
    if (oldIdentity != newIdentity) {
        // A copy with its last resolved values, so the outgoing parameters stand still. A further
        // change during a fade replaces it, and the older stack vanishes at once.
        fading_ = stack_;
        // Taken from env.now, not now_, because paint() measures the fade with env.now.
        fadeStart_ = env.now;
        // The stack fading out keeps the pictures it had: still, and no new work for 0.8 s.
        std::swap(aurora_, fadingAurora_);
        std::swap(beams_, fadingBeams_);
    }
    stack_ = stack;
}

// Answers for the cross-fade and the text scene only; moving layers such as rain are not counted.
bool ComposedStageScene::isAnimating(double now) const {
    return (fading_ && now - fadeStart_ < kSectionFade && now >= fadeStart_) ||
           (text_ && stack_ && text_->isAnimating(now));
}

QString ComposedStageScene::accessibleName() const {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.stageScene.aiComposed"));
}

void ComposedStageScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const double progress = fadeStart_ >= 0 ? (env.now - fadeStart_) / kSectionFade : 1.0;
    // Stays 1 outside the fade, also when the clock is before its start, so the present stack then
    // shows in full.
    const double p = fading_ && progress >= 0 && progress < 1 ? Easing::easeInOut(progress) : 1.0;
    const double old = painter.opacity();
    if (fading_ && p < 1) {
        // Multiplies the caller's opacity so that an outer fade still holds; at p 0.25 the old
        // stack gets 0.75 of it and the new one 0.25.
        painter.setOpacity(old * (1 - p));
        paintStack(painter, size, *fading_, env);
    }
    if (stack_) {
        painter.setOpacity(old * p);
        paintStack(painter, size, *stack_, env);
    }
    painter.setOpacity(old);
    if (!(fading_ && p < 1)) {  // the full-size copies of a faded stack go
        fadingAurora_ = AuroraRenderer();
        fadingBeams_.clear();
    }
}

void ComposedStageScene::paintStack(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                    const StageFrameEnv& env) const {
    for (const LayerFrame& layer : stack.layers) {
        // Keeps one layer's pen, brush and other painter state from reaching the next, while the
        // fade's opacity set in paint() is inherited by each.
        painter.save();
        switch (layer.primitive) {
        case StagePrimitive::auroraCurtain:
            drawAurora(painter, size, stack, layer, env);
            break;
        case StagePrimitive::particleBurst:
            drawBursts(painter, size, stack, env);
            break;
        case StagePrimitive::particleRain:
            drawRain(painter, size, stack, layer, env);
            break;
        case StagePrimitive::pulseRings:
            drawRings(painter, size, stack, layer, env);
            break;
        case StagePrimitive::lightBeams:
            drawBeams(painter, size, stack, layer, env);
            break;
        case StagePrimitive::luminousText:
            // There is one text scene, and it follows the present stack; an outgoing stack
            // therefore paints no text.
            if (text_ && isCurrent(stack)) {
                StageFrameEnv textEnv = env;
                textEnv.tint = stack.primary;
                textEnv.secondaryTint = stack.secondary;
                text_->paint(painter, size, textEnv);
            }
            break;
        }
        painter.restore();
    }
}

void ComposedStageScene::drawAurora(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                    const LayerFrame& layer, const StageFrameEnv& env) const {
    const double now = now_;
    const double amplitude = sectionValue(layer.values, "amplitude");
    // -1 stands for no wave. A running one goes from 0 to 1.2 in units of 0.9 s, so 0.45 s after
    // the accent it is 0.5, and it ends after 1.08 s.
    double w = -1;
    if (engine_.waveStartWall) {
        const double progress = (now - *engine_.waveStartWall) / 0.9;
        if (progress >= 0 && progress <= 1.2)
            w = progress;
    }
    AuroraArguments a;
    a.size = size;
    // Wrapped before the conversion to float, whose steps grow with the value: below 4096 they
    // stay under a millisecond.
    a.time = env.reduceMotion ? 0.0f : float(std::fmod(now, 4096.0));
    a.bass = float(amplitude * clamp01(cue_.audio.bassEnergy));
    a.mid = float(amplitude * clamp01(cue_.audio.midEnergy));
    a.treble = float(amplitude * clamp01(cue_.audio.trebleEnergy));
    a.phase = float(w);
    a.quiet = float(sectionValue(layer.values, "quiet"));
    a.tint = stack.primary;
    a.secondaryTint = stack.secondary;
    const double opacity = 0.55 + 0.45 * stack.intensity;
    // The outgoing stack first tries the picture it kept; the full paint below is its fallback.
    if (!isCurrent(stack) && fadingAurora_.paintKept(painter, QRectF(QPointF(), size), env.devicePixelRatio, opacity))
        return;
    const AuroraRenderer& renderer = isCurrent(stack) ? aurora_ : fadingAurora_;
    renderer.paint(painter, QRectF(QPointF(), size), a, env.devicePixelRatio, opacity);
}

void ComposedStageScene::drawBursts(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                    const StageFrameEnv& env) const {
    if (env.reduceMotion)
        return;
    const StageRenderQuality& q = env.quality;
    // Limits how many bursts show: particleScale 0.5 allows 3, and a small positive scale still
    // allows 1. The cap at 100 keeps the conversion to int in range.
    const int k = q.maximumFramesPerSecond < 1 || !(q.particleScale > 0)
                      ? 0
                      : std::max(int(std::floor(6 * std::min(q.particleScale, 100.0))), 1);
    if (k == 0)
        return;
    // Three seconds outlast the longest burst: a climb of 0.45 s and a spark life below 1.8 s.
    const QList<StageBeatImpulse> active = engine_.impulses.activeImpulses(now_, 3.0);
    for (qsizetype i = std::max<qsizetype>(0, active.size() - k); i < active.size(); ++i)
        drawBurst(painter, size, stack, active[i], env);
}

// All chance comes from the impulse's seed, so each frame finds the same sparks again without
// storing them. A burst opens between 0.2 and 0.8 of the width and 0.22 and 0.46 of the height.
void ComposedStageScene::drawBurst(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                   const StageBeatImpulse& impulse, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    const std::uint64_t S = impulse.seed;
    const auto d = [S](std::uint64_t k) { return StageBeatImpulse::draw(S, k); };
    const double sigma = clamp01(impulse.strength);
    const double cx = W * (0.6 * d(0) + 0.2);
    const double cy = H * (0.24 * d(2) + 0.22);
    const QColor colour = d(3) < 0.5 ? stack.primary : stack.secondary;
    const double age = now_ - impulse.time;
    painter.setPen(Qt::NoPen);
    if (age < 0.45) {
        const double p = age / 0.45;
        const double e = p >= 1 ? 0 : 1 - std::max(p, 0.0);
        // The climb slows towards the top: halfway through, e is 0.5 and the shell has covered
        // 0.75 of the way from below the edge to cy.
        const double y = (H + 4) + (1 - e * e) * (cy - H - 4);
        painter.setBrush(withAlpha(QColor(Qt::white), 0.9));
        painter.drawEllipse(QPointF(cx, y), 2.6, 2.6);
        painter.setBrush(withAlpha(colour, 0.3));
        painter.drawEllipse(QPointF(cx, y), 6.24, 6.24);
        return;
    }
    const double t = age - 0.45;
    const int N = env.quality.scaledCount(int(std::floor(48 * sigma)) + 36, 12);
    if (N == 0)
        return;
    const double V = (0.6 * sigma + 0.6) * 0.3 * std::min(W, H);
    // Together with the division by 2.4 further down, this is the distance under exponential drag:
    // sparks leave fast and near a limit instead of flying on.
    const double spread = 1 - std::exp(-2.4 * t);
    const double fall = 42 * t * t;
    const double glow = std::isfinite(env.quality.glowScale) ? std::max(env.quality.glowScale, 0.0) : 0.0;
    for (int i = 0; i < N; ++i) {
        const std::uint64_t ui = std::uint64_t(i);
        // A spark lives for 0.75 to 1 of the burst's full time, which at strength 1 means 1.35 to
        // 1.8 s.
        const double L = (0.5 * sigma + 1.3) * (0.25 * d(10 + ui) + 0.75);
        if (!(L > 0) || t < 0 || t >= L)
            continue;
        const double alpha =
            std::min((0.28 * std::sin(34 * t + kTwoPi * d(11 + ui)) + 0.72) * std::pow(1 - t / L, 1.6), 1.0);
        // Leaves out sparks too faint to see, which saves their sprites.
        if (!(alpha > 0.02))
            continue;
        double dx = 0, dy = 0;
        if (t > 0) {
            // Sparks are spread evenly around the circle and shifted by up to 0.12 radians, so the
            // burst looks round but not regular.
            const double theta = kTwoPi * i / N + (d(8 + 2 * ui) - 0.5) * 0.24;
            const double D = V * (0.5 * d(9 + 2 * ui) + 0.5) * spread / 2.4;
            dx = D * std::cos(theta);
            dy = D * std::sin(theta) + fall;
        }
        const double x = cx + dx, y = cy + dy;
        if (y >= H + 8)
            continue;
        const QColor sparkColour = i % 6 == 0 ? QColor(Qt::white) : colour;
        const double r = (sigma + 1.7) * (0.6 * d(12 + ui) + 0.7) * glow;
        // The glow disc at 0.28 under the core, both at alpha: one sprite.
        sprites_.draw(painter, QPointF(x, y), r, 2.4 * r, 0.28, sparkColour, alpha, env.devicePixelRatio);
    }
}

void ComposedStageScene::drawRain(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                  const LayerFrame& layer, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    const double density = sectionValue(layer.values, "density");
    const double speed = sectionValue(layer.values, "speed");
    const double sway = sectionValue(layer.values, "sway");
    const int n = env.quality.scaledCount(int(std::floor(90 * density)), 0);
    if (n <= 0)
        return;
    const double now = now_;
    for (int i = 0; i < n; ++i) {
        // Even offsets feed a and odd ones b, so no two drops share a draw: drop 0 uses 2 and 1,
        // drop 1 uses 4 and 3.
        const double a = u(kGamma + 2 * std::uint64_t(i) + 2);
        const double b = u(kGamma + 2 * std::uint64_t(i) + 1);
        const double P = (6 - 1.6 * speed) * (0.6 * a + 0.7);
        // The share of the height fallen, wrapping to the top after P seconds; a also shifts the
        // phase so that the drops do not start together.
        const double p = env.reduceMotion ? a : std::fmod(now / P + a, 1.0);
        const double x = W * b + 14 * sway * std::sin(0.8 * now + i);
        const double y = H * p;
        const double radius = 1.2 + 1.8 * b;
        const QColor colour = i % 3 == 0 ? stack.secondary : stack.primary;
        // A drop loses 40% of its opacity on the way down: intensity 1 and a 0.5 give 0.49 at the
        // top and 0.294 at the bottom.
        const double opacity = (0.18 * stack.intensity + 0.3 * a + 0.16) * (1 - 0.4 * p);
        sprites_.draw(painter, QPointF(x, y), radius, radius, 0, colour, opacity, env.devicePixelRatio);
    }
}

void ComposedStageScene::drawRings(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                   const LayerFrame& layer, const StageFrameEnv& env) const {
    if (env.reduceMotion)
        return;
    const double W = size.width(), H = size.height();
    const double width = sectionValue(layer.values, "width");
    const double expand = sectionValue(layer.values, "expandSpeed");
    const int count = int(std::trunc(sectionValue(layer.values, "count")));
    // The same 1.8 s as in the alpha below, so a ring has faded to nothing when it leaves the
    // list; change both together.
    const QList<StageBeatImpulse> active = engine_.impulses.activeImpulses(now_, 1.8);
    const double R0 = std::min(W, H) / 2;
    painter.setBrush(Qt::NoBrush);
    for (qsizetype i = std::max<qsizetype>(0, active.size() - std::max(count, 0)); i < active.size(); ++i) {
        const StageBeatImpulse& impulse = active[i];
        const double age = now_ - impulse.time;
        // With a shorter side of 800, expandSpeed 0.5 and age 1 s the radius is 200.
        const double r = R0 * expand * age;
        if (!(r > 2))
            continue;
        const double alpha = (0.5 * clamp01(impulse.strength) + 0.3) * std::max(1 - age / 1.8, 0.0);
        // Drawn from the seed, so a ring keeps its colour from frame to frame.
        const QColor colour = u(impulse.seed + kGamma) < 0.5 ? stack.primary : stack.secondary;
        painter.setPen(QPen(withAlpha(colour, alpha), width));
        painter.drawEllipse(QPointF(W / 2, H / 2), r, r);
    }
}

// Works out the geometry and alphas without painting. Beams hang from just above the top edge, and
// each reaches 1.1 heights along its angle.
StageLightBeams::Frame ComposedStageScene::beamFrame(const QSizeF& size, const StackFrame& stack,
                                                    const LayerFrame& layer, const StageFrameEnv& env) const {
    StageLightBeams::Frame frame;
    const double W = size.width(), H = size.height();
    const int beamCount = int(std::trunc(sectionValue(layer.values, "beamCount")));
    const int n = env.quality.scaledCount(std::max(beamCount, 2), 2);
    const double swing = sectionValue(layer.values, "swing");
    const double brightness = sectionValue(layer.values, "brightness");
    // Clamped: a clock step must not make the strobe unbounded.
    const double s = now_ < engine_.strobeUntilWall ? clamp01((engine_.strobeUntilWall - now_) / 0.1) : 0.0;
    if (n > 0) {
        const double L = 1.1 * H;
        const double hw = W * (0.05 + 0.03 * brightness);
        const double a0 = 0.08 + 0.24 * brightness;
        const double f0 = 0.6 * swing + 0.5;
        for (int i = 0; i < n; ++i) {
            // Spreads the beams from 0 to 1 across the width; a single one stands in the middle,
            // which also avoids dividing by zero.
            const double f = n == 1 ? 0.5 : double(i) / (n - 1);
            const double sway = env.reduceMotion ? 0 : std::sin(now_ * f0 + 1.9 * i) * swing * 0.5;
            const double bx = W * (0.08 + 0.84 * f);
            // Outer beams lean inwards: the leftmost by 0.35 radians to the right, the rightmost
            // by as much to the left, before the sway.
            const double angle = (0.5 - f) * 0.7 + sway;
            const double ex = bx + L * std::sin(angle);
            const double ey = L * std::cos(angle) - 6;
            StageLightBeams::Beam beam;
            beam.apex = QPointF(bx, -6);
            beam.left = QPointF(ex - hw, ey);
            beam.right = QPointF(ex + hw, ey);
            beam.gradientEnd = QPointF((bx + ex) / 2, ey);
            beam.colour = i % 2 == 0 ? stack.primary : stack.secondary;
            // The strobe lifts only the near end: at brightness 0.5 it goes from 0.2 to 0.5 at the
            // peak, while the middle stays at 0.08.
            beam.nearAlpha = clamp01(a0 + 0.3 * s);
            beam.middleAlpha = clamp01(0.4 * a0);
            frame.beams.append(beam);
        }
    }
    frame.wash = 0.05 * s;
    return frame;
}

void ComposedStageScene::drawBeams(QPainter& painter, const QSizeF& size, const StackFrame& stack,
                                   const LayerFrame& layer, const StageFrameEnv& env) const {
    // Both stacks may hold beams during a fade, so each paints with its own renderer and does not
    // disturb the other's pictures.
    const StageLightBeams& beams = isCurrent(stack) ? beams_ : fadingBeams_;
    beams.paint(painter, size, beamFrame(size, stack, layer, env), env.devicePixelRatio, !isCurrent(stack));
}

}  // namespace corvanel
