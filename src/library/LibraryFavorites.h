#pragma once

#include <QString>
#include <memory>

class QObject;

namespace corvanel {

class ModelContext;
class Playlist;
class PlaylistCatalog;
class StoreStack;
class Track;

// The favourites: the one playlist flagged as such (made on first use, or an
// old list named "Favorites" taken over) and the tracks in it. Each change
// is announced as the library's kFavoriteStatusDidChange. Main thread.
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

private:
    ModelContext& viewContext() const;
    std::shared_ptr<Playlist> flaggedFavoritesPlaylist();

    StoreStack& storeStack_;
    PlaylistCatalog& playlists_;
    QObject* sender_;
};

}  // namespace corvanel
