#pragma once

#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace corvanel {

// One line offered to the lyric share cards.
struct LyricShareLine {
    QString id;
    QString text;
    std::optional<QString> translatedText;  // trimmed; absent when blank
    double start = 0;
    double end = 0;

    // One share line per timed line, in order, none dropped; the id
    // "share-<index>-<source>-<start ms>-<end ms>" keeps equal lines apart.
    static QList<LyricShareLine> makeLines(const QList<TimedSubtitleLine>& lines);
    // Times in whole milliseconds, halves away from zero; "nan" for a time
    // that is not a number.
    static QString makeID(const TimedSubtitleLine& line, qsizetype index);

    static constexpr int kSelectionLimit = 10;
    struct Toggle {
        QSet<QString> selection;
        bool limitReached = false;
    };
    // Adds or removes `id`: never more than ten, never the last one removed.
    static Toggle toggledSelection(const QString& id, const QSet<QString>& selection);

    bool operator==(const LyricShareLine&) const = default;
};

}  // namespace corvanel
