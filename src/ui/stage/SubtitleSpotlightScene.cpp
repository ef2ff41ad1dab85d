/*
 * Draws the visible subtitle over coloured light, as a small card or as a large line whose fill
 * follows playback. step() stores the cue and paint() reads only that stored copy, so a new cue
 * shows after the next step(). paint() is const yet still writes: text masks, the pill and the
 * band's row fade are built on first use and kept in mutable members. In the ambient picture the
 * order of drawing is the layering: light, blurred band, text shadows, text, progress fill, second
 * line, bar and last the flash.
 */
#include "ui/stage/SubtitleSpotlightScene.h"

#include "ui/stage/StagePaintMath.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/stage/FittedText.h"
#include "ui/kit/RowBands.h"
#include "ui/stage/StageTextLayout.h"

#include <QLinearGradient>
#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>

namespace corvanel {

namespace {

using stagepaint::alpha;
using stagepaint::finite;

}  // namespace

// The weights add up to 0.96, so full and mid energy of 1 each give 0.96, and 0.5 each give 0.48.
// A sum that is not finite gets the same floor of 0.18 as silence.
double SubtitleSpotlightScene::glowLevel(const StageAudioCue& audio) {
    const double e = 0.62 * audio.fullEnergy + 0.34 * audio.midEnergy;
    if (!std::isfinite(e))
        return 0.18;
    return e >= 1 ? 1.0 : std::max(e, 0.18);
}

// The result is not limited to 0...1, so each caller clamps it to the range it needs.
double SubtitleSpotlightScene::progress(const StageCue& cue) {
    return finite(cue.lineProgress ? *cue.lineProgress : cue.trackProgress);
}

// The floor of 0.04 keeps a sliver of fill and bar showing when a line has just begun.
double SubtitleSpotlightScene::fillFraction(const StageCue& cue) { return std::clamp(progress(cue), 0.04, 1.0); }

// The offset is in logical pixels: a line progress of 0.5 gives 90. Without a timed line the pill
// rests at 21.6, which is 180 * 0.12. The upper limit of 1000 lets a progress above 1 carry the
// pill on past 180.
double SubtitleSpotlightScene::flashOffset(const StageCue& cue) {
    if (!cue.lineProgress)
        return 21.6;
    return 180 * std::clamp(finite(*cue.lineProgress), 0.0, 1000.0);
}

void SubtitleSpotlightScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    Q_UNUSED(env);
    cue_ = frame.snapshot.cue;
    subtitle_ = cue_.visibleSubtitle;
}

// The key must name everything that changes what make() draws, because a hit returns the old
// picture unchecked. The image comes back by value and shares its pixels, so a later clear() does
// not invalidate one already handed out.
QImage SubtitleSpotlightScene::cachedMask(const QString& key, const std::function<QImage()>& make) const {
    if (auto it = masks_.constFind(key); it != masks_.constEnd())
        return *it;
    // The check runs before the insert, so the cache holds up to 25 pictures; the next new key
    // then drops them all at once.
    if (masks_.size() > 24)
        masks_.clear();
    return *masks_.insert(key, make());
}

void SubtitleSpotlightScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    // Written as a negated comparison so that a NaN size is turned away too, along with zero and
    // negative ones.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (env.presentation == StageScenePresentation::compact)
        paintCard(painter, size, env);
    else
        paintAmbient(painter, size, env);
    painter.restore();
}

void SubtitleSpotlightScene::paintCard(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double W = size.width();
    const double H = 108;
    // The card keeps its height of 108 and sits in the middle: a height of 200 gives a top of 46.
    // In a view lower than 108 it starts at 0 and runs over the bottom edge.
    const double top = std::max((size.height() - H) / 2, 0.0);
    const QRectF card(0, top, W, H);
    QPainterPath shape;
    shape.addRoundedRect(card, 8, 8);
    painter.setClipPath(shape);
    painter.fillRect(card, QColor(0, 0, 0, int(0.52 * 255)));
    QLinearGradient g(card.bottomLeft(), card.topRight());
    g.setColorAt(0, alpha(env.tint, 0.32));
    g.setColorAt(0.5, alpha(env.secondaryTint, 0.14));
    g.setColorAt(1, alpha(env.secondaryTint, 0));
    painter.fillRect(card, g);
    const double regionWidth = std::max(W - 32, 0.0);
    const double lp = cue_.lineProgress ? std::clamp(finite(*cue_.lineProgress), 0.0, 1.0) : 0.0;
    // At the start of a line, or with no line progress at all, a stub 12 wide remains.
    const double barWidth = std::max(regionWidth * lp, 12.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(env.tint);
    painter.drawRoundedRect(QRectF(16, card.bottom() - 12 - 3, barWidth, 3), 1.5, 1.5);
    if (subtitle_) {
        const double width = std::max(W - 32, 1.0);
        QFont primaryFont;
        primaryFont.setPixelSize(17);
        primaryFont.setWeight(QFont::DemiBold);
        QFont secondaryFont;
        secondaryFont.setPixelSize(15);
        const FittedText primary = FittedText::fit(subtitle_->primaryText, primaryFont, width, 2, 0.72);
        std::optional<FittedText> secondary;
        if (subtitle_->secondaryText)
            secondary = FittedText::fit(*subtitle_->secondaryText, secondaryFont, width, 2, 0.72);
        // The gap of 8 counts only when there is a second line. Heights of 40 and 18 make 66, so
        // the text starts 21 below the card's top.
        const double total = primary.height() + (secondary ? 8 + secondary->height() : 0);
        double y = top + (H - total) / 2;
        painter.setPen(Qt::white);
        primary.draw(painter, QPointF(16, y));
        y += primary.height() + 8;
        if (secondary) {
            painter.setPen(alpha(Qt::white, 0.72));
            secondary->draw(painter, QPointF(16, y));
        }
    }
    // The clip must go before the border is drawn, or it would cut into the outline. The caller's
    // own clip returns with the restore() in paint().
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 1));
    // The inset of half a pixel puts the 1 wide pen wholly inside the card.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// The band blurred by 12. A gradient that runs across the width is one row
