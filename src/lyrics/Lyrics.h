#pragma once

#include "lyrics/LyricLine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// The timed lyric text of one track.
struct Lyrics {
    // How the document came to be; the raw value is what LRC text stores.
    enum class Origin { online, manualImport, edited, correctedTranscript };

    QString id;
    QList<LyricLine> lines;  // ascending timestamps wherever the system builds one
    std::optional<QString> lyricist;
    std::optional<QString> composer;
    std::optional<QString> source;  // free text: "Local Cache", "Manual Import", ...
    std::optional<QDateTime> downloadedAt;
    Origin origin = Origin::online;
    std::optional<QString> language;
    std::optional<QString> matchedTitle;
    std::optional<QString> matchedArtist;
    std::optional<QString> matchedAlbum;

    // A copy with the lines stably sorted by time, the given origin, and the
    // given language (or the old one when none is given).
    Lyrics withOrigin(Origin newOrigin, const std::optional<QString>& newLanguage = std::nullopt) const;

    // The document as LRC text: header tags, then one "[mm:ss.xx]" line per
    // lyric line and a "[tr]" line after each translated one.
    QString lrcText() const;

    friend bool operator==(const Lyrics& a, const Lyrics& b);
};

QString rawValue(Lyrics::Origin origin);
// Exact and case-sensitive; nothing for any other text.
std::optional<Lyrics::Origin> lyricsOriginFromRawValue(const QString& raw);

}  // namespace corvanel
