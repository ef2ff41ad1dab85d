#pragma once

#include "transcription/TimedSegment.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// One timed line of text shown against playback time, whatever its origin.
struct TimedSubtitleLine {
    enum class Source { embedded, embeddedTrack, embeddedPlain, sidecar, lyrics, transcript };

    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> translatedText;
    Source source = Source::transcript;

    // "<source>-<start ms>-<end ms>-<text>": the identity of a line in lists.
    // The translation takes no part.
    QString id() const;

    // Times compare as numbers (NaN equals nothing), texts by canonical
    // equivalence.
    friend bool operator==(const TimedSubtitleLine& a, const TimedSubtitleLine& b);

    // One segment per line; the language code goes to the lines that carry a
    // translation (even an empty one).
    static QList<TimedSegment> timedSegments(const QList<TimedSubtitleLine>& lines,
                                             const std::optional<QString>& translationLanguageCode);
};

QString rawValue(TimedSubtitleLine::Source source);
std::optional<TimedSubtitleLine::Source> timedSubtitleLineSourceFromRawValue(const QString& raw);

}  // namespace corvanel
