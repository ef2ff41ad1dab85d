/*
 * Draws a cassette deck's LED meter with peak markers, and in the ambient presentation two turning
 * reels and a soft shadow. Stepping turns the frame into column levels, peaks, flash time and reel
 * angle; painting only reads them, apart from the pictures it caches. When playback stops, the
 * last levels are copied and the live ones cleared, and the shown values then sink from the
 * copies. Beat flashes and reels follow the stage's render time, while that fall follows the
 * host's own clock.
 */
#include "ui/stage/CassetteLEDScene.h"

#include "ui/stage/StagePaintMath.h"
#include "model/LocalizationManager.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/RowBands.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;

using stagepaint::alpha;
using stagepaint::pictureRatio;
using stagepaint::clearPicture;

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// A low quality setting thins the columns out, but twelve are asked for at the least.
int CassetteLEDScene::columnCount(int requested, const StageRenderQuality& quality) {
    return std::min(std::max(quality.scaledCount(requested, 12), 12), kMaximumColumns);
}

double CassetteLEDScene::flash(double flashUntil, double now) {
    // 1 at the moment of the beat, 0.5 halfway and 0 once the time is reached. The cleared value 0
    // gives no flash at any later time.
    const double f = (flashUntil - now) / kFlashSeconds;
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;  // a clock step never overshoots
}

double CassetteLEDScene::reelSpeed(double fullEnergy) {
    const double e = finiteOr(fullEnergy, 0);
    // In radians a second: 0.988 in silence, as the floor of 0.08 keeps the reels turning, 1.45 at
    // half energy and 2 at most.
    return e >= 1 ? 2.0 : 0.9 + 1.1 * std::max(e, 0.08);
}

CassetteLEDScene::Layout CassetteLEDScene::layout(StageScenePresentation presentation, const QSizeF& size) {
    Layout l;
    const double w = finiteOr(size.width(), 0), h = finiteOr(size.height(), 0);
    if (presentation == StageScenePresentation::ambient) {
        // A canvas of 800 × 300 would allow 90 and gets the maximum of 76; the inset is then 90 on
        // both sides and the meter 620 wide.
        l.reelSize = std::min(std::max(std::min(w * 0.2, h * 0.3), 50.0), 76.0);
        l.sideInset = l.reelSize + 14;
    }
    // The width is held at 1 when the insets use up the canvas, and meterGeometry() then refuses
    // to lay out the meter.
    l.meter = QRectF(l.sideInset, 0, std::max(w - 2 * l.sideInset, 1.0), h);
    return l;
}

CassetteLEDScene::MeterGeometry CassetteLEDScene::meterGeometry(StageScenePresentation presentation,
                                                                const QRectF& r, int n, int rows) {
    MeterGeometry g;
    // The result keeps drawn false here, and callers must test that before they use the other
    // fields.
    if (n < 1 || rows < 1 || !(r.width() > 1) || !(r.height() > 1))
        return g;
    const bool ambient = presentation == StageScenePresentation::ambient;
    const double rowGap = ambient ? 4 : 2, colGap = ambient ? 1.4 : 3;
    const double maxW = ambient ? 7 : 5, maxH = ambient ? 9 : 4;
    // For an ambient meter of 620 × 200 with 40 columns and 12 rows the slot is 14.1 wide and the
    // LED 7. The height is capped at 9, so the meter is 152 high and starts 24 below the top.
    g.slot = (r.width() - colGap * (n - 1)) / n;
    g.ledWidth = std::max(std::min(g.slot, maxW), 2.0);
    g.ledHeight = std::max(std::min((r.height() - rowGap * (rows - 1)) / rows, maxH), 2.0);
    g.meterHeight = rowGap * (rows - 1) + g.ledHeight * rows;
    g.top = r.top() + (r.height() - g.meterHeight) / 2;
    g.drawn = true;
    return g;
}

