#pragma once

#include "transcription/TimedSubtitleLine.h"

#include <QList>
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

    bool operator==(const LyricShareLine&) const = default;
};

}  // namespace corvanel
