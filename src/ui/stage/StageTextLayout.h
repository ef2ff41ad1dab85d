#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

class QPainter;
class QTextLayout;

namespace corvanel {

// Plain text in coloured runs, wrapped to a width in at most `maximumLines`
// lines, shrunk down to `minimumScale` before lines beyond the limit are cut.
// Colours are the layout's formats, so one layout draws the whole line.
// Left and right alignments name the line's start and end (as in a
// paragraph): a right-to-left text aligned left starts at the right.
// Markup is never interpreted.
class StageTextLayout {
public:
    struct Run {
        QString text;
        QColor colour;
    };
    static constexpr int kMaximumCharacters = 2000;

    StageTextLayout();
    ~StageTextLayout();
    StageTextLayout(StageTextLayout&&) noexcept;
    StageTextLayout& operator=(StageTextLayout&&) noexcept;

    static StageTextLayout make(const QList<Run>& runs, const QFont& font, double width, int maximumLines,
                                double minimumScale, Qt::Alignment alignment = Qt::AlignLeft);

    QString text() const { return text_; }
    QFont font() const { return font_; }
    double width() const { return width_; }
    // The widest line drawn.
    double naturalWidth() const { return natural_; }
    double height() const { return height_; }
    int lineCount() const { return lines_; }
    // The text's own reading direction (its first strong character; left to
    // right without one): lines are laid out in it, whatever the interface's.
    Qt::LayoutDirection direction() const { return direction_; }
    void draw(QPainter& painter, const QPointF& topLeft) const;
    // The text's alpha (white) at `ratio`, sized width × height.
    QImage mask(double ratio) const;

private:
    std::unique_ptr<QTextLayout> layout_;
    QString text_;
    QFont font_;
    double width_ = 0;
    double natural_ = 0;
    double height_ = 0;
    int lines_ = 0;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

}  // namespace corvanel
