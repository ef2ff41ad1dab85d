#pragma once

#include "stage/StageSectionKind.h"

#include <QList>

namespace corvanel {

struct TimedSubtitleLine;

// Song sections from timed lyric lines, without a model: lines whose words
// recur form the chorus, the others verses; long pauses are instrumental,
// the time around the singing intro and outro.
struct LyricsStructureAnalyzer {
    struct Span {
        double start = 0;
        double end = 0;
        StageSectionKind kind = StageSectionKind::verse;
        bool operator==(const Span&) const = default;
    };

    static constexpr int kRepeatedKeyMinimumLength = 4;
    static constexpr double kInstrumentalGap = 10;
    static constexpr double kMergeGap = 10;
    static constexpr double kIntroOutroThreshold = 5;

    // Spans ordered by start; lines in any order; duration ≤ 0 when unknown.
    static QList<Span> analyze(const QList<TimedSubtitleLine>& lines, double duration);
    // The text lower-cased and reduced to letters, marks and digits.
    static QString repetitionKey(const QString& text);
};

}  // namespace corvanel
