/*
 * Turns a lyrics document into subtitle lines that start at the lyric timestamps, leaving the end
 * times to the subtitle parser's filling step.
 */
#include "lyrics/LyricsSubtitleLines.h"

#include "lyrics/Lyrics.h"
#include "transcription/EmbeddedSubtitleParser.h"

namespace corvanel {

QList<TimedSubtitleLine> timedSubtitleLinesFromLyrics(const Lyrics& lyrics, std::optional<double> duration) {
    QList<TimedSubtitleLine> lines;
    lines.reserve(lyrics.lines.size());
    for (const LyricLine& l : lyrics.lines) {
        std::optional<QString> translation;
        if (l.translatedText)
            translation = l.translatedText->trimmed();
        // The line's own timestamp stands in as its end until fillEndTimes replaces it below.
        lines << TimedSubtitleLine{l.timestamp, l.timestamp, l.text.trimmed(), translation,
                                   TimedSubtitleLine::Source::lyrics};
    }
    return EmbeddedSubtitleParser::fillEndTimes(std::move(lines), duration);
}

}  // namespace corvanel
