/*
 * Stateless functions that turn flags and stored values into what the lyric view shows; apart from
 * the local time zone in the clock text, results depend on the arguments alone.
 */
#include "ui/lyrics/LyricViewLogic.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace corvanel {

LyricViewLogic::Panel LyricViewLogic::panel(bool hasLyricsForTrack, bool isSearching, bool hasTrack,
                                            bool isTransparent) {
    if (hasLyricsForTrack)
        return Panel::lyrics;
    if (isSearching)
        return Panel::searching;
    if (!hasTrack || isTransparent)
        return Panel::defaultText;
    return Panel::noLyrics;
}

QString LyricViewLogic::resumeTimeText(const QDateTime& resumesAt, const QString& languageCode) {
    return QLocale(languageCode).toString(resumesAt.toLocalTime().time(), QLocale::ShortFormat);
}

double LyricViewLogic::fontSize(std::optional<double> stored) {
    // NaN must be caught before the clamp, which would return it unchanged. So -1 gives 15, 3
    // gives 8 and 100 gives 72.
    if (!stored || !std::isfinite(*stored) || *stored <= 0)
        return kDefaultFontSize;
    return std::clamp(*stored, kMinimumFontSize, kMaximumFontSize);
}

bool LyricViewLogic::isChosen(double stored, double choice) {
    return std::abs(stored - choice) < 0.1;
}

}  // namespace corvanel
