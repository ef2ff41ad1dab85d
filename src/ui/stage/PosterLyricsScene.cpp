/*
 * Draws a centred column of artwork tile, kicker, lyric line, translation and footer, and blends
 * the old line into the new one. step derives the poster from the snapshot, keeps the previous one
 * for the fade and asks for artwork when its key changes. paint only reads that state: it turns
 * the time since the fade began into a line opacity, and paintPoster measures the column and draws
 * it. step and paint must get env.now from the same clock, as must the time given to isAnimating.
 */
#include "ui/stage/PosterLyricsScene.h"

#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/stage/FittedText.h"
#include "ui/stage/StagePaintMath.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace corvanel {

using Model = LyricStageModel;

namespace {

constexpr double kLineChange = 0.4;

using stagepaint::alpha;

}  // namespace

PosterLyricsScene::PosterLyricsScene() : context_(std::make_unique<QObject>()) {}
PosterLyricsScene::~PosterLyricsScene() = default;

PosterLyricsScene::Poster PosterLyricsScene::poster(const StageContentContext& context) {
    Poster p;
    if (context.timeline.lines.isEmpty())
        return p;
    p.visible = true;
    const QString artist = context.track.artist.trimmed();
    if (!artist.isEmpty())
        p.kicker = artist.toUpper();
    if (const auto line = Model::posterLine(context)) {
        // Set even when the text is blank, so moving on to a blank line counts as a change and the
        // old text fades out.
        p.lineIdentity = line->id();
        const QString text = line->text.trimmed();
        if (!text.isEmpty()) {
            p.line = text;
            // Inside the text check, so a blank line shows no translation either.
            if (context.displayMode != LearningSubtitleDisplayMode::original)
                p.translation = Model::translation(*line);
        }
    }
    p.footer = Model::footerText(context.track);
    return p;
}

void PosterLyricsScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageContentContext& context = frame.snapshot.context;
    Poster next = poster(context);
    // The first step has no earlier poster to fade from, and a change between two posters without
    // line text has nothing to blend. The old poster is copied before it is overwritten below.
    if (stepped_ && next.lineIdentity != poster_.lineIdentity && (poster_.line || next.line)) {
        fading_ = poster_;
        fadeStart_ = env.now;
    }
    poster_ = std::move(next);
    stepped_ = true;

    const std::optional<QString> key = artworkCacheKey(context.track.artworkData, kPlayerArtworkNamespace);
    if (key != artworkKey_) {
        artworkKey_ = key;
        artwork_.reset();
        // Raised even when the new key is empty: a late answer for the former artwork then fails
        // the number check and cannot fill a tile that should show the gradient.
        const quint64 request = ++request_;
        if (key) {
            if (auto cached = AsyncArtwork::cachedPixmap(*key, kArtworkPixels)) {
                artwork_ = cached;
                return;
            }
            ArtworkDecodeCoordinator::shared().requestImage(context.track.artworkData, key, kArtworkPixels,
                                                            context_.get(), [this, request](const QImage& image) {
                                                                // A null image leaves the gradient in place, and
                                                                // since the key is already stored, no new request
                                                                // follows until it changes.
                                                                if (request != request_ || image.isNull())
                                                                    return;  // newer bytes came meanwhile
                                                                artwork_ = QPixmap::fromImage(image);
                                                            });
        }
    }
}

bool PosterLyricsScene::isAnimating(double now) const {
    // fading_ stays set after the fade is over, so the elapsed time decides: with a start at 10.0
    // this is true at 10.3 and false at 10.5.
    return fading_ && fadeStart_ >= 0 && now - fadeStart_ < kLineChange;
}

void PosterLyricsScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    // Written as a negated comparison so that a NaN size is turned away too.
    if (!(size.width() > 0) || !(size.height() > 0) || !poster_.visible)
        return;
    const double progress = fadeStart_ >= 0 ? (env.now - fadeStart_) / kLineChange : 1.0;
    // A fade begun at 10.0 has progress 0.5 at 10.2. Outside the range from 0 to 1, which includes
    // a time before the start, the new line is fully opaque.
    const double p = progress >= 0 && progress < 1 ? Easing::easeInOut(progress) : 1.0;
    paintPoster(painter, size, poster_, env, fading_ ? p : 1.0);
}

