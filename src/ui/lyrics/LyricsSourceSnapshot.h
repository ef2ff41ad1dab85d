#pragma once

#include "lyrics/Lyrics.h"
#include "transcription/TimedSubtitleLine.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

class Track;

// Where a track's timed text comes from right now, with its lines and the
// origin of the lyrics cached for the track (when a cache file was read).
struct LyricsSourceSnapshot {
    enum class Kind { userLyrics, online, embedded, transcript, none };

    Kind kind = Kind::none;
    QList<TimedSubtitleLine> lines;
    std::optional<Lyrics::Origin> cachedOrigin;

    LyricsSourceSnapshot() = default;
    LyricsSourceSnapshot(Kind k, QList<TimedSubtitleLine> l, std::optional<Lyrics::Origin> origin)
        : kind(k), lines(std::move(l)), cachedOrigin(origin) {}
    // Cached lyrics: `online` for online lyrics, else the user's own; the
    // lines timed with the track's duration when it is above 0.
    LyricsSourceSnapshot(const Lyrics& cachedLyrics, double trackDuration);

    static const LyricsSourceSnapshot& empty();

    // The label's text key and the image's symbol name.
    QString sourceLabel() const;
    QString sourceSymbolName() const;

    friend bool operator==(const LyricsSourceSnapshot& a, const LyricsSourceSnapshot& b) {
        return a.kind == b.kind && a.lines == b.lines && a.cachedOrigin == b.cachedOrigin;
    }
};

}  // namespace corvanel
