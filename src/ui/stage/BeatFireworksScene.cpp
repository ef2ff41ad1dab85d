/*
 * Launches a firework for each changed cue that carries a beat hit and draws the recent ones over
 * a radial glow. Stepping only stores an impulse with its time and strength, plus the energies for
 * the glow. Painting asks the store for the impulses still within the window and computes the
 * discs of each from its seed and age, so no particle state is carried from frame to frame. With
 * reduced motion only the glow remains.
 */
#include "ui/stage/BeatFireworksScene.h"

#include "ui/stage/StagePaintMath.h"
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;

using stagepaint::alpha;
using stagepaint::finite;

}  // namespace

double BeatFireworksScene::launchStrength(const StageCue& cue) {
    const double onset = finite(cue.onsetStrength);
    // An onset of 0.5 with bass 0.5 gives 0.36 + 0.21 = 0.57.
    const double s = (onset > 0 ? onset * 0.72 : 0.36) + finite(cue.audio.bassEnergy) * 0.42;
    return std::clamp(s, 0.0, 1.0);
}

int BeatFireworksScene::burstLimit(const StageRenderQuality& q) {
    if (q.maximumFramesPerSecond < 1 || !(q.particleScale > 0))
        return 0;
    // Five at full particle scale; a scale of 0.1 would round down to none, so one is kept.
    return std::max(int(std::floor(std::min(q.particleScale, 100.0) * 5)), 1);
}

int BeatFireworksScene::sparkBudget(double strength, bool compact) {
    const double s = std::clamp(finite(strength), 0.0, 1.0);
    // A strength of 0.5 asks for 80 sparks at full size and 41 in the compact view.
    return compact ? int(s * 30) + 26 : int(s * 64) + 48;
}

BeatFireworksScene::Colour BeatFireworksScene::fireworkColour(std::uint64_t seed) {
    // Each property reads a draw with its own fixed number, so the colour does not depend on what
    // was computed before it.
    const double d = StageBeatImpulse::draw(seed, 3);
    return d < 0.42 ? Colour::tint : d < 0.8 ? Colour::secondaryTint : Colour::warmWhite;
}

double BeatFireworksScene::riseTime(std::uint64_t seed) { return StageBeatImpulse::draw(seed, 1) * 0.2 + 0.42; }

QPointF BeatFireworksScene::burstCentre(std::uint64_t seed, const QSizeF& size) {
    return {size.width() * (StageBeatImpulse::draw(seed, 0) * 0.64 + 0.18),
            size.height() * (StageBeatImpulse::draw(seed, 2) * 0.26 + 0.2)};
}

QList<BeatFireworksScene::Disc> BeatFireworksScene::burst(const StageBeatImpulse& impulse, double now,
                                                          const QSizeF& size, bool compact,
                                                          const StageRenderQuality& quality) {
    QList<Disc> discs;
    const double W = size.width(), H = size.height();
    const double age = now - impulse.time;
    // A negative age means the clock has gone back before the launch; the firework then shows
    // nothing.
    if (!std::isfinite(age) || age < 0 || !(W > 0) || !(H > 0))
        return discs;
    const std::uint64_t S = impulse.seed;
    const auto d = [S](std::uint64_t k) { return StageBeatImpulse::draw(S, k); };
    const double scale = compact ? 0.62 : 1.0;
    const double sigma = std::clamp(finite(impulse.strength), 0.0, 1.0);
    const QPointF centre = burstCentre(S, size);
    const double xb = centre.x(), yb = centre.y();
    const double tau = riseTime(S);
    const Colour colour = fireworkColour(S);
    if (age < tau) {
        const double ys = H + 4;
        const double a = std::clamp(age / tau, 0.0, 1.0);
        // Slows the rocket as it climbs: half the rise time already covers 75 % of the way.
        const double p = 1 - (1 - a) * (1 - a);
        // The sine is zero at the end of the climb, so the rocket arrives at the burst centre
        // without a sideways jump.
        const double wobble = scale * 3 * std::sin(5 * kPi * p);
        for (int k = 1; k <= 5; ++k) {
            // Each trail dot lies 4.5 % of the path behind the one before. Just after launch the
            // later dots would still be below the start, and the first such dot ends the loop.
            const double q = p - 0.045 * k;
            if (!(q > 0))
                break;
            discs.append(Disc{QPointF(xb + wobble * q, ys + (yb - ys) * q), scale * (2.6 - 0.4 * k), 0, 0, colour,
                              0.34 - 0.055 * k});
        }
        const double r = 2.8 * scale;
        const QPointF head(xb + wobble * p, ys + (yb - ys) * p);
        // The faint halo goes in before the white head, because the discs are painted in list
        // order.
        discs.append(Disc{head, 2.4 * r, 0, 0, colour, 0.26});
        discs.append(Disc{head, r, 0, 0, Colour::white, 0.95});
        return discs;
    }
    const double t = age - tau;
    if (t < 0.14) {
        // The flash grows while it fades: at full strength and size from 14 to 68.4 in radius over
        // 0.14 s.
        const double f = t / 0.14;
        discs.append(Disc{centre, ((sigma + 0.6) * f * 34 + 14) * scale, 0, 0, Colour::white, (1 - f) * 0.55});
    }
    const int N = std::min(quality.scaledCount(sparkBudget(sigma, compact), 12), 512);
    if (N <= 0)
        return discs;
    const double reach = (sigma * 0.55 + 0.65) * std::min(W, H) * 0.34 * scale;
    // With draws from 0 to 1 a spark lives at most 2.1 s, which after a rise of at most 0.62 s
    // ends at 2.72 s. That must stay under kWindow, or fireworks would be cut off while still
    // visible.
    const double L0 = sigma * 0.55 + 1.35 + d(4) * 0.2;
    const double fall = 88 * scale * t * t / 2;
    // The distance covered under drag: fast at first, levelling off at 1 / 2.4, about 0.42 of the
    // reach.
    const double spread = (1 - std::exp(-2.4 * t)) / 2.4;
    const double B = (sigma * 1.2 + 1.9) * scale;
    const double glow = std::clamp(finite(quality.glowScale), 0.0, 4.0);
    for (int i = 0; i < N; ++i) {
        // Draw numbers follow from the spark's index, so a spark that is skipped does not change
        // the ones after it.
        const std::uint64_t k = std::uint64_t(i);
        const double L = L0 * (d(10 + 3 * k) * 0.28 + 0.72);
        if (!(t >= 0 && t < L))
            continue;
        // Swings between 0.44 and 1, a little over five times a second, with a phase of its own
        // for each spark.
        const double twinkle = std::sin(34 * t + 2 * kPi * d(11 + k)) * 0.28 + 0.72;
        const double a = std::min(twinkle * std::pow(1 - t / L, 1.6), 1.0);
        if (!(a > 0.02))
            continue;
        double dx = 0, dy = 0;
        if (t > 0) {
            // Spaces the sparks evenly around the circle, then shifts each by up to 0.12 radians
            // so that the ring looks less regular.
            const double theta = 2 * kPi * i / N + (d(8 + 2 * k) - 0.5) * 0.24;
            const double dist = reach * (d(9 + 2 * k) * 0.5 + 0.5) * spread;
            dx = dist * std::cos(theta);
            dy = dist * std::sin(theta) + fall;
        }
        const double y = yb + dy;
        if (y >= H + 8)
            continue;
        // A glow scale of 0 makes both radii 0, and the paint loop then skips the spark.
        const double r = (d(12 + k) * 0.6 + 0.7) * B * glow;
        discs.append(Disc{QPointF(xb + dx, y), r, 2.6 * r, 0.28, i % 6 == 0 ? Colour::white : colour, a});
    }
    return discs;
}

void BeatFireworksScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageCue& cue = frame.snapshot.cue;
    if (lastCue_ && !(*lastCue_ == cue) && cue.triggers.contains(StageCue::Trigger::beatHit))
        store_.addImpulse(env.renderTime, launchStrength(cue));  // a non-finite time adds nothing
    // Runs after the launch, so a beat arriving together with a new track is dropped as well.
    if (lastCue_ && lastCue_->trackID != cue.trackID)
        store_.impulses.clear();  // the ids go on counting, so the seeds keep changing
    lastCue_ = cue;
    fullEnergy_ = finite(cue.audio.fullEnergy);
    bassEnergy_ = finite(cue.audio.bassEnergy);
}

void BeatFireworksScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    if (!(W > 0) || !(H > 0))
        return;
    const bool compact = env.presentation == StageScenePresentation::compact;
    painter.save();
    if (compact) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, W, H), 8, 8);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(0, 0, W, H), QColor(0, 0, 0, int(0.54 * 255)));
    }
    // The floor of 0.1 keeps the glow visible in silence, with an opacity of 0.114 at its centre.
    const double e = std::clamp(fullEnergy_ * 0.7 + bassEnergy_ * 0.4, 0.1, 1.0);
    QRadialGradient glow(QPointF(W * 0.5, H * 0.46), std::max(W, H) * 0.58);
    glow.setColorAt(0, alpha(env.secondaryTint, e * 0.14 + 0.1));
    glow.setColorAt(0.5, alpha(env.tint, e * 0.1 + 0.06));
    glow.setColorAt(1, alpha(env.tint, 0));
    painter.fillRect(QRectF(0, 0, W, H), glow);

    if (!env.reduceMotion) {
        const QList<StageBeatImpulse> active = store_.activeImpulses(env.renderTime, kWindow);
        const int limit = burstLimit(env.quality);
        // Takes the end of the list: with seven active and a limit of five, the first two are left
        // out.
        const qsizetype first = std::max<qsizetype>(active.size() - limit, 0);
        const QColor warm = QColor::fromRgbF(1.0f, 0.93f, 0.78f);
        const auto colourOf = [&](Colour c) {
            switch (c) {
            case Colour::tint:
                return env.tint;
            case Colour::secondaryTint:
                return env.secondaryTint;
            case Colour::warmWhite:
                return warm;
            case Colour::white:
                break;
            }
            return QColor(Qt::white);
        };
        const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
        painter.setPen(Qt::NoPen);
        for (qsizetype i = limit > 0 ? first : active.size(); i < active.size(); ++i) {
            for (const Disc& disc : burst(active[i], env.renderTime, size, compact, env.quality)) {
                if (disc.glowRadius > 0) {
                    sprites_.draw(painter, disc.centre, disc.radius, disc.glowRadius, disc.glowAlpha,
                                  colourOf(disc.colour), disc.opacity, ratio);
                } else if (disc.radius > 0) {
                    painter.setBrush(alpha(colourOf(disc.colour), disc.opacity));
                    painter.drawEllipse(disc.centre, disc.radius, disc.radius);
                }
            }
        }
    }
    if (compact) {
        // The clip has to go before the outline is drawn, as its soft edge would thin the line
        // that runs along it.
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 1));
        painter.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 8, 8);
    }
    painter.restore();
}

}  // namespace corvanel
