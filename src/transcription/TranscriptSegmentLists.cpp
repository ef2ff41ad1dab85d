/*
 * Puts transcript segments into a usable, start-ordered form, splits a lone long one, and chooses
 * between a primary list and a rival one. The choice builds on the other steps: both lists are
 * filtered and sorted, and the primary is split where possible, before spans and amounts of text
 * are compared. Those prepared copies serve the judging, so a caller can get its own input list
 * back untouched.
 */
#include "transcription/TranscriptSegmentLists.h"

#include "transcription/AlphanumericScalars.h"
#include "transcription/TimedTextSplitting.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

QString shortestNumber(double v) {
    QString s = QString::number(v, 'g', 17);
    // The shortest form that reads back the same, with a fractional part.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(v, 'g', precision);
        if (candidate.toDouble() == v) {
            s = candidate;
            break;
        }
    }
    // A whole number such as 12 reads back from "12" and becomes "12.0"; exponent forms, nan and
    // inf already contain e, n or i and stay as they are.
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
        s += QStringLiteral(".0");
    return s;
}

}  // namespace

QList<TimedSegment> TranscriptSegmentLists::sanitized(const QList<TimedSegment>& segments) {
    QList<TimedSegment> kept;
    for (const TimedSegment& s : segments)
        if (std::isfinite(s.start) && std::isfinite(s.end) && s.start < s.end && !s.text.trimmed().isEmpty())
            kept << s;
    std::stable_sort(kept.begin(), kept.end(), [](const TimedSegment& a, const TimedSegment& b) {
        if (std::abs(a.start - b.start) <= 0.001)
            return a.text < b.text;
        return a.start < b.start;
    });
    return kept;
}

QList<TimedSegment> TranscriptSegmentLists::expandSingleLongSegment(const QList<TimedSegment>& segments) {
    const QList<TimedSegment> clean = sanitized(segments);
    if (clean.size() != 1)
        return segments;
    const TimedSegment& only = clean.first();
    const double length = only.end - only.start;
    if (length < 12.0)
        return segments;
    const QList<TimedSegment> pieces = timedtext::splitTextIntoTimedPieces(only.text, length, std::nullopt);
    if (pieces.size() < 2)
        return segments;
    QList<TimedSegment> out;
    // Piece times count from 0, so a piece at 3 to 7 in a segment starting at 100 becomes 103 to
    // 107.
    for (const TimedSegment& p : pieces)
        out << TimedSegment{only.start + p.start, only.start + p.end, p.text, std::nullopt, std::nullopt};
    return out;
}

qsizetype TranscriptSegmentLists::totalTextLength(const QList<TimedSegment>& segments) {
    qsizetype n = 0;
    for (const TimedSegment& s : segments)
        n = alphanumericScalarCount(n, s.text);
    return n;
}

QList<TimedSegment> TranscriptSegmentLists::preferred(const QList<TimedSegment>& primary,
                                                      const QList<TimedSegment>& candidates) {
    const QList<TimedSegment> p = sanitized(expandSingleLongSegment(primary));
    const QList<TimedSegment> c = sanitized(candidates);
    if (p.isEmpty())
        return c.isEmpty() ? primary : c;
    // A primary that was split into several pieces skips this comparison and wins.
    if (p.size() == 1 && c.size() >= 2) {
        const double primarySpan = std::max(0.0, p.first().end - p.first().start);
        const double candidateSpan = std::max(0.0, c.last().end - c.first().start);
        // A 10 s primary asks for candidates spanning at least 8 s, while for a 5 s one the 6 s
        // floor applies.
        if (candidateSpan >= std::max(6.0, 0.8 * primarySpan) &&
            totalTextLength(c) >= std::max<qsizetype>(totalTextLength(p), 24))
            return c;
    }
    // Goes back as passed in, neither filtered nor split, so a caller that wants the pieces has to
    // expand it itself.
    return primary;
}

QString TranscriptSegmentLists::partialSignature(const QList<TimedSegment>& segments) {
    if (segments.isEmpty())
        return QStringLiteral("empty");
    const TimedSegment& last = segments.last();
    return QString::number(segments.size()) + u'|' + shortestNumber(last.start) + u'|' + shortestNumber(last.end) +
           u'|' + last.text;
}

}  // namespace corvanel