double CassetteLEDScene::restFall(double now) const {
    if (!restingSince_)
        return 1;
    // With reduced motion the meter is dark at once instead of falling.
    if (reduceMotion_ || !std::isfinite(now))
        return 0;
    const double t = std::clamp((now - *restingSince_) / kRestSeconds, 0.0, 1.0);
    // Halfway through the rest time a quarter of the level is left.
    return (1 - t) * (1 - t);  // quick at first, settling at the bottom
}

double CassetteLEDScene::shownLevel(int i, double now) const {
    // The live columns are already zero while resting, so the fall has to read the copies. An
    // index beyond them counts as dark, which covers a scene first shown while stopped.
    if (restingSince_)
        return i >= 0 && i < fallFrom_.size() ? fallFrom_[i] * restFall(now) : 0.0;
    return i >= 0 && i < columns_.size() ? columns_[i].level : 0.0;
}

double CassetteLEDScene::shownPeak(int i, double now) const {
    if (restingSince_)
        return i >= 0 && i < peakFallFrom_.size() ? peakFallFrom_[i] * restFall(now) : 0.0;
    return i >= 0 && i < peaks_.size() ? peaks_[i].position : 0.0;
}

bool CassetteLEDScene::isAnimating(double now) const {
    // True only while the fall still changes the picture, so repainting can end with it.
    return restingSince_ && !reduceMotion_ && std::isfinite(now) && now - *restingSince_ < kRestSeconds;
}

void CassetteLEDScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    reduceMotion_ = env.reduceMotion;
    if (!frame.isPlaying) {
        // A meter with no signal: the levels shown when playback stopped sink
        // to the bottom; the stage's clock stands, so the host repaints the fall.
        if (!restingSince_) {
            // Set once for each stop: later stopped frames must not restart the fall or copy
            // levels that are already cleared.
            restingSince_ = std::isfinite(env.now) ? env.now : 0.0;
            fallFrom_.clear();
            peakFallFrom_.clear();
            // Has to happen before the columns are zeroed further down, or there would be nothing
            // left to sink.
            for (const auto& column : columns_)
                fallFrom_.append(column.level);
            for (const auto& peak : peaks_)
                peakFallFrom_.append(peak.position);
        }
        rows_ = std::clamp(frame.cassetteRows, 1, kMaximumRows);
        if (columns_.isEmpty()) {
            // First shown while stopped: the full meter, dark.
            const int n = columnCount(frame.cassetteColumns, StageRenderQuality{});
            for (int i = 0; i < n; ++i)
                columns_.append(CassetteLEDStageMeter::Column{i, 0, false});
        }
        for (auto& column : columns_) {
            column.level = 0;
            column.isPeak = false;
        }
        // One fresh state for each column, so that both lists can be indexed together.
        peaks_ = QList<LEDPeakMath::State>(columns_.size());
        flashUntil_ = 0;
        fullEnergy_ = 0;
        // Forgets the last draw, so the first frame after a pause advances by 0 and not by the
        // length of the pause.
        lastDrawTime_.reset();
        history_.frames.clear();  // playing again starts from what then arrives
        return;
    }
    restingSince_.reset();
    const StageCue& cue = frame.snapshot.cue;
    const QList<double>& magnitudes = frame.snapshot.audio.magnitudes;
    const double now = env.renderTime;
    // The change handlers, in the order the view runs them; none for the first frame.
    if (lastMagnitudes_ && *lastMagnitudes_ != magnitudes)
        history_.append(now, magnitudes);
    if (lastCue_ && !(*lastCue_ == cue) && cue.triggers.contains(StageCue::Trigger::beatHit) && std::isfinite(now))
        flashUntil_ = now + kFlashSeconds;
    // Comes after the append above, so even the magnitudes of this frame leave the history when
    // the track changes.
    if (lastCue_ && lastCue_->trackID != cue.trackID) {
        history_.frames.clear();
        peaks_.clear();
    }
    // Stored only now, because the comparisons above need the previous frame's values.
    lastMagnitudes_ = magnitudes;
    lastCue_ = cue;
    history_.capacity = 8;
    rows_ = std::clamp(frame.cassetteRows, 1, kMaximumRows);
    fullEnergy_ = finiteOr(cue.audio.fullEnergy, 0);

    double dt = 0;
    if (!env.reduceMotion && std::isfinite(now)) {
        // A stall of two seconds counts as 0.1 s, and a clock that went back as 0, so the reels
        // neither leap nor turn backwards.
        dt = lastDrawTime_ ? std::clamp(now - *lastDrawTime_, 0.0, 0.1) : 0.0;
        lastDrawTime_ = now;
    }
    // The meter shows the spectrum of 34 ms ago, and the current one when the history has nothing
    // for that moment.
    const auto lagged = std::isfinite(now) ? history_.magnitudes(now - 0.034) : std::nullopt;
    const int n = columnCount(frame.cassetteColumns, env.quality);
    columns_ = CassetteLEDStageMeter{n}.columns(lagged ? *lagged : magnitudes, cue);
    // A changed column count starts the peaks afresh; the loop below relies on equal lengths.
    if (peaks_.size() != columns_.size())
        peaks_ = QList<LEDPeakMath::State>(columns_.size());
    for (qsizetype i = 0; i < columns_.size(); ++i)
        peaks_[i] = LEDPeakMath::step(peaks_[i], columns_[i].level, dt);
    if (env.presentation == StageScenePresentation::ambient) {
        reelAngle_ += dt * reelSpeed(cue.audio.fullEnergy);
        // Wraps after 1000 whole turns. The second reel is drawn at 1.18 times this angle, which
        // makes 1180 whole turns, so neither reel jumps at the wrap. Another factor or limit must
        // keep both products whole.
        reelAngle_ = std::fmod(reelAngle_, 2 * kPi * 1000);
    }
}

