/*
 * Lays the text out one line at a time and stores each line's own slice, until the last allowed
 * line, which gets all the remaining text elided to the width.
 */
#include "ui/kit/WrappedLines.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

namespace corvanel {

WrappedLines wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetricsF metrics(font);
    WrappedLines result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3, two lines are already stored when the third is created. It starts at
        // its own first character but runs to the end of the text.
        if (result.lines.size() == maxLines - 1) {
            const QString shown = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            result.lines << shown;
            result.widest = std::max(result.widest, metrics.horizontalAdvance(shown));
            break;
        }
        result.lines << text.mid(line.textStart(), line.textLength()).trimmed();
        result.widest = std::max(result.widest, double(line.naturalTextWidth()));
    }
    layout.endLayout();
    return result;
}

}  // namespace corvanel
