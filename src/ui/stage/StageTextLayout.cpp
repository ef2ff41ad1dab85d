/*
 * Joins coloured runs into one string, wraps it to a width and lowers the font size step by step
 * until the lines fit the limit or the smallest scale is reached. make() leaves in its result the
 * finished layout along with the text, font, width and line count behind it. draw() paints that
 * layout as it is. mask() lays the text out a second time from the stored values, which must
 * therefore stay in step with the layout for both to break lines at the same places.
 */
#include "ui/stage/StageTextLayout.h"

#include "model/TextDirection.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {

StageTextLayout::StageTextLayout() = default;
StageTextLayout::~StageTextLayout() = default;
StageTextLayout::StageTextLayout(StageTextLayout&&) noexcept = default;
StageTextLayout& StageTextLayout::operator=(StageTextLayout&&) noexcept = default;

StageTextLayout StageTextLayout::make(const QList<Run>& runs, const QFont& font, double width, int maximumLines,
                                      double minimumScale, Qt::Alignment alignment) {
    StageTextLayout result;
    QList<QTextLayout::FormatRange> formats;
    QString text;
    for (const Run& run : runs) {
        if (text.size() >= kMaximumCharacters)
            break;
        // A run that crosses the cap is cut: after 1990 characters a run of 30 gives 10, and the
        // runs behind it are dropped.
        QString piece = run.text.left(kMaximumCharacters - text.size());
        // Breaks become spaces one for one, so the piece keeps its length and a break in the
        // source cannot use up a line of the limit.
        piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
        piece.replace(QChar::LineSeparator, QLatin1Char(' '));
        piece.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(piece.size());
        range.format.setForeground(run.colour);
        formats.append(range);
        text += piece;
    }
    result.text_ = text;
    // A width that is not finite, or is 1 or less, becomes 1, so the line breaking gets a usable
    // number.
    result.width_ = std::isfinite(width) && width > 1 ? std::min(width, 20000.0) : 1;
    const int limit = std::clamp(maximumLines, 1, 64);
    const double lowest = std::clamp(std::isfinite(minimumScale) ? minimumScale : 1.0, 0.1, 1.0);
    // pixelSize() is -1 for a font set in points; its point size is then taken as the pixel size
    // to scale from.
    const double base = font.pixelSize() > 0 ? font.pixelSize() : std::max(1.0, font.pointSizeF());
    result.direction_ = TextDirection::of(text, Qt::LeftToRight);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Left means the line's start: a right-to-left text starts at the right.
    Qt::Alignment aligned = alignment;
    // The exclusive-or turns left into right and right into left. Centred text and alignments
    // marked absolute stay as given.
    if (result.direction_ == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute) &&
        (alignment & (Qt::AlignLeft | Qt::AlignRight)))
        aligned ^= Qt::AlignLeft | Qt::AlignRight;
    option.setAlignment(aligned);
    option.setTextDirection(result.direction_);
    // With a base of 20 the sizes tried are 20, 19, 18 and so on. The max() makes the last step
    // land exactly on `lowest`, which is what ends the loop when the text still overflows.
    for (double scale = 1.0;; scale = std::max(lowest, scale - 0.05)) {
        QFont f = font;
        f.setPixelSize(std::max(1, int(std::lround(base * scale))));
        auto layout = std::make_unique<QTextLayout>(text, f);
        layout->setTextOption(option);
        layout->setFormats(formats);
        layout->beginLayout();
        double y = 0, natural = 0;
        int lines = 0;
        bool overflow = false;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // Surplus lines count towards neither the height nor the natural width.
            if (lines == limit) {
                overflow = true;
                line.setLineWidth(result.width_);
                line.setPosition(QPointF(0, 1e6));  // laid out but never drawn
                continue;
            }
            line.setLineWidth(result.width_);
            line.setPosition(QPointF(0, y));
            y += line.height();
            natural = std::max(natural, line.naturalTextWidth());
            ++lines;
        }
        layout->endLayout();
        if (!overflow || scale <= lowest) {
            result.layout_ = std::move(layout);
            result.font_ = f;
            result.height_ = y;
            result.natural_ = natural;
            result.lines_ = lines;
            break;
        }
    }
    return result;
}

void StageTextLayout::draw(QPainter& painter, const QPointF& topLeft) const {
    if (!layout_ || lines_ == 0)
        return;
    painter.save();
    // QTextLayout draws each line it holds, so this clip is what hides the surplus lines parked at
    // y = 1e6. Intersecting keeps the caller's own clip in force.
    painter.setClipRect(QRectF(topLeft, QSizeF(width_, height_ + 2)), Qt::IntersectClip);
    layout_->draw(&painter, topLeft);
    painter.restore();
}

QImage StageTextLayout::mask(double ratio) const {
    const double r = std::clamp(std::isfinite(ratio) ? ratio : 1.0, 1.0, 4.0);
    // At least one pixel each way: an empty text has no height to speak of, and QPainter cannot
    // paint on a null image. A width of 100.5 at ratio 2 gives 201 pixels.
    QImage image(std::max(1, int(std::ceil(width_ * r))), std::max(1, int(std::ceil(height_ * r))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(r);
    image.fill(Qt::transparent);
    if (!layout_)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    // Every run in white: the shape only.
    QTextLayout white(text_, font_);
    // The colour formats are left out because their foreground would override the white pen.
    white.setTextOption(layout_->textOption());
    white.beginLayout();
    double y = 0;
    // Stopping at `lines_` means the surplus lines are not created here, so no clip is needed.
    for (int i = 0; i < lines_; ++i) {
        QTextLine line = white.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    white.endLayout();
    white.draw(&p, QPointF(0, 0));
    return image;
}

}  // namespace corvanel
