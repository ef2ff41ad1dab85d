/*
 * Paints the spinning-record scene from the state that step() leaves behind. step() takes the
 * loudness, bass and track progress from the cue, turns the magnitudes into ring bars and updates
 * the artwork disc; paint() then works out the layout for its own size and draws back to front:
 * glow, ring, disc, tonearm. The drawing methods are const and keep their costly pictures in
 * mutable members, remade when a key or look built from their inputs changes, so a repaint between
 * steps can put finished pictures on again. The arm's layer is the exception: it is drawn at each
 * paint.
 */
#include "ui/stage/DiscSpectrumScene.h"

#include "ui/stage/StagePaintMath.h"
#include "ui/kit/RowBands.h"
#include "model/LocalizationManager.h"
#include "ui/kit/GlowRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;

using stagepaint::alpha;
using stagepaint::pictureRatio;
using stagepaint::clearPicture;
using stagepaint::finite;

}  // namespace

DiscSpectrumScene::Layout DiscSpectrumScene::layout(StageScenePresentation presentation, double width, double height) {
    const bool ambient = presentation == StageScenePresentation::ambient;
    Layout l;
    l.barWidth = ambient ? 5.2 : 3.8;
    l.baseLength = ambient ? 8 : 5;
    l.maxLength = ambient ? 36 : 24;
    l.barCount = ambient ? 64 : 48;
    const double s = std::min(finite(width), finite(height));
    // Written as a negated test so that NaN also lands here; a view without a usable size gets the
    // smallest disc and ring.
    if (!(s >= 1)) {
        l.discDiameter = ambient ? 96 : 68;
        l.ringDiameter = ambient ? 154 : 126;
        return l;
    }
    const double b = 0.48 * s, q = 0.96 * s;
    if (ambient) {
        // The disc is sized first because the ring's limits hang on it. Ambient at s = 300: b =
        // 144 stays, and q = 288 is cut to 144 + 112 = 256. Below s = 200 the disc stays at 96,
        // however small the view gets.
        l.discDiameter = std::clamp(b, 96.0, 172.0);
        l.ringDiameter = std::clamp(q, l.discDiameter + 58, l.discDiameter + 112);
    } else {
        l.discDiameter = std::clamp(b, 68.0, 108.0);
        l.ringDiameter = std::clamp(q, l.discDiameter + 58, l.discDiameter + 72);
    }
    return l;
}

int DiscSpectrumScene::barCount(const Layout& layout, const StageRenderQuality& quality) {
    // The floor of 24 is applied again to whatever scaledCount() returns, and 512 caps the bars
    // that have to be computed and drawn.
    return std::min(std::max(quality.scaledCount(layout.barCount, 24), 24), 512);
}

double DiscSpectrumScene::tonearmReach(double p) {
    // NaN needs its own test: it fails p >= 1 and would pass through std::max below. Halfway, p =
    // 0.5 gives 0.95 − 0.3 = 0.65; towards p = 1 the formula meets 0.35, so the stylus doesn't
    // jump at the end.
    if (std::isnan(p) || p >= 1)
        return 0.35;
    return 0.95 - 0.6 * std::max(p, 0.0);
}

