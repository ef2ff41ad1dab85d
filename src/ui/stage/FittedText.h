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
// The text reads in its own direction (its first strong character), whatever
// the interface's: an English line in the Arabic interface keeps "12:" and its
// closing full stop where English puts them, and an Arabic line starts at the
// right.
struct FittedText {
    static constexpr int kMaximumCharacters = 2000;

    QStringList lines;
    QFont font;  // the font at the scale used
    double scale = 1;
    double lineHeight = 0;
    double width = 0;  // the width fitted to
    // Auto for a text without a strong character: it follows the painter.
    Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
    double height() const { return lineHeight * double(lines.size()); }

    static FittedText fit(const QString& text, const QFont& font, double width, int maximumLines,
                          double minimumScale = 1.0);
    // The direction the lines are laid out in by `painter`.
    Qt::LayoutDirection directionIn(const QPainter& painter) const;
    // Draws the lines from `topLeft` in the painter's pen, each starting at
    // the side its direction starts from.
    void draw(QPainter& painter, const QPointF& topLeft) const;
    // Draws each line centred on `centreX`.
    void drawCentred(QPainter& painter, double centreX, double top) const;
};

// The rounded design the stage writes in: Quicksand, then Noto Sans CJK for
// what it lacks. `pixelSize` in logical pixels.
QFont stageRoundedFont(double pixelSize, QFont::Weight weight);

}  // namespace corvanel
