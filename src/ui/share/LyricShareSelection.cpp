/*
 * Decides which line starts out ticked, puts ticked lines in order and tells when scrolling should
 * collapse the header. The functions keep no state, so the same input gives the same answer.
 */
#include "ui/share/LyricShareSelection.h"

#include <cmath>
#include <limits>

namespace corvanel::LyricShareSelection {

QSet<QString> initial(const QList<LyricShareLine>& lines, double currentTime) {
    if (lines.isEmpty())
        return {};
    const double t = std::isfinite(currentTime) ? currentTime : 0.0;
    // Runs backwards so that the later of two overlapping windows wins: at 10.0, a line ending at
    // 10.0 loses to one starting at 10.1.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const LyricShareLine& line = lines[i];
        if (line.start <= t + 0.15 && t <= line.end + 0.35)
            return {line.id};
    }
    qsizetype nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double distance = std::abs(lines[i].start - t);
        if (distance < best) {  // NaN starts never win
            best = distance;
            nearest = i;
        }
    }
    return {lines[nearest].id};
}

QList<LyricShareLine> selectedLines(const QList<LyricShareLine>& lines, const QSet<QString>& selection) {
    QList<LyricShareLine> out;
    for (const LyricShareLine& line : lines)
        if (selection.contains(line.id))
            out << line;
    return out;
}

bool shouldCollapse(bool collapsed, double oldOffset, double newOffset) {
    // The extra 1 ignores tiny moves: 50 to 51 does not collapse, 50 to 52 does.
    return !collapsed && newOffset > 40 && oldOffset + 1 < newOffset;
}

}  // namespace corvanel::LyricShareSelection
