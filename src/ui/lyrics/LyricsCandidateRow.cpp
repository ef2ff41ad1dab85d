/*
 * Shows one lyrics search result as a clickable card. The constructor reduces the candidate to a
 * few strings and keeps no reference to it, so later changes to the candidate don't reach the
 * card. sizeHint adds up a height from the rows that are present, and paintEvent walks the same
 * rows with the same constants and font helpers. A row or gap changed in one has to change in the
 * other, or the text runs out of the card. Positions are worked out left to right and mirrored
 * just before drawing.
 */
#include "ui/lyrics/LyricsCandidateRow.h"

#include "podcasts/RSSParser.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/ThemeTokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

namespace corvanel {

namespace {
constexpr int kPadding = 12;
constexpr int kSpacing = 7;

QFont titleFont() { return ThemeTokens::systemFont(14, QFont::DemiBold); }
QFont smallFont() { return ThemeTokens::systemFont(12); }
QFont sourceFont() { return ThemeTokens::systemFont(11, QFont::Medium); }

// Rounded up, so a font height of 16.3 reserves 17 pixels and the rows add up in whole pixels
// without cutting off descenders.
int lineHeight(const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }

// At most two lines of `text` in `width`, the second elided.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    QString flat = text;
    // The preview may hold line breaks, and drawText would start a new line at each, outside the
    // one-line rectangle it is given.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The layout serves to find where the first line wraps. All text after that point becomes one
    // string, elided to the width, so nothing past the second line is measured.
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return out;
    }
    first.setLineWidth(width);
    layout.endLayout();
    out << flat.mid(first.textStart(), first.textLength());
    const QString rest = flat.mid(first.textStart() + first.textLength());
    if (!rest.isEmpty())
        out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    return out;
}
}  // namespace

