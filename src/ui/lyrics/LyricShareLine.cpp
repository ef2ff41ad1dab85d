#include "ui/lyrics/LyricShareLine.h"

#include <cmath>

namespace corvanel {

namespace {
// Whole milliseconds; a time no track has (or not a number) reads 0.
QString milliseconds(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) >= 1.0e12)
        return QStringLiteral("0");
    return QString::number(qint64(std::llround(seconds * 1000.0)));
}
}  // namespace

QList<LyricShareLine> LyricShareLine::makeLines(const QList<TimedSubtitleLine>& lines) {
    QList<LyricShareLine> out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TimedSubtitleLine& line = lines[i];
        LyricShareLine share;
        share.id = QStringLiteral("share-") + QString::number(i) + QLatin1Char('-') + rawValue(line.source) +
                   QLatin1Char('-') + milliseconds(line.start) + QLatin1Char('-') + milliseconds(line.end);
        share.text = line.text;
        if (line.translatedText) {
            const QString trimmed = line.translatedText->trimmed();
            if (!trimmed.isEmpty())
                share.translatedText = trimmed;
        }
        share.start = line.start;
        share.end = line.end;
        out << share;
    }
    return out;
}

}  // namespace corvanel
