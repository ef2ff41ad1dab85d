#pragma once
// Cleaning, ordering, splitting and choosing lists of transcript segments;
// shared by the transcription jobs and the learning pipeline. Pure.

#include "transcription/TimedSegment.h"

#include <QList>
#include <QString>

namespace corvanel {

class TranscriptSegmentLists {
public:
    // Finite times with start < end and non-blank text, by start (starts
    // within 1 ms ordered by text).
    static QList<TimedSegment> sanitized(const QList<TimedSegment>& segments);
    // One segment of at least 12 s split into timed pieces; otherwise as is.
    static QList<TimedSegment> expandSingleLongSegment(const QList<TimedSegment>& segments);
    // The final list unless a later partial list is clearly better.
    static QList<TimedSegment> preferred(const QList<TimedSegment>& primary, const QList<TimedSegment>& candidates);
    static qsizetype totalTextLength(const QList<TimedSegment>& segments);
    // Count, last start, last end and last text; "empty" for none.
    static QString partialSignature(const QList<TimedSegment>& segments);
};

}  // namespace corvanel
