/*
 * Shows the current subtitle line, or the next one while none is current, as a flow of separately
 * moving, glowing words. step() turns a frame into a block of tokens and carries running springs
 * over from the block before; paint() then draws that block and, for a short time after a change
 * of line, the old one fading out. Springs and fades are stored as a start value and a start time,
 * so step(), isAnimating() and paint() must be given times from the same clock. The text pictures
 * made while painting are kept in a cache.
 */
#include "ui/stage/LuminousLyricsScene.h"

#include "model/TextDirection.h"
#include "ui/stage/StagePaintMath.h"
#include "ui/kit/RowBands.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/stage/FittedText.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvanel {

using Model = LuminousLyricsModel;

namespace {

constexpr double kPi = 3.141592653589793;
// Seconds in which the old line fades out while the new one fades in.
constexpr double kLineFade = 0.35;
constexpr double kSpringSettled = 0.6;  // seconds after which a spring's rest (< 0.1 %) is invisible

// Hiragana and katakana, Han ideographs with extension A and the compatibility block, and Hangul
// syllables. tokens() makes each such character a token of its own, as a run of them may have no
// spaces to split at.
bool standsAlone(UChar32 c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Spreads the bits of its input so that neighbouring values come out far apart. Each step can be
// undone, so different inputs give different results; zero stays zero.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly: 0 gives -1, 2^52 gives 0, and 1 itself is
// not reached.
double signedUnit(std::uint64_t r) { return double(r >> 11) / 4503599627370496.0 - 1; }  // 2^52

QString trimmedNonEmpty(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

using stagepaint::alpha;

bool ambient(const StageFrameEnv& env) { return env.presentation == StageScenePresentation::ambient; }

}  // namespace

// Walks over grapheme clusters, so an accent or a joined emoji is not torn from its base. White
// space ends a word and is dropped, while a character that stands alone also ends the word before
// it: "Hello 世界 you" gives "Hello", "世", "界", "you". If ICU fails, the list is empty.
QStringList Model::tokens(const QString& input) {
    QStringList result;
    const QString text = input.left(kMaximumCharacters);
    if (text.isEmpty())
        return result;
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return result;
    it->setText(u);
    QString pending;
    const auto flush = [&] {
        if (!pending.isEmpty() && result.size() < kMaximumTokens)
            result.append(pending);
        pending.clear();
    };
    // ICU counts in UTF-16 units, as QString does, so its boundaries can cut `text` directly.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const QString cluster = text.mid(start, end - start);
        // The first code point decides for the whole cluster; combining marks after it do not
        // matter.
        const UChar32 first = u.char32At(start);
        if (u_hasBinaryProperty(first, UCHAR_WHITE_SPACE)) {
            flush();
        } else if (standsAlone(first)) {
            flush();
            pending = cluster;
            flush();
        } else {
            pending += cluster;
        }
        if (result.size() >= kMaximumTokens)
            return result;
    }
    flush();
    return result;
}

int Model::activeTokenIndex(int count, std::optional<double> progress) {
    if (count < 1)
        return 0;
    const double p = progress && !std::isnan(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
    return std::min(int(p * count), count - 1);
}

Model::TokenState Model::tokenState(int index, int activeIndex) {
    if (index < activeIndex)
        return TokenState::passed;
    return index == activeIndex ? TokenState::active : TokenState::waiting;
}

// The line id is hashed byte by byte, the index is mixed in, and each value is drawn from the one
// before. The result must depend on nothing else: step() rebuilds the tokens each time and
// compares their targets for equality, so a jitter that varied would restart the springs on each
// call.
Model::Jitter Model::jitter(const QString& lineID, int index) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (char byte : lineID.toUtf8()) {
        h ^= std::uint8_t(byte);
        h *= 0x100000001B3ULL;
    }
    const std::uint64_t z = h ^ (std::uint64_t(std::int64_t(index)) * 0x9E3779B97F4A7C15ULL);
    const std::uint64_t r1 = mix(z), r2 = mix(r1), r3 = mix(r2);
    return {signedUnit(r1), signedUnit(r2), signedUnit(r3)};
}

// Lies between 0.12 and 1, so a silent passage still glows a little. Full energy 0.5 and mid
// energy 0.4 give 0.33 + 0.12 = 0.45.
double Model::tokenEnergy(const StageAudioCue& audio) {
    const double e = 0.66 * audio.fullEnergy + 0.3 * audio.midEnergy;
    return std::isfinite(e) ? std::max(std::min(e, 1.0), 0.12) : 0.12;
}

bool Model::beatPopActive(const StageCue& cue, bool reduceMotion) {
    return !reduceMotion && cue.triggers.contains(StageCue::Trigger::beatHit);
}

// Only the translation mode swaps the text, and a blank translation falls back to the original. In
// bilingual mode the original stays here and step() adds the translation as a separate row.
QString Model::displayText(const TimedSubtitleLine& line, LearningSubtitleDisplayMode mode) {
    if (mode == LearningSubtitleDisplayMode::translation) {
        const QString translation = trimmedNonEmpty(line.translatedText);
        if (!translation.isEmpty())
            return translation;
    }
    return line.text;
}

// Fills rows greedily; `end` is exclusive. Widths 50, 60 and 40 with spacing 6 and a limit of 120
// run to 50, 116 and 162, so the first row holds two tokens (width 116) and the third starts a new
// one.
QList<Model::Row> Model::rows(const QList<QSizeF>& sizes, double maxWidth, double spacing) {
    QList<Row> result;
    double running = 0, rowHeight = 0;
    int rowStart = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width(), hh = sizes[i].height();
        double candidate = running == 0 ? w : running + spacing + w;
        // The second condition keeps a token wider than the limit from leaving an empty row before
        // it; it gets a row to itself and sticks out.
        if (candidate > maxWidth && rowStart < i) {
            result.append(Row{rowStart, i, running, rowHeight});
            rowHeight = hh;
            candidate = w;
            rowStart = i;
        } else {
            rowHeight = std::max(rowHeight, hh);
        }
        running = candidate;
    }
    if (rowStart < sizes.size())
        result.append(Row{rowStart, int(sizes.size()), running, rowHeight});
    return result;
}

