/*
 * Starts playback from the list on screen and later merges changes of that list into the player's
 * queue. playTrack hands over the visible rows and records a source: the playlist, its sort and
 * the IDs it held. syncPlaybackQueueWithSource rebuilds the list from that source, not from the
 * present selection, so browsing elsewhere does not alter what plays. The recorded IDs tell tracks
 * that left the list from tracks queued by hand, so they must be renewed after each merge.
 */
#include "ui/library/PlaylistQueueSync.h"

#include "ui/library/PlaylistTrackListing.h"
#include "ui/library/PlaylistViewState.h"

#include "model/Track.h"
#include "model/TrackSorting.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"

#include <QHash>

namespace corvanel {
namespace {

// Names a source for the log line only; the text after the switch is empty and covers a value
// outside the enum.
QString diagnostic(const PlaylistIdentifier& id) {
    switch (id.kind()) {
        case PlaylistIdentifier::Kind::allTracks:
            return QStringLiteral("allTracks");
        case PlaylistIdentifier::Kind::custom:
            return QStringLiteral("custom(%1)").arg(id.uuid().toString(QUuid::WithoutBraces));
        case PlaylistIdentifier::Kind::musicLibraryAllSongs:
            return QStringLiteral("musicLibraryAllSongs");
        case PlaylistIdentifier::Kind::musicLibraryAlbum:
            return QStringLiteral("musicLibraryAlbum(%1)").arg(id.persistentID());
        case PlaylistIdentifier::Kind::musicLibraryArtist:
            return QStringLiteral("musicLibraryArtist(%1)").arg(id.persistentID());
        case PlaylistIdentifier::Kind::musicLibraryPlaylist:
            return QStringLiteral("musicLibraryPlaylist(%1)").arg(id.persistentID());
    }
    return QString();
}

}  // namespace

PlaylistQueueSync::PlaylistQueueSync(PlayerManager* player, PlaylistViewState& state)
    : player_(player), state_(state) {}

void PlaylistQueueSync::playTrack(int row) {
    // The row counts within the filtered rows, so the same filtered list must go to the player. It
    // is held as a copy, apart from later changes to the listing.
    const Tracks shown = state_.listing().filteredTracks();
    if (!player_ || row < 0 || row >= int(shown.size()))
        return;
    player_->setQueue(shown, row, state_.selectedPlaylist(), false, std::nullopt);
    player_->play();
    recordCurrentPlaybackSource();
}

void PlaylistQueueSync::recordCurrentPlaybackSource() {
    const auto selected = state_.selectedPlaylist();
    if (!selected)
        return;
    PlaylistTrackListing& listing = state_.listing();
    source_ = PlaybackSource{*selected, listing.currentSortType(), listing.currentSortAscending()};
    // The player got the shown rows; the first sync hands it the whole list.
    sourceNeedsWholeList_ = !listing.searchText().isEmpty();
    // Takes the IDs of the whole list, not of the filtered rows, to match the full list that a
    // sync compares them with.
    lastSourceIDs_.clear();
    for (const auto& t : listing.sortedTracks())
        lastSourceIDs_.insert(t->id());
}

PlaylistQueueSync::Tracks PlaylistQueueSync::tracksForPlaybackSource(const PlaybackSource& source) {
    Tracks list = state_.listing().tracksOf(source.playlist);
    // The list's own order stands for the custom order; every other type sorts.
    if (source.sortType != SortType::customOrder)
        sortTracks(list, source.sortType, source.sortAscending);
    return list;
}

// Does nothing until a source is recorded and the player has a current track.
void PlaylistQueueSync::syncPlaybackQueueWithSource() {
    if (!source_ || !player_ || !player_->currentTrack())
        return;
    const Tracks fresh = tracksForPlaybackSource(*source_);
    QHash<QUuid, std::shared_ptr<Track>> freshByID;
    for (const auto& t : fresh)
        freshByID.insert(t->id(), t);
    Tracks merged;
    // Happens once after playback began under a search: the queue becomes the full list in the
    // source's order, and later syncs merge.
    if (sourceNeedsWholeList_) {
        merged = fresh;
        sourceNeedsWholeList_ = false;
    } else {
        // The player's order stays (shuffle, moves, play-next): tracks gone
        // from the list leave, new ones join at the end.
        QSet<QUuid> placed;
        // Suppose the list held A B C, now holds A C D, and the queue is C A X B. C and A stay, X
        // was never in the list and stays, B was in it and is dropped, and D joins at the end: C A
        // X D. A track queued twice keeps its first place only.
        for (const auto& q : player_->state().queue()) {
            const QUuid id = q->id();
            if (placed.contains(id))
                continue;
            if (const auto it = freshByID.constFind(id); it != freshByID.constEnd()) {
                // Takes the freshly listed object rather than the queue's own, so the queue refers
                // to the current one.
                merged.push_back(*it);
                placed.insert(id);
            } else if (!lastSourceIDs_.contains(id)) {
                merged.push_back(q);  // added to the queue by hand
                placed.insert(id);
            }
        }
        for (const auto& t : fresh)
            if (!placed.contains(t->id()))
                merged.push_back(t);
    }
    // Must come after the merge, which still needs the previous IDs to recognise removed tracks.
    lastSourceIDs_.clear();
    for (const auto& t : fresh)
        lastSourceIDs_.insert(t->id());
    player_->queueEditor().updateQueue(merged);
    Console::print(QStringLiteral("🔄 Synced playback queue from source %1 (%2 tracks)")
                       .arg(diagnostic(source_->playlist))
                       .arg(fresh.size()));
}

}  // namespace corvanel
