#pragma once

#include "ui/share/LyricShareCard.h"
#include "ui/share/ShareCardDrawList.h"

#include <QList>

namespace corvanel {

// Lays a card out as a draw list: the ground is painted separately
// (ShareCardPainter); this is everything above it, from the five layouts,
// their shared footer and the retro frame. Pure: the same card gives the
// same list.
class ShareCardLayout {
public:
    static ShareCardDrawList layout(const LyricShareCard& card);

    // Spacing of a lines stack of `n` lines.
    static double linesSpacing(qsizetype n);
    // The lyric size of a card of `n` lines before the style's scale.
    static double baseLyricSize(qsizetype n);
    static const QList<double>& waveformHeights();
    static QColor darkInk();
    static QColor secondaryInk();
};

}  // namespace corvanel