// The texts are built here once through the static helpers. The line count covers all of the
// candidate's lines, blank ones included, while the preview skips blank ones.
LyricsCandidateRow::LyricsCandidateRow(const AppTheme& theme, const Lyrics& candidate, const QString& fallbackTitle,
                                       const std::optional<QString>& fallbackTrackTitle, const QString& linesUnit,
                                       std::function<void()> onApply, QWidget* parent)
    : QAbstractButton(parent),
      theme_(theme),
      title_(titleText(candidate, fallbackTitle, fallbackTrackTitle)),
      lineCount_(QString::number(candidate.lines.size()) + QLatin1Char(' ') + linesUnit),
      subtitle_(subtitleText(candidate)),
      preview_(previewText(candidate)),
      source_(sourceText(candidate)) {
    setObjectName(QStringLiteral("lyricsCandidateRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title_ + QStringLiteral(", ") + lineCount_);
    setAccessibleDescription(preview_);
    // The callback is moved into the connection, which ends with this widget. Calling an empty
    // std::function would throw, hence the test.
    connect(this, &QAbstractButton::clicked, this, [apply = std::move(onApply)] {
        if (apply)
            apply();
    });
}

// The first of the three sources to yield a value wins; the dash keeps the title from ever being
// empty.
QString LyricsCandidateRow::titleText(const Lyrics& candidate, const QString& fallbackTitle,
                                      const std::optional<QString>& fallbackTrackTitle) {
    if (const auto t = trimmedNonEmptyString(candidate.matchedTitle))
        return *t;
    if (const auto t = trimmedNonEmptyString(fallbackTitle))
        return *t;
    if (const auto t = trimmedNonEmptyString(fallbackTrackTitle))
        return *t;
    return QStringLiteral("-");
}

// With just one of artist and album there is no separator. With neither, the result is nullopt,
// which removes the row from both height and painting.
std::optional<QString> LyricsCandidateRow::subtitleText(const Lyrics& candidate) {
    QStringList parts;
    if (const auto a = trimmedNonEmptyString(candidate.matchedArtist))
        parts << *a;
    if (const auto a = trimmedNonEmptyString(candidate.matchedAlbum))
        parts << *a;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The first line with visible text is returned untrimmed; an empty string means there is none.
QString LyricsCandidateRow::previewText(const Lyrics& candidate) {
    for (const LyricLine& line : candidate.lines)
        if (!line.text.trimmed().isEmpty())
            return line.text;
    return QString();
}

std::optional<QString> LyricsCandidateRow::sourceText(const Lyrics& candidate) {
    return trimmedNonEmptyString(candidate.source);
}

// Two preview lines are counted even when fewer exist. With line heights of 17, 15 and 14, the
// base is 24 + 17 + 7 + 30 = 78; a subtitle adds 22 and a source 21, giving 121.
QSize LyricsCandidateRow::sizeHint() const {
    int h = 2 * kPadding + lineHeight(titleFont()) + kSpacing + 2 * lineHeight(smallFont());
    if (subtitle_)
        h += kSpacing + lineHeight(smallFont());
    if (source_)
        h += kSpacing + lineHeight(sourceFont());
    return {360, h};
}

void LyricsCandidateRow::paintEvent(QPaintEvent*) {
    const ThemeTokens t = ThemeTokens::from(theme_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Pressed is tested first because a pressed card is usually under the mouse too.
    p.fillPath(card, withOpacity(t.surface, isDown() ? 0.55 : underMouse() ? 0.45 : 0.35));
    if (hasFocus()) {
        p.setPen(QPen(t.accentBright, 2));
        p.drawPath(card);
    }
    const int width = this->width() - 2 * kPadding;
    int y = kPadding;
    // Title and line count share the first baseline.
    const QFont tf = titleFont();
    const QFont sf = smallFont();
    const QFontMetrics tfm(tf);
    const QFontMetrics sfm(sf);
    const int countWidth = sfm.horizontalAdvance(lineCount_);
    const int baseline = y + tfm.ascent();
    // Lines start at the leading edge: the right where the interface reads right to left.
    const Qt::LayoutDirection direction = layoutDirection();
    const Qt::Alignment leading = LayoutMirror::leading(direction);
    // Takes left-to-right coordinates. In a card 400 wide, a count 40 wide sits at x = 348 and is
    // mirrored to x = 12 for right to left. The clamp covers cards too narrow for title and count.
    const auto line = [&](int left, int top, int w, const QFontMetrics& m) {
        return QStyle::visualRect(direction, rect(), QRect(left, top, std::max(0, w), m.height()));
    };
    p.setFont(tf);
    p.setPen(t.primaryText);
    p.drawText(line(kPadding, baseline - tfm.ascent(), width - countWidth - 8, tfm), leading | Qt::AlignTop,
               ReadingDirection::elided(tfm, title_, Qt::ElideRight, std::max(0, width - countWidth - 8), direction));
    p.setFont(sf);
    p.setPen(t.secondaryText);
    p.drawText(line(kPadding + width - countWidth, baseline - sfm.ascent(), countWidth, sfm), leading | Qt::AlignTop,
               lineCount_);
    y += lineHeight(tf) + kSpacing;
    if (subtitle_) {
        p.setPen(withOpacity(t.primaryText, 0.72));
        p.drawText(line(kPadding, y, width, sfm), leading | Qt::AlignTop,
                   ReadingDirection::elided(sfm, *subtitle_, Qt::ElideRight, width, direction));
        y += lineHeight(sf) + kSpacing;
    }
    p.setPen(t.secondaryText);
    const QStringList preview = twoLines(preview_, sf, width);
    // Runs twice whatever the preview holds, so y moves on by the two lines that sizeHint
    // reserved.
    for (int i = 0; i < 2; ++i) {
        if (i < preview.size())
            p.drawText(line(kPadding, y, width, sfm), leading | Qt::AlignTop, preview[i]);
        y += lineHeight(sf);
    }
    if (source_) {
        y += kSpacing;
        const QFont of = sourceFont();
        p.setFont(of);
        p.setPen(withOpacity(t.secondaryText, 0.62));
        p.drawText(line(kPadding, y, width, QFontMetrics(of)), leading | Qt::AlignTop,
                   ReadingDirection::elided(QFontMetrics(of), *source_, Qt::ElideRight, width, direction));
    }
}

}  // namespace corvanel
