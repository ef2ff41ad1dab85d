/*
 * Turns cached lyrics into a value holding their kind, timed lines and origin, and maps such a
 * value to a text key and a symbol name for display. The two lookups return keys, not translated
 * text, so the caller has to resolve them.
 */
#include "ui/lyrics/LyricsSourceSnapshot.h"

#include "lyrics/LyricsSubtitleLines.h"

#include <cmath>

namespace corvanel {

// This path yields only online or userLyrics; the other kinds come from the three-argument
// constructor. A duration of 0, a negative one, NaN or infinity is passed on as no duration, while
// 215.0 goes through unchanged.
LyricsSourceSnapshot::LyricsSourceSnapshot(const Lyrics& cachedLyrics, double trackDuration)
    : kind(cachedLyrics.origin == Lyrics::Origin::online ? Kind::online : Kind::userLyrics),
      lines(timedSubtitleLinesFromLyrics(cachedLyrics, std::isfinite(trackDuration) && trackDuration > 0
                                                           ? std::optional<double>(trackDuration)
                                                           : std::nullopt)),
      cachedOrigin(cachedLyrics.origin) {}

// Built on first use and shared afterwards, so the reference stays valid while the program runs.
// Its kind is none and it has no lines.
const LyricsSourceSnapshot& LyricsSourceSnapshot::empty() {
    static const LyricsSourceSnapshot value;
    return value;
}

QString LyricsSourceSnapshot::sourceLabel() const {
    switch (kind) {
        case Kind::userLyrics:
            if (cachedOrigin == Lyrics::Origin::correctedTranscript)
                return QStringLiteral("ios.lyricsManagement.sourceUserTranscript");
            if (cachedOrigin == Lyrics::Origin::edited)
                return QStringLiteral("ios.lyricsManagement.sourceUserEdited");
            // Also the answer when no origin is known, since an empty optional equals neither
            // value above.
            return QStringLiteral("ios.lyricsManagement.sourceUserImport");
        case Kind::online:
            return QStringLiteral("ios.lyricsManagement.sourceOnline");
        case Kind::embedded:
            return QStringLiteral("ios.lyricsManagement.sourceEmbedded");
        case Kind::transcript:
            return QStringLiteral("ios.lyricsManagement.sourceTranscript");
        case Kind::none:
            // Leaves the switch for the shared return below. Without a default label, the compiler
            // can warn about a kind added later.
            break;
    }
    return QStringLiteral("ios.lyricsManagement.sourceNone");
}

QString LyricsSourceSnapshot::sourceSymbolName() const {
    switch (kind) {
        case Kind::userLyrics:
            return QStringLiteral("text.quote");
        case Kind::online:
            return QStringLiteral("globe");
        case Kind::embedded:
            return QStringLiteral("captions.bubble");
        case Kind::transcript:
            return QStringLiteral("waveform");
        case Kind::none:
            break;
    }
    return QStringLiteral("text.badge.xmark");
}

}  // namespace corvanel
