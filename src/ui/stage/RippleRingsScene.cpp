/*
 * Draws rings that grow outward around a central disc, each shaped by one past spectrum, over a
 * soft glow. step adds a spectrum to the history when it changes, empties the history on a new
 * track and updates the disc. paint has rings work out the outlines for env.renderTime, strokes
 * them into a buffer, copies that to the painter and draws the disc last. The history and the
 * running count appended_ must move together, since paint numbers the frames from both.
 */
#include "ui/stage/RippleRingsScene.h"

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
using stagepaint::finite;

double discDiameter(StageScenePresentation p) { return p == StageScenePresentation::ambient ? 96 : 64; }

}  // namespace

int RippleRingsScene::stride(const StageRenderQuality& q) { return std::max(q.historyStride, 2); }

int RippleRingsScene::outlinePoints(const StageRenderQuality& q) {
    const int n = q.scaledCount(36, 18);
    // A count of 0 would leave the rings without points, so it falls back to the minimum asked for
    // above.
    return n == 0 ? 18 : std::min(n, 360);
}

QList<RippleRingsScene::Ring> RippleRingsScene::rings(const StageSpectrumHistory& history, qint64 firstSequence,
                                                      double t, const QSizeF& size,
                                                      StageScenePresentation presentation,
                                                      const StageRenderQuality& quality) {
    QList<Ring> result;
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(t))
        return result;
    const QPointF c(w / 2, h / 2);
    const double m = std::min(w, h);
    // The smallest ring starts 4 outside the disc's edge, whose radius is 96 / 2 = 48 in ambient
    // and 64 / 2 = 32 otherwise.
    const double rIn = presentation == StageScenePresentation::ambient ? 52 : 36;
    const double rOut = 0.52 * m;
    const int s = stride(quality);
    const int n = outlinePoints(quality);
    for (qsizetype i = 0; i < history.frames.size(); ++i) {
        const qint64 sequence = firstSequence + i;
        // Chosen by sequence number, not by index: if old frames leave the front, the indices
        // shift but the numbers do not, so the same spectra keep their rings from one paint to the
        // next.
        if (sequence % s != 0)
            continue;
        const auto& frame = history.frames[i];
        const double a = t - frame.time;
        if (a < 0 || a > kLife)
            continue;
        const QList<double>& M = frame.magnitudes;
        double sum = 0;
        for (double v : M)
            sum += finite(v);
        const double v = M.isEmpty() ? 0 : std::clamp(sum / double(M.size()), 0.0, 1.0);
        // Fades with age and rises with the mean level: a mean of 0.5 at half of kLife gives 0.5 *
        // (0.33 + 0.16) = 0.245. Rings too faint to matter are dropped before their outline is
        // built.
        const double opacity = (1 - a / kLife) * (0.66 * v + 0.16);
        if (opacity <= 0.015)
            continue;
        Ring ring;
        ring.sequence = sequence;
        // Grows evenly with age: in an ambient scene of 400 by 400, rOut is 208, so at half of
        // kLife the radius is 52 + 156 * 0.5 = 130.
        ring.radius = rIn + (rOut - rIn) * a / kLife;
        ring.opacity = opacity;
        ring.width = 2.6 * v + 1.1;
        ring.secondary = v > 0.55;
        ring.points.reserve(n);
        const qsizetype q = M.size();
        for (int k = 0; k < n; ++k) {
            const double f = double(k) / n;
            // Starts at the top and runs clockwise, as y points down.
            const double theta = 2 * kPi * f - kPi / 2;
            double modulation = 1;
            if (q > 0) {
                // The spectrum is mirrored about the vertical axis, so the closed outline has no
                // jump at the top. With 5 values, f = 0.25 and f = 0.75 both give x = 2, and f =
                // 0.5 reaches the last value.
                const double x = (f <= 0.5 ? 2 * f : 2 * (1 - f)) * double(q - 1);
                const qsizetype i0 = std::clamp<qsizetype>(qsizetype(x), 0, q - 1);
                const qsizetype i1 = std::min(i0 + 1, q - 1);
                const double m0 = std::clamp(finite(M[i0]), 0.0, 1.0), m1 = std::clamp(finite(M[i1]), 0.0, 1.0);
                // Blends linearly between the two neighbouring values and pushes the point outward
                // by at most a fifth.
                modulation = 1 + 0.2 * (m0 + (x - double(i0)) * (m1 - m0));
            }
            ring.points.append(c + QPointF(std::cos(theta), std::sin(theta)) * ring.radius * modulation);
        }
        result.append(std::move(ring));
    }
    return result;
}

void RippleRingsScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageCue& cue = frame.snapshot.cue;
    const QList<double>& magnitudes = frame.snapshot.audio.magnitudes;
    // An unchanged spectrum adds no frame, and the first step only stores one to compare with.
    if (lastMagnitudes_ && *lastMagnitudes_ != magnitudes) {
        const qsizetype before = history_.frames.size();
        const double newest = before ? history_.frames.last().time : 0;
        history_.append(env.renderTime, magnitudes);
        // A history that drops one frame as it gains another keeps its size, so the newest time is
        // compared as well. Counting a frame that was not kept would shift the sequence numbers
        // and change which spectra get rings.
        const bool kept = history_.frames.size() != before || (before && history_.frames.last().time != newest);
        if (kept)
            ++appended_;
    }
    // Comes after the append, so a spectrum arriving with the new track is cleared too. appended_
    // is not reset, and the numbering simply runs on.
    if (lastCue_ && lastCue_->trackID != cue.trackID)
        history_.frames.clear();
    lastMagnitudes_ = magnitudes;
    lastCue_ = cue;
    fullEnergy_ = finite(cue.audio.fullEnergy);
    disc_.update(frame.snapshot.context.track, cue.playbackTime, discDiameter(env.presentation), env.tint,
                 env.secondaryTint, env.reduceMotion, env.devicePixelRatio, env.now);
}

QString RippleRingsScene::accessibleName() const {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.stageScene.rippleRings"));
}

std::optional<StageScene::IdleRepaint> RippleRingsScene::idleRepaint(const QSizeF& size) const {
    if (!disc_.isTurning())
        return std::nullopt;
    const double d = disc_.diameter(), interval = disc_.secondsPerPixel();
    if (!std::isfinite(interval))
        return std::nullopt;
    // Covers just the square around the disc, so turning it alone does not repaint the whole
    // scene.
    return IdleRepaint{QRectF(size.width() / 2 - d / 2, size.height() / 2 - d / 2, d, d), interval};
}

void RippleRingsScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double w = size.width(), h = size.height();
    if (!(w > 0) || !(h > 0))
        return;
    const QPointF c(w / 2, h / 2);
    const double rOut = 0.52 * std::min(w, h);
    painter.save();
    QRadialGradient glow(c, rOut);
    // The lower bound keeps a faint glow in silence: the alpha runs from 0.0564 to 0.13.
    glow.setColorAt(0, alpha(env.tint, 0.05 + 0.08 * std::clamp(fullEnergy_, 0.08, 1.0)));
    glow.setColorAt(1, alpha(env.tint, 0));
    // Clear past its radius: only the circle's square is filled.
    const QRectF lit = QRectF(c.x() - rOut, c.y() - rOut, 2 * rOut, 2 * rOut).intersected(QRectF(0, 0, w, h));
    RowBands::fillRect(painter, lit, glow);

    // The second argument is the number of the oldest frame kept: with 50 appended and 20 kept it
    // is 30, and the newest is 49.
    const QList<Ring> list = rings(history_, appended_ - history_.frames.size(), env.renderTime, size,
                                   env.presentation, env.quality);
    if (!list.isEmpty()) {
        // Only the square the rings can reach is drawn and cleared, at most 3072 px across.
        const double reach = rOut * 1.2 + 4;
        // The factor 1.2 is the largest outward push in rings, and the extra 4 has room for half a
        // stroke, which is at most 3.7 wide.
        const QRectF area = QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach).intersected(QRectF(0, 0, w, h));
        // An area 2000 wide at a device ratio of 2 would need 4000 pixels, so the ratio drops to
        // 3072 / 2000 = 1.536.
        const double ratio = std::min(std::clamp(env.devicePixelRatio, 1.0, 4.0),
                                      3072 / std::max({area.width(), area.height(), 1.0}));
        const QSize px(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
        stroke_.reset(px);
        for (const Ring& ring : list) {
            QList<QPointF> points;
            points.reserve(ring.points.size());
            for (const QPointF& p : ring.points)
                points.append((p - area.topLeft()) * ratio);
            // The buffer works in its own pixels, so the width is scaled like the points;
            // drawBands gets the same ratio to map them back.
            stroke_.strokeClosed(points, ring.width * ratio,
                                 alpha(ring.secondary ? env.secondaryTint : env.tint, ring.opacity));
        }
        // In bands of few rows, each only as wide as the rings in it: one
        // tall blit would go to the raster engine's thread pool.
        stroke_.drawBands(painter, area.topLeft(), ratio);
    }
    disc_.paint(painter, c, env.quality, env.now);
    painter.restore();
}

}  // namespace corvanel
