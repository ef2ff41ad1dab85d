#include "stage/StageTrackSnapshot.h"

#include "model/Track.h"

namespace corvanel {

StageTrackSnapshot::StageTrackSnapshot(const Track& track) : trackID(track.id()), artist(track.artist()) {
    title = track.title().trimmed().isEmpty() ? QStringLiteral("Unknown Title") : track.title();
    if (!track.album().isNull())
        album = track.album();
    const QByteArray artwork = track.artworkData();
    if (!artwork.isEmpty())
        artworkData = artwork;
}

}  // namespace corvanel
