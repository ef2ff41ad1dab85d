#pragma once
// Reads LRC text, as the lyrics cache and the user's .lrc files hold it, back
// into a lyrics document.

#include "lyrics/Lyrics.h"
#include "lyrics/ParsedLyricEntry.h"

#include <QList>
#include <QString>

namespace corvanel {

class Track;

class LyricsTextParser {
public:
    // Header tags ti, ar, al, au, by, origin and lang fill their fields (a
    // blank value is none); every line with "[m:ss]" tags (minutes of any
    // length, optionally "." or ":" and one to three fraction digits) gives
    // one line per tag; a "[tr]" line becomes the translation of the line it
    // follows in the same hundredth of a second; "[offset:ms]" moves every
    // line earlier. Line and translation texts are cleaned. Never fails:
    // unusable text gives a document without lines. `id` is the track's
    // lyrics identifier and `downloadedAt` the current time.
    static Lyrics parseLyricsText(const QString& text, const QString& source, const Track& track);
    static Lyrics parseLyricsText(const QString& text, const QString& source, const QString& lyricsID);

    // One line (already split and trimmed) into its entries.
    static QList<ParsedLyricEntry> parseTimedLine(const QString& line);
    // Entries in file order into lines sorted by time, translations attached.
    static QList<LyricLine> buildLyricLines(const QList<ParsedLyricEntry>& entries);
};

}  // namespace corvanel