DiscSpectrumScene::Tonearm DiscSpectrumScene::tonearm(const QSizeF& size, const Layout& l, double progress,
                                                      double bass, double frameTime, bool reduceMotion) {
    Tonearm arm;
    const double W = size.width(), H = size.height();
    const QPointF c(W / 2, H / 2);
    const double R = l.discDiameter / 2, o = l.ringDiameter / 2 * 0.82;
    // The pivot sits up and to the right of the centre, o along each axis, but at least 10 inside
    // the right and top edges. A 300 × 300 ambient view has a ring of 256, so o ≈ 105 and the
    // pivot is near (255, 45).
    arm.pivot = QPointF(std::min(c.x() + o, W - 10), std::max(c.y() - o, 10.0));
    arm.reach = tonearmReach(progress);
    // y grows downwards, so taking 0.42 rad off turns the stylus anticlockwise from the pivot's
    // direction, towards the top of the disc. In the 300 × 300 ambient view a track at its start
    // puts it near (174, 86).
    const double a = std::atan2(arm.pivot.y() - c.y(), arm.pivot.x() - c.x()) - 0.42;
    arm.stylus = QPointF(c.x() + std::cos(a) * R * arm.reach, c.y() + std::sin(a) * R * arm.reach);
    if (!reduceMotion) {
        // The time wraps after 10,000 whole periods of sin(26 t), so the tremble runs on without a
        // jump and keeps its precision in long sessions. A bass of 1 moves the stylus by up to 1.6
        // down or up and 0.96 sideways.
        const double t = std::isfinite(frameTime) ? std::fmod(frameTime, 2 * kPi / 26 * 1e4) : 0.0;
        const double j = std::sin(26 * t) * finite(bass) * 1.6;
        arm.stylus += QPointF(0.6 * j, j);
    }
    const QPointF d = arm.stylus - arm.pivot;
    // At least 1, so a stylus lying on the pivot doesn't divide by zero. The counterweight is
    // found after the tremble and so stays in line with the arm, opposite the stylus.
    const double len = std::max(std::hypot(d.x(), d.y()), 1.0);
    arm.counterweight = arm.pivot - d / len * R * 0.3;
    return arm;
}

void DiscSpectrumScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageCue& cue = frame.snapshot.cue;
    showsTonearm_ = frame.showsTonearm;
    fullEnergy_ = finite(cue.audio.fullEnergy);
    bassEnergy_ = finite(cue.audio.bassEnergy);
    // Kept as it comes, NaN included: tonearmReach() settles such values.
    trackProgress_ = cue.trackProgress;
    reduceMotion_ = env.reduceMotion;
    const Layout l = layout(env.presentation, env.viewSize.width(), env.viewSize.height());
    bars_ = DiscSpectrumStageRingMeter{barCount(l, env.quality)}.bars(frame.snapshot.audio.magnitudes, cue);
    disc_.update(frame.snapshot.context.track, cue.playbackTime, l.discDiameter, env.tint, env.secondaryTint,
                 env.reduceMotion, env.devicePixelRatio, env.now);
}

QString DiscSpectrumScene::accessibleName() const {
    return LocalizationManager::shared().localizedString(showsTonearm_ ? QStringLiteral("ios.stageScene.turntable")
                                                                       : QStringLiteral("ios.stageScene.discSpectrum"));
}

std::optional<StageScene::IdleRepaint> DiscSpectrumScene::idleRepaint(const QSizeF& size) const {
    // Only a turning disc needs repaints between stage frames, and only its own square changes.
    // The diameter is 0 until step() has run with a view, which also means nothing to repaint.
    if (!disc_.isTurning() || !(disc_.diameter() > 0))
        return std::nullopt;
    const double d = disc_.diameter();
    const double interval = disc_.secondsPerPixel();
    if (!std::isfinite(interval))
        return std::nullopt;
    return IdleRepaint{QRectF(size.width() / 2 - d / 2, size.height() / 2 - d / 2, d, d), interval};
}

