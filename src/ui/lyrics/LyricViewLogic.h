#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanel {

// The lyric window's decisions that need no widget.
namespace LyricViewLogic {

enum class Panel { lyrics, searching, defaultText, noLyrics };

// Lyrics win; then an online search; then the default text without a track
// or in transparent mode; else the no-lyrics panel with its import button.
Panel panel(bool hasLyricsForTrack, bool isSearching, bool hasTrack, bool isTransparent);

// The time a held-back search goes on, as a short local clock time in the
// interface language ("14:05", "2:05 PM", "٢:٠٥ م").
QString resumeTimeText(const QDateTime& resumesAt, const QString& languageCode);

// Text sizes of the state panels: the searching and default texts, the
// no-lyrics text, drop hint and "or", and the import button's label.
constexpr double kStateTextSize = 12.25;
constexpr double kSmallTextSize = 10.25;
constexpr double kImportButtonTextSize = 12.0;

constexpr double kDefaultFontSize = 15.0;
constexpr double kMinimumFontSize = 8.0;
constexpr double kMaximumFontSize = 72.0;
// The stored "lyricFontSize": absent, non-finite or not positive gives 15;
// otherwise kept within 8-72.
double fontSize(std::optional<double> stored);

struct FontSizeChoice {
    const char* key;
    double value;
};
inline constexpr FontSizeChoice kFontSizeChoices[] = {{"lyric.fontSize.small", 12.5},
                                                      {"lyric.fontSize.medium", 15.0},
                                                      {"lyric.fontSize.large", 18.0},
                                                      {"lyric.fontSize.extraLarge", 20.0}};
// The choice is checked when the size lies strictly within 0.1 of it.
bool isChosen(double stored, double choice);

}  // namespace LyricViewLogic

}  // namespace corvanel
