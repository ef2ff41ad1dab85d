/*
 * Holds the list operations behind the lyrics editor: converting timed lines to rows and back,
 * adding and removing rows, and the round trip through pasteable text. Rows are found by id rather
 * than by position. The functions change the caller's list or return a new one and keep no state
 * of their own.
 */
#include "ui/lyrics/LyricsEditableRow.h"

#include "transcription/LrcTime.h"
#include "transcription/SidecarSubtitleParser.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace corvanel {

// The row gets a fresh id from its default initialiser, so converting the same line twice gives
// two distinct rows.
LyricsEditableRow LyricsEditableRow::fromLine(const TimedSubtitleLine& line) {
    LyricsEditableRow row;
    row.start = line.start;
    row.end = line.end;
    row.text = line.text;
    row.translatedText = line.translatedText;
    return row;
}

// With a row ending at 10, a next row starting at 14 gives a new row 10 to 14. A next row starting
// at 8 gives an empty span 10 to 10, and with no next row it is 10 to 12. An unknown id changes
// nothing.
void LyricsEditorRows::insertRow(QList<LyricsEditableRow>& rows, const QUuid& id) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const LyricsEditableRow& r) { return r.id == id; });
    if (it == rows.end())
        return;
    const qsizetype index = it - rows.begin();
    const double base = it->end;
    LyricsEditableRow row;
    row.start = base;
    row.end = index + 1 < rows.size() ? std::max(base, rows[index + 1].start) : base + kNewLineLength;
    rows.insert(index + 1, row);
}

void LyricsEditorRows::deleteRow(QList<LyricsEditableRow>& rows, const QUuid& id) {
    rows.removeIf([&](const LyricsEditableRow& r) { return r.id == id; });
}

void LyricsEditorRows::addLine(QList<LyricsEditableRow>& rows) {
    LyricsEditableRow row;
    row.start = rows.isEmpty() ? 0.0 : rows.last().end;
    row.end = row.start + kNewLineLength;
    rows.append(row);
}

bool LyricsEditorRows::hasContent(const QList<LyricsEditableRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const LyricsEditableRow& r) { return !r.text.trimmed().isEmpty(); });
}

QString LyricsEditorRows::pasteText(const QList<LyricsEditableRow>& rows) {
    QStringList out;
    out.reserve(rows.size());
    for (const LyricsEditableRow& row : rows) {
        // A line break inside a row would start an untimed line.
        QString text = row.text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        out << lrc::timeTag(row.start) + text;
    }
    return out.join(QLatin1Char('\n'));
}

QList<LyricsEditableRow> LyricsEditorRows::rowsFromPaste(const QString& text, std::optional<double> duration,
                                                         const QList<LyricsEditableRow>& previous) {
    // Both sides go through the same time tag and trimming, so an untouched line matches although
    // its time was cut to the tag's precision. If old rows share a key, the last translation wins.
    const auto key = [](double start, const QString& text) { return lrc::timeTag(start) + text.trimmed(); };
    QHash<QString, QString> translations;
    for (const LyricsEditableRow& old : previous)
        if (old.translatedText)
            translations.insert(key(old.start, old.text), *old.translatedText);
    QList<LyricsEditableRow> rows;
    for (const TimedSubtitleLine& line : SidecarSubtitleParser::parseSubtitleText(text, duration)) {
        LyricsEditableRow row = LyricsEditableRow::fromLine(line);
        // Translations come from the previous rows alone, not from the parser.
        row.translatedText.reset();
        if (const auto it = translations.constFind(key(row.start, row.text)); it != translations.constEnd())
            row.translatedText = *it;
        rows << row;
    }
    return rows;
}

QList<TimedSubtitleLine> LyricsEditorRows::savedLines(const QList<LyricsEditableRow>& rows) {
    QList<TimedSubtitleLine> lines;
    for (const LyricsEditableRow& row : rows) {
        const QString text = row.text.trimmed();
        if (text.isEmpty())
            continue;
        TimedSubtitleLine line;
        line.start = row.start;
        // A row running from 12 to 9 is stored as 12 to 12.
        line.end = std::max(row.start, row.end);
        line.text = text;
        line.translatedText = row.translatedText;
        line.source = TimedSubtitleLine::Source::transcript;
        lines << line;
    }
    return lines;
}

QString lyricsEditorTimeText(double seconds) {
    // Past a billion seconds no track plays; the integer conversion would overflow.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= lrc::kTimeLimit)
        return QString();
    // Rounding comes before the split into minutes and seconds, so 59.6 gives 1:00 and not 0:60.
    const qint64 whole = qint64(std::round(seconds));
    return QString::number(whole / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvanel
