#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <memory>

class QObject;

namespace corvanel {

struct ChangeSet;
class ModelContext;
class Playlist;
class PlaylistCatalog;
class StoreStack;
class Track;

// The favourites: the one playlist flagged as such (made on first use, or an
// old list named "Favorites" taken over) and the tracks in it. Each change
// is announced as the library's kFavoriteStatusDidChange, also one made by
// editing the favourites playlist itself (a notice without a track: every
// track may have changed). Main thread.
class LibraryFavorites {
public:
    static inline const QString kLegacyFavoritesName = QStringLiteral("Favorites");

    // `sender` is the object the notices come from (the library).
    LibraryFavorites(StoreStack& storeStack, PlaylistCatalog& playlists, QObject* sender);

    bool isFavorite(const Track& track);
    void addToFavorites(const std::shared_ptr<Track>& track);
    void removeFromFavorites(const std::shared_ptr<Track>& track);
    // Finds, or creates and flags, the favourites playlist.
    std::shared_ptr<Playlist> favoritesPlaylist();
    void migrateLegacyFavoritesPlaylist();
    void postFavoriteStatusChange(const Track& track, bool isFavorite);
    // A save or merge of the store: announces edits of the favourites
    // playlist that did not come through add/removeFromFavorites.
    void storeChanged(const ChangeSet& changes);
    // The track a notice names; null when it names none (or no usable id):
    // then any track's state may have changed.
    static QUuid noticeTrackID(const QVariantMap& userInfo);

private:
    ModelContext& viewContext() const;
    std::shared_ptr<Playlist> flaggedFavoritesPlaylist();

    StoreStack& storeStack_;
    PlaylistCatalog& playlists_;
    QObject* sender_;
    QUuid favoritesID_;  // the flagged playlist last seen, to know it once deleted
    bool announcing_ = false;  // add/remove save and post themselves
};

}  // namespace corvanel
