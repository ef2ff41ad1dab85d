#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>

class QPainter;

namespace corvanel {

// Plain text fitted to a width: wrapped to at most `maximumLines`, shrunk
// down to `minimumScale` of the font before the last line is cut with an
// ellipsis. Markup is never interpreted; very long texts are cut first.
struct FittedText {
    static constexpr int kMaximumCharacters = 2000;

    QStringList lines;
    QFont font;  // the font at the scale used
    double scale = 1;
    double lineHeight = 0;
    double height() const { return lineHeight * double(lines.size()); }

    static FittedText fit(const QString& text, const QFont& font, double width, int maximumLines,
                          double minimumScale = 1.0);
    // Draws the lines from `topLeft` in the painter's pen.
    void draw(QPainter& painter, const QPointF& topLeft) const;
};

// The rounded design the stage writes in: Quicksand, then Noto Sans CJK for
// what it lacks. `pixelSize` in logical pixels.
QFont stageRoundedFont(double pixelSize, QFont::Weight weight);

}  // namespace corvanel
