#pragma once

#include <QStringList>

class QFont;

namespace corvanel {

// A message broken at word boundaries (anywhere inside a word too long for a
// line) into at most `maxLines` lines of `width`; the last line takes the
// rest, cut at its tail. `widest` is the widest line's drawn width.
struct WrappedLines {
    QStringList lines;
    double widest = 0;
};

WrappedLines wrapLines(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace corvanel
