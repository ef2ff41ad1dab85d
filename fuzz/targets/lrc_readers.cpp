// The three LRC readers: the lyrics document's, the sidecar file's and the
// pasted text's. Lines are ordered, finite and never end before they start.
#include "FuzzSupport.h"
#include "lyrics/LyricsSubtitleLines.h"
#include "lyrics/LyricsTextParser.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/SidecarSubtitleParser.h"

#include <cmath>

namespace {

// Runs one text through several LRC readers and holds their timed lines to a shared rule: finite
// times, a start at zero or later, and an end no earlier than the start, so a line of zero length
// passes. The parsed lyrics are checked for order first, then converted to subtitle lines and put
// through the same rule.
void check(const QList<corvanel::TimedSubtitleLine>& lines, const char* reader) {
    for (const auto& line : lines)
        corvanel::fuzz::require(std::isfinite(line.start) && std::isfinite(line.end) && line.start <= line.end &&
                                    line.start >= 0,
                                reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QString text = fuzz::utf8(data, size);
    const Lyrics lyrics = LyricsTextParser::parseLyricsText(text, QStringLiteral("Fuzz"), QStringLiteral("id"));
    for (qsizetype i = 0; i < lyrics.lines.size(); ++i) {
        fuzz::require(std::isfinite(lyrics.lines[i].timestamp) && lyrics.lines[i].timestamp >= 0, "lyrics time");
        // Equal neighbours are allowed: 12.5, 12.5, 13 passes, while 13 followed by 12.5 stops the
        // run.
        fuzz::require(i == 0 || lyrics.lines[i - 1].timestamp <= lyrics.lines[i].timestamp, "lyrics order");
    }
    check(SidecarSubtitleParser::parseSubtitleFileText(text, QStringLiteral("lrc")), "sidecar lrc");
    check(SidecarSubtitleParser::parseLRCLines(text), "pasted lrc");
    check(EmbeddedSubtitleParser::parseLines({text}, 180.0), "embedded");
    check(timedSubtitleLinesFromLyrics(lyrics, std::nullopt), "lyrics lines");
    return 0;
}