// Levels are worked out over the whole line, because digits and punctuation take theirs from their
// neighbours and a token alone would not show it. The text is cut as in tokens(). Tokens that are
// not found, or a failure in ICU, keep the paragraph's level.
QList<int> Model::tokenLevels(const QString& input, const QStringList& tokens, Qt::LayoutDirection direction) {
    const UBiDiLevel paragraph = direction == Qt::RightToLeft ? 1 : 0;
    QList<int> levels(tokens.size(), paragraph);
    const QString text = input.left(kMaximumCharacters);
    if (text.isEmpty())
        return levels;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    if (U_SUCCESS(status))
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), paragraph, nullptr,
                      &status);
    qsizetype from = 0;
    for (qsizetype i = 0; i < tokens.size() && U_SUCCESS(status); ++i) {
        // Searching on from the last match gives a repeated word its own place: the tokens of "la
        // la" are found at 0 and 3. The level of the first character stands for the whole token.
        const qsizetype at = text.indexOf(tokens[i], from);
        if (at < 0)
            break;
        levels[i] = ubidi_getLevelAt(bidi, int32_t(at));
        from = at + tokens[i].size();
    }
    if (bidi)
        ubidi_close(bidi);
    return levels;
}

// The result lists, from left to right, which token stands at each place. Levels 1, 1, 2, 2, 1
// give 4, 2, 3, 1, 0: the row is reversed, but the two level-2 words keep their order.
QList<int> Model::visualOrder(const QList<int>& levels) {
    QList<int> order(levels.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    if (levels.isEmpty())
        return order;
    std::vector<UBiDiLevel> bytes;
    bytes.reserve(std::size_t(levels.size()));
    // Clamped before the narrowing to a byte, so that an odd level cannot wrap round to another
    // valid one.
    for (int level : levels)
        bytes.push_back(UBiDiLevel(std::clamp(level, 0, int(UBIDI_MAX_EXPLICIT_LEVEL) + 1)));
    std::vector<int32_t> map(bytes.size());
    ubidi_reorderVisual(bytes.data(), int32_t(bytes.size()), map.data());
    for (std::size_t i = 0; i < map.size(); ++i)
        order[qsizetype(i)] = map[i];
    return order;
}

// The scale a token comes to rest at. Tokens store only where a spring started, so step() and
// paintToken() both work the target out again and must pass the same arguments for the same look.
// An active token on a beat with jitter 0.5 rests at 1.13 + 0.01 = 1.14.
double LuminousLyricsScene::targetScale(Model::TokenState state, bool beatPop, const Model::Jitter& j,
                                        bool reduceMotion) {
    if (reduceMotion)
        return 1;
    double base = 1.0;
    switch (state) {
    case Model::TokenState::waiting:
        base = 0.96;
        break;
    case Model::TokenState::active:
        base = beatPop ? 1.13 : 1.07;
        break;
    case Model::TokenState::passed:
        break;
    }
    return base + 0.02 * j.scale;
}

// Positive is downwards: waiting words sit 3 lower and passed ones 1.5 higher, each with its own
// jitter. A jitter of 0.5 gives 3.9 while waiting, 0.45 when active and -0.6 once passed.
double LuminousLyricsScene::targetOffset(Model::TokenState state, const Model::Jitter& j, bool reduceMotion) {
    if (reduceMotion)
        return 0;
    const double b = 1.8 * j.baselineOffset;
    switch (state) {
    case Model::TokenState::active:
        return b * 0.5;
    case Model::TokenState::waiting:
        return b + 3;
    case Model::TokenState::passed:
        break;
    }
    return b - 1.5;
}

// The share of the way to the target still to go: 1 at the start, about 0.39 after 0.1 s. The
// spring is underdamped, so the value turns negative after about 0.2 s, to -0.03 at most, and the
// token overshoots slightly before it rests.
double LuminousLyricsScene::springRemaining(double elapsed) {
    // Stiffness (2π/0.36)², damping 4π·0.74/0.36, unit mass, starting at rest.
    if (!(elapsed > 0))
        return 1;
    const double omega = 2 * kPi / 0.36;
    const double zeta = 0.74;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return std::exp(-zeta * omega * elapsed) *
           (std::cos(damped * elapsed) + zeta * omega / damped * std::sin(damped * elapsed));
}

QFont LuminousLyricsScene::tokenFont(StageScenePresentation presentation) const {
    return stageRoundedFont(presentation == StageScenePresentation::ambient ? 30 : 19, QFont::Bold);
}

void LuminousLyricsScene::step(const StageSceneFrame& frame, const StageFrameEnv& env) {
    const StageContentContext& context = frame.snapshot.context;
    const StageCue& cue = frame.snapshot.cue;
    mode_ = context.displayMode;
    const double t = std::isfinite(context.playbackTime) ? context.playbackTime : 0.0;
    // The whole block sways by up to 3.5 pixels with playback time, not with the frame clock. fmod
    // keeps the sine's argument small on long tracks.
    drift_ = env.reduceMotion ? 0 : std::sin(std::fmod(t, 4096.0) * 0.85) * 3.5;
    const auto active = context.currentLine();
    const auto next = StageContentContext::nextLine(context.timeline.lines, t);
    accessibleName_ = active ? active->text : context.track.title;

    std::optional<Block> block;
    const auto build = [&](const TimedSubtitleLine& line, bool isActive) {
        Block b;
        b.isActiveLine = isActive;
        // The prefix makes a line that is still to come differ from the same line once it is
        // current, so its start counts as a change of line and gets the cross-fade.
        b.identity = isActive ? line.id() : QStringLiteral("upcoming-") + line.id();
        const QString shown = Model::displayText(line, mode_);
        b.direction = TextDirection::of(shown, Qt::LeftToRight);
        const QStringList texts = Model::tokens(shown);
        const int activeIndex = Model::activeTokenIndex(int(texts.size()), cue.lineProgress);
        b.beatPop = isActive && Model::beatPopActive(cue, env.reduceMotion);
        b.energy = Model::tokenEnergy(cue.audio);
        const double progress = cue.lineProgress && std::isfinite(*cue.lineProgress) ? *cue.lineProgress : 0.0;
        // Kept off both ends because paintBlock() puts a gradient stop here; at 0 or 1 it would
        // replace the clear stop that ends the track. Without progress the light waits at 0.05.
        b.progress = std::max(std::min(progress, 0.95), 0.05);
        const QList<int> levels = Model::tokenLevels(shown, texts, b.direction);
        for (int i = 0; i < texts.size(); ++i) {
            Token token;
            token.text = texts[i];
            token.level = levels.value(i);
            token.state = isActive ? Model::tokenState(i, activeIndex) : Model::TokenState::waiting;
            token.jitter = Model::jitter(line.id(), i);
            // A new token starts on its target, at rest. Only the comparison with the previous
            // block below sets it moving.
            token.fromScale = targetScale(token.state, b.beatPop && token.state == Model::TokenState::active,
                                          token.jitter, env.reduceMotion);
            token.fromOffset = targetOffset(token.state, token.jitter, env.reduceMotion);
            b.tokens.append(token);
        }
        if (isActive) {
            if (mode_ == LearningSubtitleDisplayMode::bilingual) {
                const QString translation = trimmedNonEmpty(line.translatedText);
                if (!translation.isEmpty())
                    b.translation = translation;
            }
            if (next && !next->text.trimmed().isEmpty())
                b.nextLine = next->text.trimmed();
        }
        return b;
    };
    if (active)
        block = build(*active, true);
    else if (next)
        block = build(*next, false);

    const double now = env.now;
    if (block && block_ && block->identity == block_->identity) {
        // Same line: a token whose look changes springs from where it is now.
        for (int i = 0; i < block->tokens.size() && i < block_->tokens.size(); ++i) {
            // Tokens are paired by index, not by text. That holds even when a change of display
            // mode swaps the words, as the jitter depends only on the line and the index.
            Token& token = block->tokens[i];
            const Token& old = block_->tokens[i];
            const bool oldPop = block_->beatPop && old.state == Model::TokenState::active;
            const bool newPop = block->beatPop && token.state == Model::TokenState::active;
            const double oldScale = targetScale(old.state, oldPop, old.jitter, env.reduceMotion);
            const double oldOffset = targetOffset(old.state, old.jitter, env.reduceMotion);
            const double newScale = targetScale(token.state, newPop, token.jitter, env.reduceMotion);
            const double newOffset = targetOffset(token.state, token.jitter, env.reduceMotion);
            // An unchanged target keeps the running spring. Restarting it here would hold the
            // token back on each step and it would hardly get anywhere.
            if (oldScale == newScale && oldOffset == newOffset) {
                token.fromScale = old.fromScale;
                token.fromOffset = old.fromOffset;
                token.changedAt = old.changedAt;
                continue;
            }
            // The position right now is the old target plus what is left of the old way, and the
            // new spring starts there from rest. A settled waiting word of scale 0.96 that turns
            // active (1.07) has about 0.39 of the 0.11 still to go after 0.1 s, so it stands near
            // 1.03.
            const double remaining = old.changedAt >= 0 ? springRemaining(now - old.changedAt) : 0.0;
            token.fromScale = oldScale + (old.fromScale - oldScale) * remaining;
            token.fromOffset = oldOffset + (old.fromOffset - oldOffset) * remaining;
            token.changedAt = now;
        }
    } else if ((block ? block->identity : QString()) != (block_ ? block_->identity : QString())) {
        // Also reached when a line gives way to nothing or appears out of nothing. In the latter
        // case there is no old block, and paint() shows the new one at full strength at once. A
        // change during a fade drops the block that was fading.
        fading_ = block_;
        fadeStart_ = now;
    }
    block_ = block;
}

// Covers the fade and the springs only. The sway follows playback time and is not counted, so a
// false here does not mean that the next step() gives the same picture.
bool LuminousLyricsScene::isAnimating(double now) const {
    if (fading_ && fadeStart_ >= 0 && now - fadeStart_ < kLineFade)
        return true;
    if (block_)
        for (const Token& token : block_->tokens)
            if (token.changedAt >= 0 && now - token.changedAt < kSpringSettled)
                return true;
    return false;
}

void LuminousLyricsScene::paint(QPainter& painter, const QSizeF& size, const StageFrameEnv& env) const {
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const double progress = fadeStart_ >= 0 ? (env.now - fadeStart_) / kLineFade : 1.0;
    // Outside 0...1 the fade counts as finished, also when the clock reads earlier than its start.
    // The old block stays stored but is then no longer drawn.
    const double p = progress >= 0 && progress < 1 ? Easing::easeInOut(progress) : 1.0;
    if (fading_ && p < 1)
        paintBlock(painter, size, *fading_, env, 1 - p);
    if (block_)
        paintBlock(painter, size, *block_, env, fading_ ? p : 1.0);
}

// White text on a clear image, in device pixels, which serves both as the source of the glows and
// as the word's picture. Ratio and direction belong to the key because each changes the pixels.
// The image is as wide as the text's advance, up to 4000 logical pixels, and anything beyond its
// edge is cut.
QImage LuminousLyricsScene::textMask(const QString& text, const QFont& font, double ratio,
                                     Qt::LayoutDirection direction) const {
    const QString key = text + QLatin1Char('|') + font.key() + QLatin1Char('|') + QString::number(ratio) +
                        (direction == Qt::RightToLeft ? QLatin1String("|r") : QLatin1String("|l"));
    if (auto it = masks_.constFind(key); it != masks_.constEnd())
        return *it;
    QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(text);
    const double w = std::min(std::max(1.0, metrics.horizontalAdvance(text)), 4000.0);
    const double h = std::max(1.0, metrics.height());
    QImage mask(std::max(1, int(std::ceil(w * ratio))), std::max(1, int(std::ceil(h * ratio))),
                QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        // This painter ends with the block, before the image is stored and shared; a QImage should
        // not be copied while it is being painted on.
        QPainter p(&mask);
        p.setLayoutDirection(direction);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QPointF(0, metrics.ascent()), text);
    }
    Q_UNUSED(bounds);
    // A full cache is emptied as a whole. Images already handed out stay valid, as QImage shares
    // its data by reference count.
    if (masks_.size() >= 256)
        masks_.clear();
    masks_.insert(key, mask);
    return mask;
}

