/*
 * Turns timed lyric lines into song sections. Lines are sorted by start and given a text key; runs
 * of lines with or without a recurring key become chorus or verse, and long pauses between lines
 * become instrumental. Neighbouring spans of one kind are then merged, an intro and outro added
 * and the holes left between spans closed. Each step relies on the order by start made before it,
 * and nothing is kept between calls.
 */
#include "stage/LyricsStructureAnalyzer.h"

#include "transcription/AlphanumericScalars.h"
#include "transcription/TimedSubtitleLine.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

using Span = LyricsStructureAnalyzer::Span;

// Stops counting at `atLeast`, so a long line costs no more than a short one; the result is the
// smaller of the two numbers.
qsizetype graphemeCount(const QString& text, qsizetype atLeast) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1 && count < atLeast)
        ++count;
    return count;
}

}  // namespace

QString LyricsStructureAnalyzer::repetitionKey(const QString& text) { return keepAlphanumericScalars(text.toLower()); }

QList<Span> LyricsStructureAnalyzer::analyze(const QList<TimedSubtitleLine>& input, double duration) {
    QList<const TimedSubtitleLine*> lines;
    for (const TimedSubtitleLine& line : input)
        if (line.start < line.end)  // also drops NaN times
            lines.append(&line);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TimedSubtitleLine* a, const TimedSubtitleLine* b) { return a->start < b->start; });
    // Without usable lines the whole track is one instrumental span, or nothing when its length is
    // unknown.
    if (lines.isEmpty()) {
        if (duration > 0)
            return {Span{0, duration, StageSectionKind::instrumental}};
        return {};
    }
    const double total = std::max(std::isfinite(duration) ? duration : 0.0, lines.last()->end);
    if (!(total > 0) || !std::isfinite(total))
        return {};

    QList<QString> keys;
    QHash<QString, int> counts;
    keys.reserve(lines.size());
    for (const TimedSubtitleLine* line : lines) {
        QString key = repetitionKey(line->text);
        // Keys under four graphemes are blanked and not counted, so a recurring "oh" does not make
        // a line repeated, while "lala" can.
        if (graphemeCount(key, kRepeatedKeyMinimumLength) < kRepeatedKeyMinimumLength)
            key.clear();
        else
            ++counts[key];
        keys.append(key);
    }
    auto repeated = [&](qsizetype i) { return !keys[i].isEmpty() && counts.value(keys[i]) > 1; };

    QList<Span> spans;
    auto closeRuns = [&](qsizetype from, qsizetype to) {  // lines [from, to)
        qsizetype runStart = from;
        // The step to i == to closes the last run; the test of i comes first, so no line past the
        // group is read.
        for (qsizetype i = from + 1; i <= to; ++i) {
            if (i < to && repeated(i) == repeated(runStart))
                continue;
            // One repeated line between others is still verse; a chorus needs two in a row.
            const bool chorus = repeated(runStart) && i - runStart >= 2;
            spans.append(Span{lines[runStart]->start, lines[i - 1]->end,
                              chorus ? StageSectionKind::chorus : StageSectionKind::verse});
            runStart = i;
        }
    };
    qsizetype groupStart = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i]->start - lines[i - 1]->end >= kInstrumentalGap) {
            closeRuns(groupStart, i);
            spans.append(Span{lines[i - 1]->end, lines[i]->start, StageSectionKind::instrumental});
            groupStart = i;
        }
    }
    closeRuns(groupStart, lines.size());
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    QList<Span> merged;
    for (const Span& span : spans) {
        // The larger end is kept because a line may end after the one that follows it.
        if (!merged.isEmpty() && merged.last().kind == span.kind && span.start - merged.last().end < kMergeGap) {
            merged.last().end = std::max(merged.last().end, span.end);
            continue;
        }
        merged.append(span);
    }
    // A first line at 4 s is stretched back to 0, one at 5 s gets an intro of its own.
    if (merged.first().start >= kIntroOutroThreshold)
        merged.prepend(Span{0, merged.first().start, StageSectionKind::intro});
    else if (merged.first().start > 0)
        merged.first().start = 0;
    if (total - merged.last().end >= kIntroOutroThreshold)
        merged.append(Span{merged.last().end, total, StageSectionKind::outro});
    else if (merged.last().end < total)
        merged.last().end = total;
    // Pauses too short to be instrumental go to the span before them; overlapping spans stay as
    // they are.
    for (qsizetype i = 0; i + 1 < merged.size(); ++i)
        if (merged[i].end < merged[i + 1].start)
            merged[i].end = merged[i + 1].start;
    return merged;
}

}  // namespace corvanel