QString CassetteLEDScene::accessibleName() const {
    return LocalizationManager::shared().localizedString(QStringLiteral("eq.label.volume"));
}

QString CassetteLEDScene::accessibleValue() const {
    // An energy of 0.42 is read out as 42 %; the cap allows up to 1000 %.
    const double e = std::clamp(fullEnergy_, 0.0, 10.0);
    return QLocale().toString(e * 100, 'f', 0) + QLocale().percent();
}

void CassetteLEDScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const bool ambient = env.presentation == StageScenePresentation::ambient;
    const double W = std::min(size.width(), 16000.0), H = std::min(size.height(), 16000.0);
    painter.save();
    painter.setPen(Qt::NoPen);
    if (!ambient) {
        QLinearGradient veil(0, 0, 0, H);
        veil.setColorAt(0, QColor(0, 0, 0, int(0.72 * 255)));
        veil.setColorAt(1, QColor(0, 0, 0, int(0.48 * 255)));
        painter.setBrush(veil);
        painter.drawRoundedRect(QRectF(0, 0, W, H), 8, 8);
    }
    // The content sits inside the view's padding.
    const double padX = ambient ? 18 : 12, padY = ambient ? 0 : 10;
    // Kept at zero or above, since the padding can be larger than a small view.
    const QSizeF canvas(std::max(W - 2 * padX, 0.0), std::max(H - 2 * padY, 0.0));
    painter.translate(padX, padY);
    const Layout l = layout(env.presentation, canvas);
    const int n = int(columns_.size()), r = rows_;
    const MeterGeometry g = meterGeometry(env.presentation, l.meter, n, r);
    const double now = env.renderTime;
    // Measured on the render time because step() sets the end of the flash on that clock; the
    // levels below use env.now for the fall.
    const double f = flash(flashUntil_, now);
    // Drawn first so that the shadow lies beneath the panel and the reels.
    if (ambient)
        paintShadow(painter, l, g, canvas, env);
    if (g.drawn) {
        const QRectF R = l.meter;
        const double w = g.ledWidth, h = g.ledHeight, M = g.meterHeight, top = g.top;
        // The same gaps as in meterGeometry(); the two must change together, or the LEDs no longer
        // fill the computed height and slots.
        const double rowGap = ambient ? 4 : 2, colGap = ambient ? 1.4 : 3;
        const QRectF meterRect(R.left(), top, R.width(), M);
        if (ambient) {
            // The opacity runs from 0.06 in silence to 0.14, and paintShadow() repeats this
            // formula for the panel's cover.
            painter.setBrush(alpha(env.tint, std::min(fullEnergy_ * 0.08, 0.08) + 0.06));
            painter.setPen(QPen(alpha(env.tint, f * 0.12 + 0.18), 1));
            // In bands of rows: a tall antialiased shape goes to the raster engine's thread pool.
            const QRectF panel = meterRect.adjusted(-9, -9, 9, 9);
            // The area is one wider on each side so that the outline, which straddles the panel's
            // edge, is not clipped.
            for (const QRectF& band :
                 RowBands::bands(painter, panel.adjusted(-1, -1, 1, 1), RowBands::kShapeRows)) {
                painter.save();
                painter.setClipRect(band, Qt::IntersectClip);
                painter.drawRoundedRect(panel, 14, 14);
                painter.restore();
            }
            painter.setPen(Qt::NoPen);
        }
        const double dim = ambient ? 0.18 : 0.14;
        const QColor dimColour = alpha(env.tint, dim);
        for (int i = 0; i < n; ++i) {
            const auto& column = columns_[i];
            const double x = R.left() + i * (colGap + g.slot) + (g.slot - w) / 2;
            for (int j = 0; j < r; ++j) {
                // Row 0 is the lowest LED, while y grows downwards.
                const QRectF led(x, top + (r - 1 - j) * (rowGap + h), w, h);
                // With ten rows a level of 0.55 gives 5.5: rows 0 to 4 are fully lit, row 5 at
                // half strength and the rest dim.
                const double fill = shownLevel(i, env.now) * r - j;
                const double intensity = fill >= 1 ? 1 : fill > 0.02 ? fill : 0;
                if (intensity <= 0) {
                    painter.setBrush(dimColour);
                    painter.drawRoundedRect(led, h / 2, h / 2);
                    continue;
                }
                // Only the two highest rows show a peak, in the second colour; in other columns
                // they are slightly weaker than the rows below.
                const bool topRows = j >= r - 2;
                const QColor colour = column.isPeak && topRows ? env.secondaryTint : env.tint;
                const double strength = topRows && !column.isPeak ? 0.86 : 1.0;
                if (ambient) {
                    // The halo goes under the LED and grows with the beat flash.
                    painter.setBrush(alpha(colour, (f * 0.08 + 0.2) * intensity));
                    painter.drawRoundedRect(led.adjusted(-0.52 * w, -0.42 * h, 0.52 * w, 0.42 * h), h, h);
                }
                painter.setBrush(alpha(colour, intensity * strength));
                painter.drawRoundedRect(led, h / 2, h / 2);
            }
            if (const double peak = shownPeak(i, env.now); peak > 0.03) {
                const double mh = (ambient ? 1.15 : 0.8) * h;
                // Centres the marker on the peak's height and stops it one LED height above the
                // meter at the most.
                const double y = std::max(top + M * (1 - peak) - mh / 2, top - h);
                const QRectF marker(x, y, w, mh);
                if (ambient) {
                    painter.setBrush(alpha(env.secondaryTint, 0.24));
                    painter.drawRoundedRect(marker.adjusted(-0.6 * w, -0.55 * h, 0.6 * w, 0.55 * h), h, h);
                }
                painter.setBrush(alpha(env.secondaryTint, ambient ? 0.92 : 1.0));
                painter.drawRoundedRect(marker, h / 2, h / 2);
            }
        }
        // Painted after the LEDs, so the flash tints the lit and the dim ones alike.
        if (f > 0) {
            painter.setBrush(alpha(env.tint, f * 0.22));
            painter.drawRoundedRect(meterRect.adjusted(-8, -8, 8, 8), 10, 10);
        }
    }
    if (ambient && l.reelSize > 0) {
        const double s = l.reelSize, cy = canvas.height() / 2;
        paintReel(painter, QPointF(s / 2, cy), s, reelAngle_, env);
        // The right reel turns 18 % faster and starts 0.7 radians ahead, so the two do not move in
        // step.
        paintReel(painter, QPointF(canvas.width() - s / 2, cy), s, reelAngle_ * 1.18 + 0.7, env);
    }
    // Undoes the shift by the padding, so the outline below follows the edge of the whole view.
    painter.restore();
    if (!ambient) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 1));
        painter.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 8, 8);
        painter.restore();
    }
}

