/*
 * Maps playlists to their stored columns and edits their ordered track list. Attributes go through
 * the entity description, while membership is loaded separately, on first access, into a cached
 * vector. Each edit that changes something goes through membershipWillChange(), which makes sure
 * the list is loaded and marks the object changed, before the vector is touched. The edits keep
 * null and repeated ids out.
 */
#include "model/Playlist.h"

#include "model/ModelContext.h"
#include "model/Track.h"

#include <algorithm>
#include <QSet>

namespace corvanel {

const EntityDescription& Playlist::entityDescription() {
    // Built once, on the first call, and shared by all playlists. The cover column's foreign key
    // clears itself when the track is deleted; its check waits for the commit, so playlist and
    // track rows may be written in either order within one transaction.
    static const EntityDescription description = EntityDescription::of<Playlist>("Playlist", {
        attribute("name", &Playlist::m_name),
        attribute("artworkData", &Playlist::m_artworkData, true),
        attribute("createdDate", &Playlist::m_createdDate),
        attribute("isPinned", &Playlist::m_isPinned),
        attribute("lastUsedDate", &Playlist::m_lastUsedDate),
        attribute("isSmartPlaylist", &Playlist::m_isSmartPlaylist),
        attribute("isFavoritesPlaylist", &Playlist::m_isFavoritesPlaylist),
        attribute("isOnlinePlaylist", &Playlist::m_isOnlinePlaylist),
        attribute("onlinePlaylistSourceURLString", &Playlist::m_onlinePlaylistSourceURLString),
        attribute("onlinePlaylistIsRefreshable", &Playlist::m_onlinePlaylistIsRefreshable),
        attribute("onlinePlaylistImportsAll", &Playlist::m_onlinePlaylistImportsAll),
        attribute("onlinePlaylistUpdatedAt", &Playlist::m_onlinePlaylistUpdatedAt),
        attribute("podcastFeedURLString", &Playlist::m_podcastFeedURLString),
        attribute("podcastETag", &Playlist::m_podcastETag),
        attribute("podcastLastModified", &Playlist::m_podcastLastModified),
        attribute("podcastLastCheckedAt", &Playlist::m_podcastLastCheckedAt),
        attribute("sortType", &Playlist::m_sortType),
        attribute("sortAscending", &Playlist::m_sortAscending),
        attribute("playbackSpeed", &Playlist::m_playbackSpeed),
        attribute("playModeRaw", &Playlist::m_playModeRaw),
        attribute("lastPlayedTrackID", &Playlist::m_lastPlayedTrackID),
        attribute("coverTrackID", &Playlist::m_coverTrackID, false,
                  "TEXT REFERENCES \"Track\"(\"id\") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED"),
    });
    return description;
}

const std::vector<QUuid>& Playlist::trackIDs() const {
    if (!trackIDsLoaded_) {
        // Set even when nothing is fetched: an inserted playlist, or one without a context, has no
        // stored list to read and goes on with the vector it holds.
        trackIDsLoaded_ = true;
        ModelContext* context = managedObjectContext();
        if (context && !isInserted())
            trackIDs_ = context->loadPlaylistTrackIDs(id());
    }
    return trackIDs_;
}

bool Playlist::containsTrack(const QUuid& trackID) const {
    const auto& ids = trackIDs();
    return std::find(ids.begin(), ids.end(), trackID) != ids.end();
}

// Must run before the vector changes. Without the load, a later trackIDs() call could overwrite
// the edit with the stored order.
void Playlist::membershipWillChange() {
    trackIDs();  // load before the first change
    membershipChanged_ = true;
    markChanged();
}

void Playlist::addTrack(const QUuid& trackID) {
    if (trackID.isNull() || containsTrack(trackID))
        return;
    membershipWillChange();
    trackIDs_.push_back(trackID);
}

void Playlist::addTrack(const Track& track) { addTrack(track.id()); }

bool Playlist::insertTrack(const QUuid& trackID, int index) {
    if (trackID.isNull() || containsTrack(trackID))
        return false;
    membershipWillChange();
    // With three tracks, index 10 becomes 3 (append) and -1 becomes 0.
    const int at = std::clamp(index, 0, int(trackIDs_.size()));
    trackIDs_.insert(trackIDs_.begin() + at, trackID);
    return true;
}

void Playlist::removeTrack(const QUuid& trackID) {
    if (!containsTrack(trackID))
        return;
    membershipWillChange();
    std::erase(trackIDs_, trackID);
}

void Playlist::setTrackIDs(const std::vector<QUuid>& ids) {
    // Built apart from the member, so `ids` may be the list trackIDs() returned. For example, A,
    // null, B, A becomes A, B.
    std::vector<QUuid> unique;
    QSet<QUuid> seenIDs;
    for (const QUuid& id : ids) {
        if (id.isNull() || seenIDs.contains(id))
            continue;
        seenIDs.insert(id);
        unique.push_back(id);
    }
    // An unchanged order leaves the object unmarked; a list not yet loaded cannot be compared and
    // counts as changed.
    if (trackIDsLoaded_ && unique == trackIDs_)
        return;
    membershipWillChange();
    trackIDs_ = std::move(unique);
}

std::optional<ModelError> Playlist::validateForInsert() const {
    // Only an empty name is refused; one made of spaces passes.
    if (m_name.isEmpty())
        return ModelError{QString::fromLatin1(kErrorDomain), 1, QStringLiteral("Playlist name cannot be empty")};
    return std::nullopt;
}

}  // namespace corvanel