void DiscSpectrumScene::paintGlow(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    const double side = std::min(W, H);
    if (!(side > 0))
        return;
    const double e = fullEnergy_;
    const QPointF c(W / 2, H / 2);
    const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
    const double g = std::isfinite(env.quality.glowScale) ? std::clamp(env.quality.glowScale, 0.0, 4.0) : 0.0;
    // A quarter of the device size, at most 1024 px across: the glow is soft.
    const int pw = std::clamp(int(std::ceil(W * ratio / 4)), 1, 1024);
    const int ph = std::clamp(int(std::ceil(H * ratio / 4)), 1, 1024);
    // Each axis has its own scale because rounding up and the 1024 limit can act on width and
    // height differently.
    const double sx = pw / W, sy = ph / H;
    // The ring's mask at twice the picture's scale, blurred once per size, glow scale and tint.
    const double hs = 2 * std::min(sx, sy);
    const int ringPx = std::clamp(int(std::ceil(side * hs)), 1, 2048);
    // hs is mask pixels per logical unit. A 300 × 300 view at ratio 2 gives pw = 150, sx = 0.5, hs
    // = 1 and a mask 300 across.
    const QString ringKey = QStringLiteral("%1|%2|%3|%4").arg(ringPx).arg(g).arg(env.tint.rgba()).arg(hs);
    if (ringKey != glowRingKey_) {
        glowRingKey_ = ringKey;
        QImage mask(ringPx, ringPx, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, hs));  // 1 pt, inside the circle's bounds
            p.drawEllipse(QRectF(0.5 * hs, 0.5 * hs, ringPx - hs, ringPx - hs));
        }
        const double radius = 8 * g * hs;
        const QImage blurred = radius >= 0.5 ? GlowRenderer::blurredAlpha(mask, radius) : mask;
        QImage tinted(blurred.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(alpha(env.tint, 0.18));
        QPainter p(&tinted);
        // DestinationIn keeps the flat tint only as far as the blurred mask is opaque, which
        // colours the ring.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, blurred);
        p.end();
        glowRing_ = tinted;
        // The picture's key has no glow scale in it, so a new ring must clear that key or the
        // picture would go on showing the old ring.
        glowPictureKey_.clear();
    }
    // The picture changes with the loudness; a repaint at the same loudness keeps it.
    const QString pictureKey = QStringLiteral("%1|%2|%3|%4|%5")
                                   .arg(pw)
                                   .arg(ph)
                                   .arg(std::lround(std::clamp(e, -8.0, 8.0) * 1024))
                                   .arg(env.tint.rgba())
                                   .arg(env.secondaryTint.rgba());
    // Loudness enters the key in steps of 1/1024, so smaller changes reuse the picture; the limit
    // of ±8 bounds the number that is rounded.
    if (pictureKey != glowPictureKey_ || glowPicture_.isNull()) {
        glowPictureKey_ = pictureKey;
        QImage picture(pw, ph, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(sx, sy);
        p.setPen(Qt::NoPen);
        // The gradient disc, scaled with the loudness about its centre; clear
        // past the gradient's end, so only that far is filled.
        const double k = std::clamp(1 + 0.08 * e, 0.0, 2.0);
        // A loudness of 0.5 gives k = 1.04 and a gradient radius of 228.8. At k = 0 there is no
        // disc to fill, so the step is left out.
        if (k > 0) {
            QRadialGradient gradient(c, 220 * k);
            gradient.setColorAt(0, alpha(env.tint, 0.2 + 0.16 * e));
            gradient.setColorAt(0.5, alpha(env.secondaryTint, 0.1 + 0.1 * e));
            gradient.setColorAt(1, alpha(env.secondaryTint, 0));
            p.setBrush(gradient);
            const double r = std::min(side / 2, 220.0) * k;
            for (const QRectF& band :
                 RowBands::bands(p, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), RowBands::kShapeRows)) {
                p.setClipRect(band);
                p.drawEllipse(c, r, r);
            }
            p.setClipping(false);
        }
        // The soft ring, scaled with the loudness.
        const double ringScale = std::clamp(0.78 + 0.18 * e, 0.0, 2.0);
        // Dividing by hs turns the ring's pixels back into logical units before scaling. At a
        // loudness of 0.5 the factor is 0.78 + 0.09 = 0.87.
        const QSizeF drawn = QSizeF(glowRing_.size()) / hs * ringScale;
        const QRectF ring(c - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        p.setRenderHint(QPainter::Antialiasing, false);  // a clear border: one span a row
        if (drawn.width() > 0)
            for (const QRectF& band : RowBands::bands(p, ring)) {
                p.setClipRect(band);
                p.drawImage(ring, glowRing_);
            }
        p.end();
        glowPicture_ = picture;
    }
    // The whole glow screened on at once.
    glowBackdrop_.paint(painter, QRectF(0, 0, W, H), glowPicture_, 1.0, ratio, QPainter::CompositionMode_Screen);
}

