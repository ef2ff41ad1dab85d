#pragma once

#include "model/EntityMacros.h"
#include "model/ManagedObject.h"

#include <vector>

namespace corvanel {

class Track;

// A user's ordered list of tracks with its list-level settings and the
// bookkeeping of online and podcast lists.
class Playlist : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(QString, name, setName)
    CORVANEL_DEFERRED_ATTRIBUTE(QByteArray, artworkData, setArtworkData)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, createdDate, setCreatedDate)
    CORVANEL_ATTRIBUTE(bool, isPinned, setIsPinned)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, lastUsedDate, setLastUsedDate)
    CORVANEL_ATTRIBUTE(bool, isSmartPlaylist, setIsSmartPlaylist)
    CORVANEL_ATTRIBUTE(bool, isFavoritesPlaylist, setIsFavoritesPlaylist)
    CORVANEL_ATTRIBUTE(bool, isOnlinePlaylist, setIsOnlinePlaylist)
    CORVANEL_ATTRIBUTE(QString, onlinePlaylistSourceURLString, setOnlinePlaylistSourceURLString)
    CORVANEL_ATTRIBUTE(bool, onlinePlaylistIsRefreshable, setOnlinePlaylistIsRefreshable)
    CORVANEL_ATTRIBUTE(bool, onlinePlaylistImportsAll, setOnlinePlaylistImportsAll)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, onlinePlaylistUpdatedAt, setOnlinePlaylistUpdatedAt)
    CORVANEL_ATTRIBUTE(QString, podcastFeedURLString, setPodcastFeedURLString)
    CORVANEL_ATTRIBUTE(QString, podcastETag, setPodcastETag)
    CORVANEL_ATTRIBUTE(QString, podcastLastModified, setPodcastLastModified)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, podcastLastCheckedAt, setPodcastLastCheckedAt)
    CORVANEL_ATTRIBUTE(QString, sortType, setSortType)
    CORVANEL_ATTRIBUTE(bool, sortAscending, setSortAscending)
    CORVANEL_ATTRIBUTE(double, playbackSpeed, setPlaybackSpeed)
    CORVANEL_ATTRIBUTE(QString, playModeRaw, setPlayModeRaw)
    CORVANEL_ATTRIBUTE(QUuid, lastPlayedTrackID, setLastPlayedTrackID)
    // The track whose artwork stands for the list (a to-one relationship).
    CORVANEL_ATTRIBUTE(QUuid, coverTrackID, setCoverTrackID)

public:
    // The ordered tracks, by id. A track is in the list at most once.
    const std::vector<QUuid>& trackIDs() const;
    bool containsTrack(const QUuid& trackID) const;
    // Appends; a track already in the list stays where it is.
    void addTrack(const QUuid& trackID);
    void addTrack(const Track& track);
    // Inserts at `index` (limited to 0...count); a track already in the list
    // stays where it is. Returns whether it was inserted.
    bool insertTrack(const QUuid& trackID, int index);
    void removeTrack(const QUuid& trackID);
    // Replaces the order; repeated ids keep their first place.
    void setTrackIDs(const std::vector<QUuid>& ids);
    int trackCount() const { return int(trackIDs().size()); }

    std::optional<ModelError> validateForInsert() const override;
    static constexpr const char* kErrorDomain = "Playlist";

private:
    friend class ModelContext;
    void membershipWillChange();
    mutable std::vector<QUuid> trackIDs_;
    mutable bool trackIDsLoaded_ = false;
    bool membershipChanged_ = false;
};

}  // namespace corvanel
