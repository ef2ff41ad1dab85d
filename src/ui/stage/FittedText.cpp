/*
 * Wraps plain text into a limited number of rows and paints them. fit() tries smaller and smaller
 * fonts until wrap() reports no overflow, and puts an ellipsis in the last row if even the
 * smallest font leaves text over. The result keeps the rows, the font, the row height and the
 * direction, which the two drawing methods read without wrapping again.
 */
#include "ui/stage/FittedText.h"

#include "model/TextDirection.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// Lines come back untrimmed, because fit() adds up their lengths to find where the last one
// begins. Overflow means that a further line was valid after `limit` were filled, so a text that
// fills exactly `limit` lines is no overflow.
QStringList wrap(const QString& text, const QFont& font, double width, int limit, bool* overflow) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    *overflow = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == limit) {
            *overflow = true;
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

}  // namespace

FittedText FittedText::fit(const QString& input, const QFont& font, double width, int maximumLines,
                           double minimumScale) {
    FittedText result;
    result.font = font;
    QString text = input.left(kMaximumCharacters);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int limit = std::max(1, maximumLines);
    const double w = std::isfinite(width) && width > 1 ? width : 1;
    result.width = w;
    result.direction = TextDirection::of(text, Qt::LayoutDirectionAuto);
    const double lowest = std::clamp(std::isfinite(minimumScale) ? minimumScale : 1.0, 0.1, 1.0);
    const double base = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    bool overflow = false;
    // std::max lands the scale on `lowest` exactly, which is what ends the loop for a text that
    // never fits. With 17 px and a minimum of 0.7 the last try is at 12 px (11.9 rounded).
    for (double scale = 1.0;; scale = std::max(lowest, scale - 0.05)) {
        QFont f = font;
        if (font.pixelSize() > 0)
            f.setPixelSize(std::max(1, int(std::lround(base * scale))));
        else
            f.setPointSizeF(std::max(1.0, base * scale));
        result.font = f;
        result.scale = scale;
        result.lines = wrap(text, f, w, limit, &overflow);
        if (!overflow || scale <= lowest)
            break;
    }
    QFontMetricsF metrics(result.font);
    result.lineHeight = metrics.height();
    if (overflow && !result.lines.isEmpty()) {
        // The last line takes the rest of the text, cut at the tail.
        qsizetype used = 0;
        // The sum stops before the last line: with lines of 12 and 10 characters it is 12, and
        // everything from there on goes into the cut line.
        for (int i = 0; i + 1 < result.lines.size(); ++i)
            used += result.lines[i].size();
        result.lines.last() = metrics.elidedText(text.mid(used).trimmed(), Qt::ElideRight, w);
    }
    // Trimming comes last, since it would falsify the sum above.
    for (QString& line : result.lines)
        line = line.trimmed();
    return result;
}

Qt::LayoutDirection FittedText::directionIn(const QPainter& painter) const {
    return direction == Qt::LayoutDirectionAuto ? painter.layoutDirection() : direction;
}

void FittedText::draw(QPainter& painter, const QPointF& topLeft) const {
    const Qt::LayoutDirection own = directionIn(painter);
    // Only a text of its own right-to-left reading starts at the right.
    const bool fromRight = direction == Qt::RightToLeft;
    const Qt::LayoutDirection before = painter.layoutDirection();
    painter.setLayoutDirection(own);
    painter.setFont(font);
    QFontMetricsF metrics(font);
    double y = topLeft.y() + metrics.ascent();
    for (const QString& line : lines) {
        const double x = fromRight ? topLeft.x() + width - metrics.horizontalAdvance(line) : topLeft.x();
        painter.drawText(QPointF(x, y), line);
        y += lineHeight;
    }
    // The direction is put back, but the painter keeps this text's font.
    painter.setLayoutDirection(before);
}

void FittedText::drawCentred(QPainter& painter, double centreX, double top) const {
    const Qt::LayoutDirection before = painter.layoutDirection();
    painter.setLayoutDirection(directionIn(painter));
    painter.setFont(font);
    QFontMetricsF metrics(font);
    double y = top + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPointF(centreX - metrics.horizontalAdvance(line) / 2, y), line);
        y += lineHeight;
    }
    painter.setLayoutDirection(before);
}

QFont stageRoundedFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Quicksand"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans")});
    // A non-finite size becomes 12 px and the result is at least 1 px.
    font.setPixelSize(std::max(1, int(std::lround(std::isfinite(pixelSize) ? pixelSize : 12.0))));
    font.setWeight(weight);
    return font;
}

}  // namespace corvanel
