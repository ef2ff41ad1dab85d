/*
 * Builds a column of lyric text from each frame and paints it centred in height, with a blurred
 * glow behind the focus line. step asks column for the new content and, when the focus line
 * changes, keeps the old column in fading_ with its start time. paint then derives the blend from
 * env.now alone and draws one or both columns through paintColumn. paintColumn first measures all
 * rows and then draws them from the same sizes; it changes only the mask cache.
 */
#include "ui/stage/LyricStageScene.h"

#include "ui/stage/StagePaintMath.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/stage/FittedText.h"
#include "ui/stage/StageTextLayout.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

using Model = LyricStageModel;

namespace {

constexpr double kLineChange = 0.35;

using stagepaint::alpha;

// A blank line becomes no line at all, so it takes neither a row nor the spacing around it.
std::optional<QString> sideText(const std::optional<TimedSubtitleLine>& line) {
    if (!line)
        return std::nullopt;
    const QString t = line->text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

// With an active line, that line is the focus and its neighbours fill the sides. Between lines the
// upcoming line is the focus itself, so the sides stay empty and it is not shown twice. With
// neither, hasFocus stays false and identity empty.
LyricStageScene::Column LyricStageScene::column(const StageContentContext& context, const StageCue& cue) {
    Column c;
    c.energy = Model::textEnergy(cue.audio);
    const auto active = Model::activeIndex(context);
    const auto next = Model::nextLine(context);
    std::optional<TimedSubtitleLine> focus;
    if (active) {
        focus = context.timeline.lines[*active];
        c.previous = sideText(Model::previousLine(context));
        c.next = sideText(next);
    } else {
        focus = next;
    }
    if (focus) {
        c.hasFocus = true;
        c.focusActive = active.has_value();
        c.identity = focus->id();
        c.focusRuns = Model::wordRuns(Model::displayText(*focus, context.displayMode), c.focusActive, cue.lineProgress);
        // Only bilingual mode needs a separate row: in translation mode displayText has already
        // put the translation into the focus runs.
        if (context.displayMode == LearningSubtitleDisplayMode::bilingual)
            c.translation = Model::translation(*focus);
    }
    return c;
}

void LyricStageScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageContentContext& context = frame.snapshot.context;
    Column next = column(context, frame.snapshot.cue);
    const auto active = context.currentLine();
    // Between lines this is the track title, although the column already shows the upcoming line.
    // The name uses the line's original text in each display mode.
    accessibleName_ = active ? active->text : context.track.title;
    // The first step has nothing to fade from. Later the ids decide, so progress within one line
    // replaces the column without a fade. The old column must be copied before column_ is
    // overwritten below; a change during a running fade restarts the clock with the column shown
    // last.
    if (stepped_ && next.identity != column_.identity && (column_.hasFocus || next.hasFocus)) {
        fading_ = column_;
        fadeStart_ = env.now;
    }
    column_ = std::move(next);
    stepped_ = true;
}

bool LyricStageScene::isAnimating(double now) const {
    // fading_ is kept after its fade has ended, so the elapsed time decides here, as it does in
    // paint.
    return fading_ && fadeStart_ >= 0 && now - fadeStart_ < kLineChange;
}

void LyricStageScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    // Written as negated comparisons so that NaN sizes are turned away too.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const double progress = fadeStart_ >= 0 ? (env.now - fadeStart_) / kLineChange : 1.0;
    // A time before the start or past the end counts as a finished fade. For example, 0.07 s after
    // a change progress is 0.2, which is then eased; the old column gets 1 - p and the new one p.
    const double p = progress >= 0 && progress < 1 ? Easing::easeInOut(progress) : 1.0;
    if (fading_ && p < 1)
        paintColumn(painter, size, *fading_, env, 1 - p);
    paintColumn(painter, size, column_, env, fading_ ? p : 1.0);
}