// Draws one token about the centre of its box, glow first and word on top. The box is the unscaled
// place in the row; spring, turn and pop change only the painter's transform, so they never push
// the neighbours.
void LuminousLyricsScene::paintToken(QPainter& painter, const Token& token, const QRectF& box, const QFont& font,
                                     const StageFrameEnv& env, const Block& block) const {
    const bool reduce = env.reduceMotion;
    const bool pop = block.beatPop && token.state == Model::TokenState::active;
    const double scaleTarget = targetScale(token.state, pop, token.jitter, reduce);
    const double offsetTarget = targetOffset(token.state, token.jitter, reduce);
    const double remaining = token.changedAt >= 0 ? springRemaining(env.now - token.changedAt) : 0.0;
    const double scale = scaleTarget + (token.fromScale - scaleTarget) * remaining;
    const double offset = offsetTarget + (token.fromOffset - offsetTarget) * remaining;
    const double rotation = reduce ? 0 : 1.8 * token.jitter.rotation;

    painter.save();
    painter.setLayoutDirection(block.direction);
    // A word's pictures differ by direction ("12:" against ":12").
    const QString side = block.direction == Qt::RightToLeft ? QStringLiteral("|r") : QStringLiteral("|l");
    // The shift comes before the turn and so stays vertical on the screen. With the origin at the
    // box's centre, the turn and the scale leave that centre in place.
    painter.translate(box.center() + QPointF(0, offset));
    painter.rotate(rotation);
    painter.scale(scale, scale);
    // The glows and pictures below have clear borders, so their turned edges
    // need no antialiasing; without it a blit is one span a row (few enough
    // rows stay on the painting thread). Text keeps its own antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    const StageRenderQuality& q = env.quality;
    const double glowScale = std::isfinite(q.glowScale) ? std::max(q.glowScale, 0.0) : 0.0;
    const double ratio = std::clamp(env.devicePixelRatio, 1.0, 4.0);
    const double e = block.energy;
    if (q.allowsExpensiveCompositing && glowScale > 0) {
        // These are the values of a passed word; the switch changes them for the other two states.
        // The glow's final strength is the product of both factors, 0.04 for a waiting word and
        // about 0.12 for a passed one.
        double k = 5, opacity = 0.35, colourAlpha = 0.34;
        QColor colour = env.secondaryTint;
        switch (token.state) {
        case Model::TokenState::waiting:
            k = 4, opacity = 0.25, colourAlpha = 0.16, colour = env.tint;
            break;
        case Model::TokenState::active:
            // With energy 0.45 the radius is 9.6, rounded to 10 at a glow scale of 1, and the
            // opacity 0.78.
            k = 6 + 8 * e, opacity = 0.6 + 0.4 * e, colourAlpha = 1, colour = env.tint;
            break;
        case Model::TokenState::passed:
            break;
        }
        // Whole pixels of radius keep the glow cache small; the look's strength goes by opacity.
        const double radius = std::max(1.0, std::round(k * glowScale));
        // The tint's own alpha is dropped, since the opacity set below carries the strength.
        colour.setAlphaF(1);
        const QImage mask = textMask(token.text, font, ratio, block.direction);
        const QString look = QStringLiteral("lum|") + token.text + QLatin1Char('|') + font.key() + side;
        painter.save();
        painter.setOpacity(painter.opacity() * opacity * colourAlpha);
        GlowRenderer::drawGlow(painter, local.topLeft(), look, mask, radius, colour);
        painter.restore();
    }
    // The word itself is drawn in one of three ways: a waiting word as a soft blur with no sharp
    // text over it, any other as its cached picture, and without costly compositing each state as
    // plain text. The opacity is the same in all three.
    double textAlpha = 0.74;
    if (token.state == Model::TokenState::active)
        textAlpha = 1;
    else if (token.state == Model::TokenState::waiting)
        textAlpha = 0.3;
    if (token.state == Model::TokenState::waiting && q.allowsExpensiveCompositing && glowScale > 0) {
        // A waiting word sits out of focus.
        const QImage mask = textMask(token.text, font, ratio, block.direction);
        const QString look = QStringLiteral("lumsoft|") + token.text + QLatin1Char('|') + font.key() + side;
        painter.setOpacity(painter.opacity() * textAlpha);
        GlowRenderer::drawGlow(painter, local.topLeft(), look, mask, std::max(0.5, glowScale * 1.1), Qt::white);
    } else if (q.allowsExpensiveCompositing && glowScale > 0) {
        // The word's cached picture, turned and scaled with the token: text
        // drawn under a turn and a springing scale would be rasterised anew
        // for each new transform (the glyph caches hold only a few).
        painter.setOpacity(painter.opacity() * textAlpha);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(local.topLeft(), textMask(token.text, font, ratio, block.direction));
    } else {
        painter.setFont(font);
        painter.setPen(alpha(Qt::white, textAlpha));
        painter.drawText(QPointF(local.left(), local.top() + QFontMetricsF(font).ascent()), token.text);
    }
    painter.restore();
}

