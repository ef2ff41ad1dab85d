#pragma once

#include "lyrics/Lyrics.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace corvanel {

class Track;

// What the lyrics parts read of a track, taken once per operation so that
// work which outlives the call never touches the track object.
struct LyricsTrackInfo {
    QUuid id;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    double duration = 0;
    std::optional<QString> fileURLString;
    std::optional<QUrl> fileURL;
    bool isPodcastEpisode = false;
    bool isLiveStream = false;
    bool isHLSStream = false;
    QString lyricsID;  // the lyrics identifier, fixed for the operation

    static LyricsTrackInfo of(const Track& track);
    // The cache file and blacklist marker name; nothing without a title.
    std::optional<QString> fileName() const;
    // The lyrics under this track's identifier, their lines in time order.
    Lyrics rebind(const Lyrics& lyrics) const;
};

}  // namespace corvanel