double CassetteLEDScene::panelCover(double panelAlpha, const MeterGeometry& g, const QRectF& panel, int columns,
                                    int rows, double meanLevel, double dimOpacity) {
    const double area = panel.width() * panel.height();
    if (!g.drawn || !(area > 0))
        return 0;
    const double share = std::clamp(columns * rows * g.ledWidth * g.ledHeight / area, 0.0, 1.0);
    const double led = dimOpacity + (1 - dimOpacity) * std::clamp(finiteOr(meanLevel, 0), 0.0, 1.0);
    const double a = std::clamp(finiteOr(panelAlpha, 0), 0.0, 1.0);
    // Lays the LEDs over the panel as painting would. A panel alpha of 0.1, LEDs on half the area,
    // a mean level of 0.5 and a dim opacity of 0.18 give 0.59 for an LED and about 0.37 in all.
    return std::clamp(a + (1 - a) * share * led, 0.0, 1.0);
}

// The ambient deck casts a soft shadow in the tint around what it draws: the
// panel, as dark as the panel's mean cover, and the reels. Both are blurred
// masks made once per layout, glow scale and colour; only their opacity moves.
void CassetteLEDScene::paintShadow(QPainter& painter, const Layout& l, const MeterGeometry& g, const QSizeF& canvas,
                                   const StageFrameEnv& env) const {
    const double gs = std::isfinite(env.quality.glowScale) ? std::clamp(env.quality.glowScale, 0.0, 4.0) : 0.0;
    const double radius = 30 * gs;
    if (!(radius > 0) || env.tint.alpha() == 0)
        return;
    const double ratio = pictureRatio(env.devicePixelRatio);
    // Grown by 9 like the panel in paint(), so that the shadow has the same outline; without a
    // meter it is empty and gets no mask.
    const QRectF panel = g.drawn ? QRectF(l.meter.left(), g.top, l.meter.width(), g.meterHeight).adjusted(-9, -9, 9, 9)
                                 : QRectF();
    // The rim line is 1.6 wide and half of it lies outside the circle, which adds 0.8 on each
    // side.
    const double reelSide = l.reelSize > 0 ? l.reelSize + 1.6 : 0;
    const QSize panelPx(std::clamp(int(std::ceil(panel.width() * ratio)), 0, 8192),
                        std::clamp(int(std::ceil(panel.height() * ratio)), 0, 8192));
    const int reelPx = std::clamp(int(std::ceil(reelSide * ratio)), 0, 1024);
    // Holds sizes and ratio but no position, so a panel that only moves keeps its mask.
    const QString key = QStringLiteral("%1x%2|%3|%4").arg(panelPx.width()).arg(panelPx.height()).arg(reelPx).arg(ratio);
    if (key != shadowKey_) {
        shadowKey_ = key;
        panelMask_ = QImage();
        reelMask_ = QImage();
        if (!panelPx.isEmpty()) {
            panelMask_ = clearPicture(panelPx, ratio);
            QPainter p(&panelMask_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(0, 0, panel.width(), panel.height()), 14, 14);
        }
        if (reelPx > 0) {
            // The reel as it covers: its rim line and its dark hub (the thin spokes hardly shade).
            reelMask_ = clearPicture(QSize(reelPx, reelPx), ratio);
            QPainter p(&reelMask_);
            p.setRenderHint(QPainter::Antialiasing);
            const QPointF c(reelSide / 2, reelSide / 2);
            const double R = l.reelSize / 2;
            p.setPen(QPen(QColor(255, 255, 255, int(0.24 * 255)), 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, R, R);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, int(0.58 * 255)));
            // The extra 0.6 is the outer half of the 1.2 wide line around the hub.
            p.drawEllipse(c, 0.36 * R + 0.6, 0.36 * R + 0.6);
        }
    }
    // The blurred images reach this far past their masks.
    const double pad = GlowRenderer::margin(radius * ratio) / ratio;
    painter.save();
    // setOpacity() replaces the painter's value, so the caller's opacity has to be multiplied in
    // by hand.
    const double base = painter.opacity();
    if (!panelMask_.isNull()) {
        double mean = 0;
        for (int i = 0; i < columns_.size(); ++i)
            mean += shownLevel(i, env.now);
        mean = columns_.isEmpty() ? 0 : mean / double(columns_.size());
        const double panelAlpha = env.tint.alphaF() * (std::min(fullEnergy_ * 0.08, 0.08) + 0.06);
        // The 0.18 is the opacity of an unlit ambient LED in paint() and has to follow it.
        const double cover = panelCover(panelAlpha, g, panel, int(columns_.size()), rows_, mean, 0.18);
        painter.setOpacity(base * 0.34 * cover);
        const QImage glow = GlowRenderer::glow(QStringLiteral("cassette-panel|") + key, panelMask_, radius, env.tint);
        RowBands::drawImage(painter, panel.topLeft() - QPointF(pad, pad), glow);
    }
    if (!reelMask_.isNull()) {
        painter.setOpacity(base * 0.34);
        const QImage glow = GlowRenderer::glow(QStringLiteral("cassette-reel|") + key, reelMask_, radius, env.tint);
        const double cy = canvas.height() / 2;
        // The same two centres that paint() gives the reels.
        for (const double cx : {l.reelSize / 2, canvas.width() - l.reelSize / 2})
            RowBands::drawImage(painter, QPointF(cx - reelSide / 2 - pad, cy - reelSide / 2 - pad), glow);
    }
    painter.restore();
}