void DiscSpectrumScene::paintRing(QPainter& painter, QPointF c, const Layout& l, const StageFrameEnv& env) const {
    const bool ambient = env.presentation == StageScenePresentation::ambient;
    const double side = l.ringDiameter;
    // The radius where the bars begin; a bar of full length ends on the ring's own radius. A ring
    // of 256 with bars up to 36 starts them at 92.
    const double r0 = side / 2 - l.maxLength;
    painter.save();
    // The two circles, drawn once per size and colours: big antialiased
    // strokes cost by their box on every frame.
    const double inner = r0 + 0.8 * l.barWidth;
    const double outer = r0 + 0.62 * l.maxLength;
    const double ratio = pictureRatio(env.devicePixelRatio);
    // The extra 3 leaves room for half the pen, at most 1.4, and the soft edge, so the picture
    // doesn't cut the outer circle.
    const double reach = std::max(inner, outer) + 3;
    const int px = std::clamp(int(std::ceil(2 * reach * ratio)), 1, 4096);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(inner)
                            .arg(outer)
                            .arg(ratio)
                            .arg(env.tint.rgba())
                            .arg(env.secondaryTint.rgba())
                            .arg(ambient);
    if (key != ringCirclesKey_) {
        ringCirclesKey_ = key;
        ringCircles_ = clearPicture(QSize(px, px), ratio);
        QPainter p(&ringCircles_);
        p.setRenderHint(QPainter::Antialiasing);
        // The middle comes from the rounded pixel size, and the drawing offset below uses the same
        // value, so rounding up doesn't shift the circles off the centre.
        const QPointF middle(px / ratio / 2, px / ratio / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(alpha(env.tint, ambient ? 0.24 : 0.32), ambient ? 2.8 : 2.0));
        p.drawEllipse(middle, inner, inner);
        p.setPen(QPen(alpha(env.secondaryTint, ambient ? 0.18 : 0.24), ambient ? 1.8 : 1.2));
        p.drawEllipse(middle, outer, outer);
    }
    RowBands::drawImage(painter, c - QPointF(px / ratio / 2, px / ratio / 2), ringCircles_);
    painter.setPen(Qt::NoPen);
    // The bars (capsules) and peak dots by coverage into a layer, put on in
    // bands: 64 turned antialiased rounded rectangles would each be a tall
    // operation for the raster engine.
    const double bw = l.barWidth;
    // A peak dot reaches 0.81 + 0.54 = 1.35 bar widths past the ring on either side, 2.7 in all;
    // three widths and 4 more hold it.
    const int barsPx = std::clamp(int(std::ceil((side + 3 * bw + 4) * ratio)), 1, 4096);
    const QPointF middle(barsPx / ratio / 2, barsPx / ratio / 2);
    // While paused the bars stand still and only the turning disc asks for
    // repaints: the layer is kept until the bars or their look change.
    const BarsLayerLook look{l, ratio, barsPx, env.tint.rgba(), env.secondaryTint.rgba(), ambient};
    if (look != barsLayerLook_ || bars_ != barsLayerBars_)
        fillBarsLayer(middle, r0, look);
    const QPointF origin = c - middle;
    barsLayer_.drawBands(painter, origin, ratio);
    painter.restore();
}

