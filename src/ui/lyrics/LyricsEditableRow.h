#pragma once

#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// One editable timed line of the lyrics editor. The translation rides along
// unseen so that saving keeps it.
struct LyricsEditableRow {
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> translatedText;

    static LyricsEditableRow fromLine(const TimedSubtitleLine& line);
};

// The editor's row operations, free of widgets. Rows stay in the user's order.
class LyricsEditorRows {
public:
    static constexpr double kNewLineLength = 2.0;

    // A row after `id` from its end to the next row's start (or + 2 s).
    static void insertRow(QList<LyricsEditableRow>& rows, const QUuid& id);
    static void deleteRow(QList<LyricsEditableRow>& rows, const QUuid& id);
    // A 2 s row after the last row's end (or at 0).
    static void addLine(QList<LyricsEditableRow>& rows);
    // Some row has text other than white space.
    static bool hasContent(const QList<LyricsEditableRow>& rows);
    // The paste dialog's first text: "[mm:ss.xx]text" per row, so that
    // applying it unchanged keeps the times.
    static QString pasteText(const QList<LyricsEditableRow>& rows);
    // Rows of the parsed paste; none when nothing parses. A line that keeps
    // the time (to the hundredth) and text of one of `previous` keeps its
    // translation, which the paste text does not show.
    static QList<LyricsEditableRow> rowsFromPaste(const QString& text, std::optional<double> duration,
                                                  const QList<LyricsEditableRow>& previous = {});
    // The lines Save stores: the rows with text, trimmed, end at least start.
    static QList<TimedSubtitleLine> savedLines(const QList<LyricsEditableRow>& rows);
};

// "m:ss" of the whole seconds (halves away from zero); empty for negative,
// infinite, NaN or absurdly large times.
QString lyricsEditorTimeText(double seconds);

}  // namespace corvanel