void CassetteLEDScene::paintReel(QPainter& painter, QPointF c, double s, double a, const StageFrameEnv& env) const {
    const double R = s / 2, hub = 0.36 * R;
    // The rim and the hub do not turn: a picture made once per size and tint.
    const double ratio = pictureRatio(env.devicePixelRatio);
    // The 4 extra units leave room for the outer half of the rim line and its soft edge.
    const int px = std::clamp(int(std::ceil((s + 4) * ratio)), 1, 2048);
    const QString key = QStringLiteral("%1|%2|%3").arg(s).arg(ratio).arg(env.tint.rgba());
    if (key != reelKey_) {
        reelKey_ = key;
        reel_ = clearPicture(QSize(px, px), ratio);
        QPainter p(&reel_);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the real picture size, not s / 2, because the pixel count was rounded up. The blit
        // below subtracts the same amount, so the reel's centre lands on c.
        const QPointF m(px / ratio / 2, px / ratio / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, int(0.24 * 255)), 1.6));
        p.drawEllipse(m, R, R);
        p.setBrush(QColor(0, 0, 0, int(0.58 * 255)));
        p.setPen(QPen(alpha(env.tint, 0.75), 1.2));
        p.drawEllipse(m, hub, hub);
    }
    RowBands::drawImage(painter, c - QPointF(px / ratio / 2, px / ratio / 2), reel_);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.46 * 255)), 1.6));
    for (int k = 0; k < 5; ++k) {
        const double angle = a + k * 2 * kPi / 5;
        const QPointF d(std::cos(angle), std::sin(angle));
        // Each spoke starts just inside the hub's edge and stops short of the rim.
        painter.drawLine(c + 0.92 * hub * d, c + 0.88 * R * d);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(env.tint);
    // A reel of 76 gets a dot of radius 2.28; one of 50 would get 1.5 and is raised to 1.6.
    const double dot = std::max(0.06 * R, 1.6);
    painter.drawEllipse(c, dot, dot);
}

}  // namespace corvanel