void LyricStageScene::paintColumn(QPainter& painter, const QSizeF& size, const Column& c, const StageFrameEnv& env,
                                  double opacity) const {
    if (!(opacity > 0))
        return;
    const bool ambient = env.presentation == StageScenePresentation::ambient;
    const double padding = ambient ? 26 : 16, spacing = ambient ? 14 : 8, innerSpacing = ambient ? 10 : 6;
    // Kept at 1 or more, so that a stage narrower than its padding still gives the layouts a
    // positive width.
    const double width = std::max(1.0, size.width() - 2 * padding);
    const QFont sideFont = stageRoundedFont(ambient ? 15 : 12, QFont::Medium);
    std::optional<FittedText> previous, next, translation;
    std::optional<StageTextLayout> focus;
    double total = 0;
    int rows = 0;
    if (c.previous) {
        previous = FittedText::fit(*c.previous, sideFont, width, 1);
        total += previous->height();
        ++rows;
    }
    if (c.hasFocus) {
        QList<StageTextLayout::Run> runs;
        for (const auto& run : c.focusRuns) {
            QColor colour = Qt::white;
            switch (run.look) {
            case Model::WordLook::sung:
                break;
            case Model::WordLook::singing:
                colour = env.tint;
                break;
            case Model::WordLook::coming:
                colour = alpha(Qt::white, 0.28);
                break;
            case Model::WordLook::unlit:
                colour = alpha(Qt::white, 0.5);
                break;
            case Model::WordLook::whole:
                colour = alpha(Qt::white, 0.95);
                break;
            }
            runs.append({run.text, colour});
        }
        focus = StageTextLayout::make(runs, stageRoundedFont(ambient ? 29 : 19, QFont::Bold), width, 3, 0.66);
        total += focus->height();
        // The translation belongs to the focus row: it adds its height and the inner spacing but
        // does not raise the row count.
        if (c.translation) {
            translation = FittedText::fit(*c.translation, stageRoundedFont(ambient ? 17 : 13, QFont::DemiBold), width,
                                          2, 0.7);
            total += innerSpacing + translation->height();
        }
        ++rows;
    }
    if (c.next) {
        next = FittedText::fit(*c.next, sideFont, width, 1);
        total += next->height();
        ++rows;
    }
    // Only gaps between rows count: three ambient rows have two gaps, 28 in total. This sum has to
    // match the steps of y below, or the column is no longer centred.
    total += spacing * std::max(rows - 1, 0);
    double y = (size.height() - total) / 2;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor side = alpha(Qt::white, 0.22);
    if (previous) {
        painter.setPen(side);
        previous->draw(painter, QPointF(padding, y));
        y += previous->height() + spacing;
    }
    if (focus) {
        // The shadow: the text's blurred mask, its strength the energy.
        const StageRenderQuality& q = env.quality;
        const double glowScale = std::isfinite(q.glowScale) ? std::max(q.glowScale, 0.0) : 0.0;
        if (glowScale > 0) {
            const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
            // The key holds the text, font, width and pixel ratio. The word colours are left out,
            // so a line keeps its mask while its words light up.
            const QString key = QStringLiteral("%1|%2|%3|%4").arg(focus->text(), focus->font().key()).arg(width).arg(ratio);
            auto it = masks_.find(key);
            if (it == masks_.end()) {
                // Emptied before the insertion, so the new entry survives and the cache holds at
                // most 33 masks.
                if (masks_.size() > 32)
                    masks_.clear();
                it = masks_.insert(key, focus->mask(ratio));
            }
            const double level = c.energy;
            // The radius grows with the pixel ratio because the mask was made at that ratio.
            const double radius = (c.focusActive ? 18 : 5) * ratio;
            const double shadowOpacity = c.focusActive ? 0.35 + 0.4 * level : 0.35;
            QColor tint = env.tint;
            // The tint's own alpha goes into the painter opacity below; left in the colour as
            // well, it would count twice. An active line at energy 0.5 with a tint alpha of 0.8
            // gets 0.55 × 0.8 = 0.44.
            tint.setAlphaF(1);
            painter.save();
            painter.setOpacity(painter.opacity() * shadowOpacity * env.tint.alphaF());
            GlowRenderer::drawGlow(painter, QPointF(padding, y), QStringLiteral("lyric|") + key, *it, radius, tint);
            painter.restore();
        }
        focus->draw(painter, QPointF(padding, y));
        y += focus->height();
        if (translation) {
            y += innerSpacing;
            painter.setPen(alpha(env.secondaryTint, 0.92));
            translation->draw(painter, QPointF(padding, y));
            y += translation->height();
        }
        y += spacing;
    }
    if (next) {
        painter.setPen(side);
        next->draw(painter, QPointF(padding, y));
    }
    painter.restore();
}

}  // namespace corvanel
