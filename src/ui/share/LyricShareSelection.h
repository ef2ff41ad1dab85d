#pragma once

#include "ui/lyrics/LyricShareLine.h"

#include <QList>
#include <QSet>
#include <QString>

namespace corvanel {

// The share sheet's rules for which lines are on the card.
namespace LyricShareSelection {
// The line playing at `currentTime` (the latest whose window, 0.15 s early and
// 0.35 s late, holds it), else the one starting nearest (the earlier on a
// tie); empty without lines. A time that is not a number counts as 0.
QSet<QString> initial(const QList<LyricShareLine>& lines, double currentTime);
// The lines whose id is selected, in the payload's order.
QList<LyricShareLine> selectedLines(const QList<LyricShareLine>& lines, const QSet<QString>& selection);
// Scrolling down past 40 collapses the preview header; nothing expands it.
bool shouldCollapse(bool collapsed, double oldOffset, double newOffset);
}  // namespace LyricShareSelection

}  // namespace corvanel
