/*
 * Copies one track's fields into plain values in a single constructor pass, so later changes to
 * the track don't reach the copy. The file URL is read once and used twice, as the title's
 * fallback and as the test for a local file. A null track leaves every member at its header
 * default.
 */
#include "stage/StageTrackSnapshot.h"

#include "model/Track.h"
#include "platform/text/UuidText.h"

#include <QFileInfo>
#include <cmath>

namespace corvanel {

StageTrackSnapshot::StageTrackSnapshot(const Track* track) {
    if (!track)
        return;
    if (!track->id().isNull())
        id = track->id();
    // An unsaved track has no identifier yet: its address stands in, as a
    // temporary object identifier would.
    objectURI = QStringLiteral("x-corvanel-object:Track/") +
                (track->id().isNull() ? QStringLiteral("t") + QString::number(quintptr(track), 16)
                                      : uuidText(track->id()));
    const std::optional<QUrl> url = track->fileURL();
    title = track->title().trimmed();
    if (title.isEmpty() && url) {
        const QString name = QFileInfo(url->path()).fileName();
        // Only a dot after the first character ends the name: "song.live.mp3" gives "song.live",
        // while ".hidden" stays whole.
        const qsizetype dot = name.lastIndexOf(u'.');
        title = (dot > 0 ? name.left(dot) : name).trimmed();
    }
    if (title.isEmpty())
        title = QStringLiteral("Unknown Title");
    artist = track->artist().trimmed();
    const QString trimmedAlbum = track->album().trimmed();
    if (!trimmedAlbum.isEmpty())
        album = trimmedAlbum;
    const QByteArray artwork = track->artworkData();
    if (!artwork.isNull())
        artworkData = artwork;
    const double d = track->duration();
    duration = std::isfinite(d) && d >= 0 ? d : 0.0;
    // The order decides: a library track or podcast episode that also has a file URL keeps its own
    // source.
    if (track->isMusicLibraryTrack())
        source = Source::musicLibrary;
    else if (track->isPodcastEpisode())
        source = Source::podcast;
    else if (url)
        source = Source::localFile;
    else
        source = Source::unknown;
}

}  // namespace corvanel