void DiscSpectrumScene::fillBarsLayer(QPointF middle, double r0, const BarsLayerLook& look) const {
    const Layout& l = look.layout;
    const bool ambient = look.ambient;
    const double ratio = look.ratio;
    const QColor tint = QColor::fromRgba(look.tint), secondaryTint = QColor::fromRgba(look.secondaryTint);
    const double bw = l.barWidth;
    // Look and bars are noted together with the fill, since paintRing() compares both to decide
    // whether the layer still holds.
    barsLayerLook_ = look;
    barsLayerBars_ = bars_;
    ++barsLayerFills_;
    barsLayer_.reset(QSize(look.pixels, look.pixels));
    for (const auto& bar : bars_) {
        // Folds the angle into 0 to 360, negative ones too: −90 becomes 270, and 360 becomes 0.
        // Each quarter of the ring then has its colour, clockwise from the top.
        const double a = std::fmod(std::fmod(bar.degrees, 360.0) + 360.0, 360.0);
        QColor colour;
        if (a >= 0 && a < 90)
            colour = tint;
        else if (a >= 90 && a < 180)
            colour = secondaryTint;
        else if (a >= 180 && a < 270)
            colour = alpha(tint, 0.78);
        else
            colour = alpha(secondaryTint, 0.86);
        const double L = l.baseLength + (l.maxLength - l.baseLength) * finite(bar.level);
        const double theta = finite(bar.degrees) * kPi / 180;
        const QPointF outward(std::sin(theta), -std::cos(theta));  // the painter's clockwise turn of "up"
        const double opacity =
            bar.isPeak ? (ambient ? 0.96 : 1.0) : (ambient ? 0.62 + 0.3 * bar.level : 0.76 + 0.22 * bar.level);
        // The capsule's end centres are drawn in by the radius so that its round ends land exactly
        // on r0 and r0 + L. Ambient at level 0.5 has L = 22 and radius 2.6; with r0 = 92 the
        // centres lie at 94.6 and 111.4.
        const double radius = std::min(bw, L) / 2;
        const QPointF from = (middle + outward * (r0 + radius)) * ratio;
        const QPointF to = (middle + outward * (r0 + L - radius)) * ratio;
        barsLayer_.fillCapsule(from, to, radius * ratio, alpha(colour, opacity));
        if (bar.isPeak) {
            // A capsule whose two ends coincide is a round dot. Centre at 0.81 and radius 0.54 bar
            // widths leave a gap of 0.27 to the bar's tip.
            const QPointF dot = (middle + outward * (r0 + L + 0.81 * bw)) * ratio;
            barsLayer_.fillCapsule(dot, dot, 0.54 * bw * ratio, alpha(secondaryTint, 0.84));
        }
    }
}

void DiscSpectrumScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    // The negated tests turn away NaN as well as empty sizes, before anything divides by W or H.
    if (!(W > 0) || !(H > 0))
        return;
    const Layout l = layout(env.presentation, W, H);
    const QPointF c(W / 2, H / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlow(painter, size, env);
    paintRing(painter, c, l, env);
    disc_.paint(painter, c, env.quality, env.now);
    if (showsTonearm_) {
        const Tonearm arm = tonearm(size, l, trackProgress_, bassEnergy_, env.renderTime, env.reduceMotion);
        // The arm's two strokes by coverage into a layer of its box, put on in
        // bands: long antialiased strokes cost the raster engine their whole box
        // and go to its thread pool. Round ends and joins: the pivot, the
        // counterweight and the stylus dots cover them.
        const double ratio = pictureRatio(env.devicePixelRatio);
        const auto [left, right] = std::minmax({arm.pivot.x(), arm.stylus.x(), arm.counterweight.x()});
        const auto [top, bottom] = std::minmax({arm.pivot.y(), arm.stylus.y(), arm.counterweight.y()});
        // The margin of 4 exceeds half the wider stroke, 2.3. The dots can be larger because the
        // painter draws them directly, outside this layer.
        const QRectF box = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-4, -4, 4, 4);
        const QSize px(std::clamp(int(std::ceil(box.width() * ratio)), 1, 4096),
                       std::clamp(int(std::ceil(box.height() * ratio)), 1, 4096));
        armLayer_.reset(px);
        // The layer works in device pixels from the box's corner, hence the shift and the factor.
        // The pivot is the bend between counterweight and stylus.
        const QList<QPointF> path = {(arm.counterweight - box.topLeft()) * ratio, (arm.pivot - box.topLeft()) * ratio,
                                     (arm.stylus - box.topLeft()) * ratio};
        armLayer_.strokeOpen(path, 2.4 * ratio, QColor(255, 255, 255, int(0.58 * 255)));
        armLayer_.strokeOpen(path, 4.6 * ratio, alpha(env.tint, 0.2));
        armLayer_.drawBands(painter, box.topLeft(), ratio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, int(0.72 * 255)));
        painter.drawEllipse(arm.pivot, 5, 5);
        painter.setBrush(QColor(255, 255, 255, int(0.5 * 255)));
        painter.drawEllipse(arm.counterweight, 3.6, 3.6);
        painter.setBrush(alpha(env.secondaryTint, 0.95));
        painter.drawEllipse(arm.stylus, 3, 3);
    }
    painter.restore();
}

}  // namespace corvanel