// Measures everything first, as the total height decides where the first row starts, then draws
// from top to bottom. Each gap added to the total has to come back as a step of `y` below, or the
// block is no longer centred.
void LuminousLyricsScene::paintBlock(QPainter& painter, const QSizeF& size, const Block& block,
                                     const StageFrameEnv& env, double opacity) const {
    if (!(opacity > 0))
        return;
    const bool big = ambient(env);
    const double padding = big ? 26 : 16;
    const double spacing = big ? 6 : 4;
    const double lineSpacing = 7;
    const double stackSpacing = big ? 12 : 7;
    const double width = std::max(1.0, size.width() - 2 * padding);
    const QFont font = tokenFont(env.presentation);
    const QFontMetricsF metrics(font);

    QList<QSizeF> sizes;
    sizes.reserve(block.tokens.size());
    // Measured at the resting font size, so a word that pops or springs does not make the rows
    // break differently.
    for (const Token& token : block.tokens)
        sizes.append(QSizeF(metrics.horizontalAdvance(token.text), metrics.height()));
    const QList<Model::Row> rows = Model::rows(sizes, width, spacing);
    double flowHeight = 0;
    for (const Model::Row& row : rows)
        flowHeight += row.height;
    if (!rows.isEmpty())
        flowHeight += lineSpacing * double(rows.size() - 1);

    std::optional<FittedText> translation;
    std::optional<FittedText> next;
    double total = flowHeight;
    if (block.isActiveLine) {
        // The 6 is the step that `y` takes past the progress track below, which itself is only 3
        // high.
        total += stackSpacing + 6;
        if (block.translation) {
            translation = FittedText::fit(*block.translation, stageRoundedFont(big ? 17 : 13, QFont::DemiBold), width,
                                          2, 0.7);
            total += stackSpacing + translation->height();
        }
        if (block.nextLine) {
            next = FittedText::fit(*block.nextLine, stageRoundedFont(big ? 15 : 12, QFont::Medium), width, 1, 1.0);
            total += stackSpacing + next->height();
        }
    }
    // A block taller than the stage gives a negative start and sticks out equally at both ends,
    // apart from the sway.
    double y = (size.height() - total) / 2 + drift_;

    // The widest glow a token draws (radius 6 + 8 e at most, times the glow scale).
    const double glowScaleForReach =
        std::isfinite(env.quality.glowScale) ? std::clamp(env.quality.glowScale, 0.0, 8.0) : 0.0;
    // Token energy is at most 1, hence 6 + 8 = 14; a glow scale of 1 gives a reach of 23.
    const double reachOfGlow = 1.5 * std::round(14 * glowScaleForReach) + 2;
    const bool pictures = env.quality.allowsExpensiveCompositing && glowScaleForReach > 0;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool fromRight = block.direction == Qt::RightToLeft;
    for (const Model::Row& row : rows) {
        // The row's words left to right in reading order; a right-to-left
        // line's rows end at the right.
        QList<int> levels;
        for (int i = row.start; i < row.end; ++i)
            levels.append(block.tokens[i].level);
        // Words are reordered within each row after the wrapping. Doing it for the whole line
        // first could carry words into the wrong row.
        const QList<int> order = Model::visualOrder(levels);
        // With padding 16, a width of 300 and a row of 180, a right-to-left row starts at 136. A
        // row that is too wide starts at the padding.
        double x = fromRight ? padding + std::max(width - row.width, 0.0) : padding;
        for (int k : order) {
            const int i = row.start + k;
            const QSizeF s = sizes[i];
            const QRectF box(x, y + (row.height - s.height()) / 2, s.width(), s.height());
            // In bands of rows: a turned word's glow and picture are tall
            // transformed blits, which the raster engine would hand to its
            // thread pool. The reach covers the glow, the pop and the spring.
            const double reach = reachOfGlow + 0.25 * std::max(s.width(), s.height()) + 12;
            // Plain text is drawn once: cutting it would only repeat the glyph work.
            const QList<QRectF> bands =
                pictures ? RowBands::bands(painter, box.adjusted(-reach, -reach, reach, reach))
                         : QList<QRectF>{box};
            for (const QRectF& band : bands) {
                painter.save();
                // The whole token is painted again for each band and the clip keeps only that
                // band's part. The glows are translucent, so bands that overlapped would show a
                // brighter stripe.
                if (bands.size() > 1)
                    painter.setClipRect(band, Qt::IntersectClip);
                paintToken(painter, block.tokens[i], box, font, env, block);
                painter.restore();
            }
            x += s.width() + spacing;
        }
        y += row.height + lineSpacing;
    }
    // Takes back the gap after the last row, which the measured height does not count either.
    if (!rows.isEmpty())
        y -= lineSpacing;
    if (block.isActiveLine) {
        y += stackSpacing;
        // The progress track: a point of light travelling along the line.
        const double e = std::max(std::min(block.energy, 1.0), 0.12);
        // It travels the way the line reads.
        const double along = fromRight ? 1 - block.progress : block.progress;
        QLinearGradient gradient(QPointF(padding, 0), QPointF(padding + width, 0));
        QColor clear = env.tint;
        clear.setAlphaF(0);
        // Clear at both ends and brightest at the light. With padding 16, width 300 and progress
        // 0.25 the light is at 91, or at 241 in a right-to-left line.
        gradient.setColorAt(0, clear);
        gradient.setColorAt(along, alpha(env.tint, 0.6 + 0.3 * e));
        gradient.setColorAt(1, clear);
        painter.setPen(Qt::NoPen);
        const QRectF track(padding, y, width, 3);
        const double glowScale = std::isfinite(env.quality.glowScale) ? std::max(env.quality.glowScale, 0.0) : 0.0;
        // On a beat the blur is left out and the ring below marks the light instead.
        if (env.quality.allowsExpensiveCompositing && !block.beatPop && glowScale > 0) {
            // Its blur: a wider, fainter capsule under it.
            const double r = glowScale * 1.4;
            painter.save();
            painter.setOpacity(painter.opacity() * 0.45);
            painter.setBrush(gradient);
            painter.drawRoundedRect(track.adjusted(0, -r, 0, r), 1.5 + r, 1.5 + r);
            painter.restore();
        }
        painter.setBrush(gradient);
        painter.drawRoundedRect(track, 1.5, 1.5);
        if (block.beatPop) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(alpha(env.secondaryTint, 0.72), 2));
            // 1.5 is half the track's height, so the ring is centred on the light.
            painter.drawEllipse(QPointF(padding + along * width, y + 1.5), 12, 12);
        }
        y += 6;
        if (translation) {
            y += stackSpacing;
            painter.setPen(alpha(env.secondaryTint, 0.88));
            // The translation was fitted to this same width, so a right-to-left one ends at the
            // right padding even under a left-to-right line.
            translation->draw(painter, QPointF(padding, y));
            y += translation->height();
        }
        if (next) {
            y += stackSpacing;
            painter.setPen(alpha(Qt::white, 0.2));
            next->draw(painter, QPointF(padding, y));
        }
    }
    // Also undoes the font, which FittedText::draw() leaves set on the painter, along with the
    // pen, the brush and the opacity.
    painter.restore();
}

}  // namespace corvanel
