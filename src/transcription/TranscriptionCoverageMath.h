#pragma once
// Arithmetic on covered time ranges and on lists of timed lines: what is
// transcribed, what to transcribe next, and whether one text should replace
// another. Pure; any thread.

#include "transcription/TranscribedRange.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <optional>
#include <utility>

namespace corvanel {

class TranscriptionCoverageMath {
public:
    static constexpr double kStoredMergeTolerance = 3;
    static constexpr double kGapLookBack = 15;
    static constexpr double kSnapDistance = 30;
    static constexpr double kMinimumWindow = 5;
    static constexpr double kWindowLength = 600;
    static constexpr double kLookahead = 60;

    using Window = std::pair<double, double>;

    static QList<TranscribedRange> mergedRanges(QList<TranscribedRange> ranges, double tolerance);
    static double coveredDuration(const QList<TranscribedRange>& ranges, double duration);
    static std::optional<Window> uncoveredGap(const QList<TranscribedRange>& ranges, double position,
                                              double duration);
    static std::optional<Window> nextTranscriptionWindow(const QList<TranscribedRange>& ranges, double position,
                                                         double duration, double maxLength = kWindowLength,
                                                         double lookahead = kLookahead);
    static double coverageFraction(const QList<TimedSubtitleLine>& lines, double duration);
    // Dice coefficient of the adjacent letter pairs of the folded texts.
    static double textSimilarity(const QList<TimedSubtitleLine>& a, const QList<TimedSubtitleLine>& b);
    static bool candidateCoversEnough(const QList<TimedSubtitleLine>& current,
                                      const QList<TimedSubtitleLine>& candidate, double duration);
    // Case, diacritics and width folded (ICU).
    static QString foldedText(const QString& text);
    // The same, letters and digits only.
    static QString foldedAlphanumerics(const QString& text);
};

}  // namespace corvanel
