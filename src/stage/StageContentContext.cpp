/*
 * Finds the subtitle line that is active at a given time and derives the current line, its visible
 * form and the next line from it. All of them go through activeLineIndex, so they agree on what is
 * active. The lines must be in order of start time, because the search stops at the first match.
 */
#include "stage/StageContentContext.h"

namespace corvanel {

StageTimelineSnapshot::StageTimelineSnapshot(QList<TimedSubtitleLine> l, const std::optional<QString>& kind)
    : lines(std::move(l)) {
    if (kind) {
        // A kind of nothing but whitespace counts as not given.
        const QString trimmed = kind->trimmed();
        if (!trimmed.isEmpty())
            sourceKind = trimmed;
    }
}

// With lines at 0 to 5 and 5.1 to 8, the second is active from 4.95, although the first hasn't
// ended.
std::optional<qsizetype> StageContentContext::activeLineIndex(const QList<TimedSubtitleLine>& lines, double t) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const TimedSubtitleLine& line = lines[i];
        if (!(line.start <= t + kLeadIn))
            continue;
        if (t <= line.end + kHangOn)
            return i;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TimedSubtitleLine> StageContentContext::currentLine() const {
    const auto index = activeLineIndex(timeline.lines, playbackTime);
    if (!index)
        return std::nullopt;
    return timeline.lines[*index];
}

std::optional<StageVisibleSubtitle> StageContentContext::visibleSubtitle() const {
    const auto index = activeLineIndex(timeline.lines, playbackTime);
    if (!index)
        return std::nullopt;
    return StageVisibleSubtitle::make(timeline.lines[*index], displayMode);
}

std::optional<TimedSubtitleLine> StageContentContext::nextLine(const QList<TimedSubtitleLine>& lines, double t) {
    if (const auto index = activeLineIndex(lines, t)) {
        if (*index + 1 < lines.size())
            return lines[*index + 1];
        return std::nullopt;
    }
    for (const TimedSubtitleLine& line : lines)
        if (line.start > t)
            return line;
    return std::nullopt;
}

}  // namespace corvanel
