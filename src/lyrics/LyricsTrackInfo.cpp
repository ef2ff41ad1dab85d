/*
 * Copies the fields of a track into a plain value, which then supplies the lyrics file name and
 * puts lyrics under the track's identifier.
 */
#include "lyrics/LyricsTrackInfo.h"

#include "lyrics/LyricsIdentifier.h"
#include "model/TextSanitizers.h"
#include "model/Track.h"

#include <algorithm>

namespace corvanel {
namespace {

// A null string becomes nullopt, while an empty but non-null one stays present, so an empty title
// still gets past the check in fileName().
std::optional<QString> presentText(const QString& text) {
    if (text.isNull())
        return std::nullopt;
    return text;
}

}  // namespace

LyricsTrackInfo LyricsTrackInfo::of(const Track& track) {
    LyricsTrackInfo info;
    info.id = track.id();
    info.title = presentText(track.title());
    info.artist = presentText(track.artist());
    info.album = presentText(track.album());
    info.duration = track.duration();
    info.fileURLString = presentText(track.fileURLString());
    info.fileURL = track.fileURL();
    info.isPodcastEpisode = track.isPodcastEpisode();
    info.isLiveStream = track.isLiveStream();
    info.isHLSStream = track.isHLSStream();
    info.lyricsID = lyricsIdentifier(track);
    return info;
}

std::optional<QString> LyricsTrackInfo::fileName() const {
    if (!title)
        return std::nullopt;
    // Only the title is required; a missing artist goes in as a null string.
    return lyricsFileName(artist.value_or(QString()), *title);
}

Lyrics LyricsTrackInfo::rebind(const Lyrics& lyrics) const {
    if (lyrics.id == lyricsID)
        return lyrics;
    Lyrics bound = lyrics;
    bound.id = lyricsID;
    // The stable sort keeps lines that share a timestamp in their given order.
    std::stable_sort(bound.lines.begin(), bound.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    return bound;
}

}  // namespace corvanel