// blurred along itself (soft stops, fading ends); down the height the blur
// only fades the top and bottom rows, by a profile made once per height. So a
// frame blurs one row and draws three images.
void SubtitleSpotlightScene::paintBand(QPainter& painter, const QSizeF& size, const QLinearGradient& band,
                                       double ratio) const {
    const double W = size.width(), H = size.height();
    const int wd = std::clamp(int(std::ceil(W * ratio)), 1, 16384);
    const int hd = std::clamp(int(std::ceil(H * ratio)), 1, 16384);
    // From here the work is in device pixels: at a ratio of 2 the blur radius is 24. The row
    // carries m clear pixels at both ends so the blur has room to spread.
    const double radius = 12 * ratio;
    const int m = GlowRenderer::margin(radius);
    QImage row(wd + 2 * m, 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    {
        QPainter p(&row);
        QLinearGradient g = band;
        // The caller's gradient starts at 0, so it is moved right by the margin to line up with
        // the filled part of the row.
        g.setStart(m, 0);
        g.setFinalStop(m + W * ratio, 0);
        p.fillRect(QRect(m, 0, wd, 1), g);
    }
    row = GlowRenderer::blurredImage(row, radius);
    const QString key = QStringLiteral("%1|%2").arg(hd).arg(radius);
    if (key != bandRowsKey_) {
        bandRowsKey_ = key;
        // A strip as wide as the blur's reach, so its middle column sees the full width.
        QImage strip(2 * m + 1, hd, QImage::Format_Alpha8);
        strip.fill(255);
        const QImage blurred = GlowRenderer::blurredAlpha(strip, radius);
        bandRows_.resize(hd);
        // The reads count on a margin of m around the blurred strip: y + m is the strip's row y,
        // and column 2 * m is its middle column.
        for (int y = 0; y < hd; ++y)
            bandRows_[y] = blurred.constScanLine(y + m)[2 * m] / 255.0;
    }
    // Rows kept whole from `edge` on (the profile is symmetric).
    int edge = 0;
    // The profile comes from 8-bit values, so only a full 255 passes 254.5. The search stops at
    // the middle row, which also covers a band too low to have any whole row.
    while (edge < (hd + 1) / 2 && bandRows_[edge] < 254.5 / 255)
        ++edge;
    const auto faded = [&](int from, int count) {
        QImage image(wd, count, QImage::Format_ARGB32_Premultiplied);
        const auto* source = reinterpret_cast<const uchar*>(row.constScanLine(0)) + 4 * m;
        for (int y = 0; y < count; ++y) {
            // The factor runs from 0 to 256, so a shift by 8 replaces a division and 256 leaves a
            // byte unchanged. A profile of 0.5 gives 128 and turns 200 into 100. All four bytes
            // are scaled alike because the pixels are premultiplied.
            const auto k = quint32(std::lround(bandRows_[from + y] * 256));
            uchar* d = image.scanLine(y);
            for (int i = 0; i < 4 * wd; ++i)
                d[i] = uchar((source[i] * k) >> 8);
        }
        return image;
    };
    const double unit = 1 / ratio;
    // The two fades meet or overlap here, so there is no whole middle to stretch and every row is
    // drawn from its own profile value.
    if (2 * edge >= hd) {
        painter.drawImage(QRectF(0, 0, wd * unit, hd * unit), faded(0, hd));
        return;
    }
    const QImage top = faded(0, edge);
    painter.drawImage(QRectF(0, 0, wd * unit, edge * unit), top);
    for (const QRectF& band :
         RowBands::bands(painter, QRectF(0, edge * unit, wd * unit, (hd - 2 * edge) * unit)))
        painter.drawImage(band, row, QRectF(m, 0, wd, 1));
    painter.drawImage(QRectF(0, (hd - edge) * unit, wd * unit, edge * unit), top.mirrored(false, true));
}

void SubtitleSpotlightScene::paintAmbient(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    const double W = size.width(), H = size.height();
    const bool has = subtitle_.has_value();
    const double p = progress(cue_);
    const double c = fillFraction(cue_);
    const double L = glowLevel(cue_.audio);
    const bool entered = cue_.triggers.contains(StageCue::Trigger::lyricEntered);
    const bool ending = cue_.triggers.contains(StageCue::Trigger::phraseEnding);
    const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
    painter.setPen(Qt::NoPen);
    // The light: a spot travelling with the line, and a soft band.
    QRadialGradient spot(QPointF(std::clamp(p, 0.1, 0.9) * W, 0.52 * H), 360);
    spot.setColorAt(0, alpha(env.secondaryTint, has ? 0.42 : 0.08));
    spot.setColorAt(0.5, alpha(env.tint, has ? 0.3 : 0.04));
    spot.setColorAt(1, alpha(env.tint, 0));
    // Clear past its radius: only its square is filled.
    RowBands::fillRect(
        painter, QRectF(spot.center() - QPointF(360, 360), QSizeF(720, 720)).intersected(QRectF(0, 0, W, H)), spot);
    QLinearGradient band(0, 0, W, 0);
    band.setColorAt(0, alpha(env.secondaryTint, 0));
    // The two limits keep the stops in order and away from 0 and 1: p = 0 gives 0.02 and 0.1, p =
    // 0.5 gives 0.42 and 0.58, p = 1 gives 0.84 and 0.94.
    band.setColorAt(std::clamp(p - 0.08, 0.02, 0.84), alpha(env.secondaryTint, has ? 0.42 : 0.08));
    band.setColorAt(std::clamp(p + 0.08, 0.1, 0.94), alpha(env.tint, has ? 0.28 : 0.06));
    band.setColorAt(1, alpha(env.tint, 0));
    paintBand(painter, size, band, ratio);

    if (has) {
        const double columnWidth = std::max(0.82 * W, 1.0);
        const QFont primaryFont = stageRoundedFont(30, QFont::DemiBold);
        const StageTextLayout primary = StageTextLayout::make({{subtitle_->primaryText, alpha(Qt::white, 0.86)}},
                                                              primaryFont, columnWidth, 3, 0.66, Qt::AlignHCenter);
        std::optional<FittedText> secondary;
        if (subtitle_->secondaryText)
            secondary = FittedText::fit(*subtitle_->secondaryText, stageRoundedFont(21, QFont::Medium), columnWidth,
                                        2, 0.72);
        const double total = primary.height() + (secondary ? 10 + secondary->height() : 0);
        const double left = (W - columnWidth) / 2;
        double y = (H - total) / 2;
        const QString key = QStringLiteral("%1|%2|%3").arg(primary.text(), primary.font().key()).arg(columnWidth * ratio);
        const QImage mask = cachedMask(key, [&] { return primary.mask(ratio); });
        const QRectF textBox(left, y, columnWidth, primary.height());
        painter.save();
        // The pulse enlarges the shadows, text and fill about the text's centre, so a box 400 wide
        // grows by 9 on each side. The second line and the bar are drawn after the restore() and
        // keep their size.
        if (entered) {
            painter.translate(textBox.center());
            painter.scale(1.045, 1.045);
            painter.translate(-textBox.center());
        }
        // Two shadows from the blurred mask, the energy as their strength.
        const double glowScale = std::isfinite(env.quality.glowScale) ? std::max(env.quality.glowScale, 0.0) : 0.0;
        // The scale acts only as a switch here: any value above 0 draws the shadows at the same
        // size and strength.
        if (glowScale > 0) {
            QColor tint = env.tint, second = env.secondaryTint;
            // The colours are made opaque because their alpha is already multiplied into the
            // painter's opacity; otherwise it would count twice.
            tint.setAlphaF(1);
            second.setAlphaF(1);
            painter.save();
            painter.setOpacity(painter.opacity() * (0.44 + 0.32 * L) * env.tint.alphaF());
            // Both shadows use one mask at different radii, so each key has its own prefix to keep
            // their blurred results apart.
            GlowRenderer::drawGlow(painter, textBox.topLeft(), QStringLiteral("spot1|") + key, mask, 24 * ratio / 2,
                                   tint);
            painter.setOpacity(0.32 * env.secondaryTint.alphaF());
            GlowRenderer::drawGlow(painter, textBox.topLeft(), QStringLiteral("spot2|") + key, mask, 34 * ratio / 2,
                                   second);
            painter.restore();
        }
        primary.draw(painter, textBox.topLeft());
        // The progress fill: a gradient band through the text's mask.
        const double natural = std::min(primary.naturalWidth(), columnWidth);
        // A text 300 wide at c = 0.5 fills 150; at c = 0.04 it would fill 12 and is raised to 16.
        const double fill = std::min(std::max(natural * c, 16.0), columnWidth);
        // The fill grows the way the line reads: from the right for a right-to-left line.
        const bool fromRight = primary.direction() == Qt::RightToLeft;
        const double textLeft = left + (columnWidth - natural) / 2 + (fromRight ? natural - fill : 0.0);
        const QSize px(std::max(1, int(std::ceil(fill * ratio))), std::max(1, int(std::ceil(primary.height() * ratio))));
        QImage band(px, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        band.fill(Qt::transparent);  // the gradient is not opaque: nothing of the old memory shows
        {
            QPainter b(&band);
            // The gradient turns round with the reading direction, so its white end stays at the
            // growing edge.
            QLinearGradient g(fromRight ? fill : 0, 0, fromRight ? 0 : fill, 0);
            g.setColorAt(0, alpha(env.secondaryTint, 0.98));
            g.setColorAt(0.5, env.tint);
            g.setColorAt(1, alpha(Qt::white, 0.92));
            b.fillRect(QRectF(0, 0, fill, primary.height()), g);
            b.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // The mask spans the whole column while the band starts at textLeft, so the mask is
            // shifted back by that difference to fall on the same letters.
            b.drawImage(QPointF(-(textLeft - left), 0), mask);
        }
        painter.drawImage(QPointF(textLeft, y), band);
        painter.restore();
        y += primary.height();
        if (secondary) {
            y += 10;
            painter.setPen(alpha(Qt::white, 0.34 + 0.28 * L));
            secondary->drawCentred(painter, W / 2, y);
        }
        // The glowing bar under the text.
        const double barWidth = std::max(0.44 * W * c, 60.0);
        // The text block ends at H - (H - total) / 2, and the bar's centre lies 26 below that.
        // With H = 600 and total = 100 the block ends at 350 and the bar starts at 374.5.
        const QRectF bar((W - barWidth) / 2, H - (H - total) / 2 + 26 - 1.5, barWidth, 3);
        QLinearGradient g(bar.topLeft(), bar.topRight());
        g.setColorAt(0, alpha(env.tint, 0));
        g.setColorAt(1.0 / 3, alpha(env.tint, 0.68));
        g.setColorAt(2.0 / 3, alpha(env.secondaryTint, 0.48));
        g.setColorAt(1, alpha(env.secondaryTint, 0));
        painter.save();
        painter.setOpacity(painter.opacity() * (0.44 + 0.42 * L));
        painter.setPen(Qt::NoPen);
        if (!ending) {  // soft unless a phrase is ending
            painter.setBrush(g);
            painter.setOpacity(painter.opacity() * 0.5);
            painter.drawRoundedRect(bar.adjusted(-2, -2, 2, 2), 3.5, 3.5);
            // Undoes the halving above, so the sharp bar on top has the same strength with or
            // without its soft edge.
            painter.setOpacity(painter.opacity() * 2);
        }
        painter.setBrush(g);
        painter.drawRoundedRect(bar, 1.5, 1.5);
        painter.restore();
    }
    // This stands outside the subtitle branch, so an entering line flashes even when there is no
    // text to show.
    if (entered) {
        // The flash pill, blurred once.
        const QImage pill = cachedMask(QStringLiteral("pill|%1").arg(ratio), [&] {
            QImage m(int(std::ceil(220 * ratio)), int(std::ceil(14 * ratio)), QImage::Format_ARGB32_Premultiplied);
            m.setDevicePixelRatio(ratio);
            // A new QImage has undefined pixels, and the area outside the rounded ends must be
            // clear for the blur.
            m.fill(Qt::transparent);
            QPainter mp(&m);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.setPen(Qt::NoPen);
            mp.setBrush(Qt::white);
            mp.drawRoundedRect(QRectF(0, 0, 220, 14), 7, 7);
            return m;
        });
        QColor c2 = env.secondaryTint;
        c2.setAlphaF(1);
        painter.save();
        painter.setOpacity(0.56 * env.secondaryTint.alphaF());
        GlowRenderer::drawGlow(painter, QPointF(flashOffset(cue_), H / 2 - 7), QStringLiteral("spotpill"), pill,
                               20 * ratio / 2, c2);
        painter.restore();
    }
}

}  // namespace corvanel
