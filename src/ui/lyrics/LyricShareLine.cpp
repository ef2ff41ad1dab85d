/*
 * Builds share lines from timed lines and toggles their ids in a capped selection. The ids depend
 * on index, source and times, so the same lines in the same order give the same ids again and a
 * selection still matches them.
 */
#include "ui/lyrics/LyricShareLine.h"

#include <cmath>
#include <limits>

namespace corvanel {

namespace {
// Whole milliseconds, held to the 64-bit range; "nan" for no number.
QString milliseconds(double seconds) {
    if (std::isnan(seconds))
        return QStringLiteral("nan");
    const double ms = std::round(seconds * 1000.0);
    // Converting a double outside the 64-bit range is undefined, so values near the edge,
    // infinities included, are pinned before the cast.
    if (ms >= 9.2e18)
        return QString::number(std::numeric_limits<qint64>::max());
    if (ms <= -9.2e18)
        return QString::number(std::numeric_limits<qint64>::min());
    return QString::number(qint64(ms));
}
}  // namespace

QString LyricShareLine::makeID(const TimedSubtitleLine& line, qsizetype index) {
    return QStringLiteral("share-") + QString::number(index) + QLatin1Char('-') + rawValue(line.source) +
           QLatin1Char('-') + milliseconds(line.start) + QLatin1Char('-') + milliseconds(line.end);
}

LyricShareLine::Toggle LyricShareLine::toggledSelection(const QString& id, const QSet<QString>& selection) {
    if (!selection.contains(id)) {
        QSet<QString> added = selection;
        added.insert(id);
        // An eleventh id hands back the old selection with the flag raised; nothing is swapped out
        // to make room.
        if (added.size() > kSelectionLimit)
            return {selection, true};
        return {added, false};
    }
    // Removing the sole id is ignored without raising the flag, which is kept for the upper limit.
    if (selection.size() < 2)
        return {selection, false};
    QSet<QString> removed = selection;
    removed.remove(id);
    return {removed, false};
}

QList<LyricShareLine> LyricShareLine::makeLines(const QList<TimedSubtitleLine>& lines) {
    QList<LyricShareLine> out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TimedSubtitleLine& line = lines[i];
        LyricShareLine share;
        share.id = makeID(line, i);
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
