/*
 * Paints a stage of swaying light beams. step() keeps the newest audio levels and logs a strobe
 * impulse when a beat arrives; paint() later turns both into a picture at env.renderTime, the
 * clock the impulses are stamped with. flash() reduces the logged impulses to one value from 0 to
 * 1 that brightens floor glow, beams, lamps and a last white fill together. beams() is geometry
 * without state, worked out anew for a paint, while the floor glow is cached in mutable members
 * that the const paint() refills.
 */
#include "ui/stage/StageLightsScene.h"

#include "ui/stage/StagePaintMath.h"
#include "ui/kit/RowBands.h"
#include "model/LocalizationManager.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;

using stagepaint::alpha;
using stagepaint::pictureRatio;
using stagepaint::clearPicture;

double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

double StageLightsScene::flash(const StageBeatImpulseStore& store, double t) {
    const QList<StageBeatImpulse> active = store.activeImpulses(t, kStrobe);
    if (active.isEmpty())
        return 0;
    // A linear fade that reads the impulse's time and not its strength: 0.03 s after a beat it
    // gives 1 - 0.03 / 0.12 = 0.75. The clamp holds it at 1 for an impulse stamped later than t.
    return std::clamp(1 - (t - active.last().time) / kStrobe, 0.0, 1.0);
}

// The cap matches the length of kBeams, which beams() indexes without a check.
int StageLightsScene::beamCount(const StageRenderQuality& q) { return std::min(q.scaledCount(5, 1), 5); }

QList<StageLightsScene::Beam> StageLightsScene::beams(const StageAudioCue& audio, const QSizeF& size, double t,
                                                      double f, bool reduceMotion, const StageRenderQuality& q) {
    QList<Beam> result;
    const double w = size.width(), h = size.height();
    const double sway = reduceMotion ? 0 : 1;
    // The period is 10000 turns, a whole number of cycles for each speed in kBeams (0.42 makes
    // 4200), so a beam without energy sways on smoothly across the wrap.
    const double time = std::isfinite(t) ? std::fmod(t, 2 * kPi * 1e4) : 0.0;
    for (int j = 0; j < beamCount(q); ++j) {
        const BeamSpec& spec = kBeams[j];
        const double E = unit(spec.band == Band::bass ? audio.bassEnergy
                              : spec.band == Band::mid ? audio.midEnergy
                                                       : audio.trebleEnergy);
        const double s = std::sin(spec.phase + time * (spec.speed + 0.9 * E));
        // Beams lean towards the middle: position 0.1 rests at 0.4 * 0.7 = 0.28 rad to the right,
        // 0.9 at as much to the left. The sway adds up to 0.16 rad either way in silence and 0.56
        // at full energy.
        const double angle = (0.5 - spec.position) * 0.7 + sway * (0.4 * E + 0.16) * s;
        Beam beam;
        beam.apex = QPointF(spec.position * w, -6);
        beam.farEnd = QPointF(spec.position * w + 1.12 * h * std::sin(angle), 1.12 * h * std::cos(angle) - 6);
        beam.halfWidth = w * (0.05 * E + 0.055);
        beam.opacity = 0.3 * f + 0.22 * E + 0.1;
        beam.secondary = j % 2 == 1;
        result.append(beam);
    }
    return result;
}

void StageLightsScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageCue& cue = frame.snapshot.cue;
    // One strobe for a cue however many frames repeat it, and none for the first cue seen, which
    // has nothing to differ from.
    if (lastCue_ && !(*lastCue_ == cue) && cue.triggers.contains(StageCue::Trigger::beatHit))
        strobes_.addImpulse(env.renderTime, std::isfinite(cue.onsetStrength) && cue.onsetStrength > 0
                                                ? cue.onsetStrength
                                                : 0.5);
    lastCue_ = cue;
    audio_ = cue.audio;
}

QString StageLightsScene::accessibleName() const {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.stageScene.stageLights"));
}

void StageLightsScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0))
        return;
    const double t = env.renderTime;
    const double f = flash(strobes_, t);
    const double L = std::clamp(unit(audio_.fullEnergy), 0.1, 1.0);
    painter.save();
    painter.setPen(Qt::NoPen);
    // The floor's pool of light: its shape is drawn once per size and tint at
    // full strength, and its strength (0.12 L + 0.1 + 0.1 flash) is the blit's
    // opacity, which scales a premultiplied gradient exactly.
    const double ratio = pictureRatio(env.devicePixelRatio);
    const QRectF pool(-0.2 * w, 0.78 * h, 1.4 * w, 0.5 * h);
    const QRectF lit = pool.intersected(QRectF(0, 0, w, h));
    const QSize px(std::clamp(int(std::ceil(lit.width() * ratio)), 0, 8192),
                   std::clamp(int(std::ceil(lit.height() * ratio)), 0, 8192));
    if (!px.isEmpty()) {
        const QString key = QStringLiteral("%1|%2|%3|%4").arg(w).arg(h).arg(ratio).arg(env.tint.rgba());
        // The strength is left out of the key, so a flash or a change of energy reuses the
        // picture.
        if (key != floorKey_) {
            floorKey_ = key;
            floor_ = clearPicture(px, ratio);
            QPainter p(&floor_);
            p.setRenderHint(QPainter::Antialiasing);
            // The picture holds just the visible part of the pool, so scene coordinates are
            // shifted by its corner.
            p.translate(-lit.topLeft());
            QRadialGradient gradient(QPointF(w / 2, h), 0.7 * w);
            gradient.setColorAt(0, env.tint);
            gradient.setColorAt(1, alpha(env.tint, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawEllipse(pool);
        }
        painter.save();
        painter.setOpacity(painter.opacity() * std::clamp(0.12 * L + 0.1 + 0.1 * f, 0.0, 1.0));
        RowBands::drawImage(painter, lit.topLeft(), floor_);
        painter.restore();
    }
    StageLightBeams::Frame frame;
    const QList<Beam> list = beams(audio_, size, t, f, env.reduceMotion, env.quality);
    for (const Beam& beam : list) {
        const double dx = beam.farEnd.x() - beam.apex.x(), dy = beam.farEnd.y() - beam.apex.y();
        const double len = std::max(std::hypot(dx, dy), 1e-6);
        // The axis turned by 90 degrees and cut to the half width. For a beam straight down it is
        // (-halfWidth, 0), so adding it gives the left corner.
        const QPointF across(-dy / len * beam.halfWidth, dx / len * beam.halfWidth);
        StageLightBeams::Beam b;
        b.apex = beam.apex;
        b.left = beam.farEnd + across;
        b.right = beam.farEnd - across;
        b.gradientEnd = QPointF((beam.apex.x() + beam.farEnd.x()) / 2, beam.farEnd.y());
        b.colour = beam.secondary ? env.secondaryTint : env.tint;
        b.nearAlpha = beam.opacity;
        b.middleAlpha = 0.4 * beam.opacity;
        frame.beams.append(b);
    }
    beamLayer_.paint(painter, size, frame, env.devicePixelRatio);
    // The lamps, screened like the beams (screen is order-free).
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setBrush(QColor(255, 255, 255, int(std::round((0.5 + 0.5 * f) * 255))));
    for (const Beam& beam : list)
        painter.drawEllipse(QRectF(beam.apex.x() - 3.4, -1.4, 6.8, 6.8));
    // At most alpha 13, filled last so that it lies over the lamps as well.
    if (f > 0)
        RowBands::fillRect(painter, QRectF(0, 0, w, h), QColor(255, 255, 255, int(std::round(0.05 * f * 255))));
    painter.restore();
}

}  // namespace corvanel