void PosterLyricsScene::paintPoster(QPainter& painter, const QSizeF& size, const Poster& poster,
                                    const StageFrameEnv& env, double lineOpacity) const {
    const bool ambient = env.presentation == StageScenePresentation::ambient;
    const double padding = ambient ? 26 : 16, tile = ambient ? 92 : 56, gap = ambient ? 18 : 10;
    // Stays at least 1, so a scene narrower than its padding never asks for text of zero or
    // negative width.
    const double width = std::max(1.0, size.width() - 2 * padding);
    const QFont kickerFont = [] {
        QFont f = stageRoundedFont(11, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        return f;
    }();
    std::optional<FittedText> kicker, line, translation;
    if (poster.kicker)
        kicker = FittedText::fit(*poster.kicker, kickerFont, width, 1);
    if (poster.line)
        line = FittedText::fit(*poster.line, stageRoundedFont(ambient ? 25 : 17, QFont::Bold), width, 4, 0.66);
    if (poster.translation)
        translation =
            FittedText::fit(*poster.translation, stageRoundedFont(ambient ? 15 : 12, QFont::DemiBold), width, 2, 0.7);
    QFont footerFont;
    footerFont.setPixelSize(11);
    footerFont.setWeight(QFont::Medium);
    const FittedText footer = FittedText::fit(poster.footer, footerFont, width, 1);
    // The line block is measured with its fading neighbour so the column does not jump.
    const auto blockHeight = [&](const std::optional<FittedText>& l, const std::optional<FittedText>& t) {
        double h = 0;
        if (l)
            h += 10 + l->height();
        if (t)
            h += 10 + t->height();
        return h;
    };
    std::optional<FittedText> oldLine, oldTranslation;
    if (fading_ && lineOpacity < 1) {
        // Fitted with the same fonts and limits as the current line, so the outgoing text is laid
        // out as it was before the change.
        if (fading_->line)
            oldLine = FittedText::fit(*fading_->line, stageRoundedFont(ambient ? 25 : 17, QFont::Bold), width, 4, 0.66);
        if (fading_->translation)
            oldTranslation = FittedText::fit(*fading_->translation,
                                             stageRoundedFont(ambient ? 15 : 12, QFont::DemiBold), width, 2, 0.7);
    }
    const double block = std::max(blockHeight(line, translation),
                                  lineOpacity < 1 ? blockHeight(oldLine, oldTranslation) : 0.0);
    // The sum must match the steps of y below. In ambient, a kicker of 14, a block of 100 and a
    // footer of 13 give 92 + 32 + 100 + 18 + 13 = 255, so a scene 455 high starts the column at
    // 100.
    const double total = tile + (kicker ? gap + kicker->height() : 0) + block + gap + footer.height();
    // A column taller than the scene starts at the top edge, so the overflow is at the bottom and
    // the tile stays in view.
    double y = std::max((size.height() - total) / 2, 0.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF tileRect(padding, y, tile, tile);
    // Its shadow: a blurred rounded square, made once per size.
    {
        const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
        QImage mask(int(std::ceil(tile * ratio)), int(std::ceil(tile * ratio)), QImage::Format_ARGB32_Premultiplied);
        // The mask is sized in device pixels but drawn in logical units: at ratio 2 a tile of 56
        // fills 112 pixels.
        mask.setDevicePixelRatio(ratio);
        mask.fill(Qt::transparent);
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.setPen(Qt::NoPen);
        m.setBrush(Qt::white);
        m.drawRoundedRect(QRectF(0, 0, tile, tile), 16, 16);
        m.end();
        painter.save();
        painter.setOpacity(painter.opacity() * 0.5);
        GlowRenderer::drawGlow(painter, tileRect.topLeft() + QPointF(0, 8), QStringLiteral("poster-tile|%1").arg(tile),
                               mask, 14 * ratio / 2, Qt::black);
        painter.restore();
    }
    QPainterPath clip;
    clip.addRoundedRect(tileRect, 16, 16);
    painter.save();
    // Intersecting keeps a clip the caller has already set on the painter.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (artwork_) {
        const QSizeF source = artwork_->deviceIndependentSize();
        // The larger ratio makes the picture cover the tile: 1400 by 700 in a tile of 56 scales by
        // 0.08 to 112 by 56, and the clip trims 28 on each side. The lower bound of 1 avoids a
        // division by zero.
        const double scale = std::max(tile / std::max(source.width(), 1.0), tile / std::max(source.height(), 1.0));
        const QSizeF drawn = source * scale;
        // The source rectangle counts the pixmap's own pixels, while the scale came from its
        // device-independent size.
        painter.drawPixmap(QRectF(tileRect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                           *artwork_, QRectF(QPointF(), QSizeF(artwork_->size())));
    } else {
        QLinearGradient g(tileRect.topLeft(), tileRect.bottomRight());
        g.setColorAt(0, alpha(env.tint, 0.6));
        g.setColorAt(1, alpha(env.secondaryTint, 0.5));
        painter.fillRect(tileRect, g);
    }
    painter.restore();
    y += tile;
    if (kicker) {
        y += gap;
        painter.setPen(env.tint);
        kicker->draw(painter, QPointF(padding, y));
        y += kicker->height();
    }
    const auto drawBlock = [&](const std::optional<FittedText>& l, const std::optional<FittedText>& t, double top,
                               double opacity) {
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        if (l) {
            top += 10;
            painter.setPen(Qt::white);
            l->draw(painter, QPointF(padding, top));
            top += l->height();
        }
        if (t) {
            top += 10;
            painter.setPen(alpha(env.secondaryTint, 0.92));
            t->draw(painter, QPointF(padding, top));
        }
        painter.restore();
    };
    // Both blocks start at the same height and their opacities add up to 1, for example 0.7 going
    // out and 0.3 coming in.
    if (lineOpacity < 1)
        drawBlock(oldLine, oldTranslation, y, 1 - lineOpacity);
    drawBlock(line, translation, y, lineOpacity);
    // Moves on by the taller block, whichever text is drawn, so the footer stays clear of both
    // during a fade.
    y += block + gap;
    painter.setPen(alpha(Qt::white, 0.5));
    footer.draw(painter, QPointF(padding, y));
    painter.restore();
}

}  // namespace corvanel
