/*
 * Keeps the favourites as the tracks of one flagged playlist and tells listeners when they change.
 * Adding and removing edit that playlist, save the view context and then post a notice naming the
 * track; edits made elsewhere arrive through storeChanged(), which posts a notice without one. The
 * announcing_ flag keeps the two paths from both reporting the same change. Asking for the
 * playlist or adding to it creates one when none is flagged, while checking and removing make do
 * without.
 */
#include "library/LibraryFavorites.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"

#include <QScopedValueRollback>

namespace corvanel {

LibraryFavorites::LibraryFavorites(StoreStack& storeStack, PlaylistCatalog& playlists, QObject* sender)
    : storeStack_(storeStack), playlists_(playlists), sender_(sender) {}

ModelContext& LibraryFavorites::viewContext() const { return storeStack_.persistentContainer().viewContext(); }

// Searches the fetched playlists on each call instead of relying on favoritesID_, which it
// refreshes on a hit. A miss leaves the old id in place, so storeChanged() can still recognise the
// playlist once it is deleted.
std::shared_ptr<Playlist> LibraryFavorites::flaggedFavoritesPlaylist() {
    for (auto& playlist : playlists_.fetchPlaylists()) {
        if (playlist->isFavoritesPlaylist()) {
            favoritesID_ = playlist->id();
            return playlist;
        }
    }
    return nullptr;
}

std::shared_ptr<Playlist> LibraryFavorites::favoritesPlaylist() {
    if (auto flagged = flaggedFavoritesPlaylist())
        return flagged;
    Console::print(QStringLiteral("❤️ Creating Favorites playlist..."));
    auto playlist = playlists_.createPlaylist(
        LocalizationManager::shared().localizedString(QStringLiteral("playlist.favorites.defaultName")));
    if (!playlist->managedObjectContext())
        return nullptr;  // its save failed: there is no such playlist
    playlist->setIsFavoritesPlaylist(true);
    // A failure here is only logged: the playlist itself was already created above, so the caller
    // still gets it.
    const SaveResult saved = viewContext().save();
    if (!saved.ok())
        Console::print(QStringLiteral("❌ Failed to flag Favorites playlist: ") + saved.error->description());
    return playlist;
}

bool LibraryFavorites::isFavorite(const Track& track) {
    const auto favorites = flaggedFavoritesPlaylist();
    return favorites && favorites->containsTrack(track.id());
}

void LibraryFavorites::addToFavorites(const std::shared_ptr<Track>& track) {
    // Holds until the function returns, early exits included, so a storeChanged() call arriving
    // during one of the saves, the one that creates the playlist among them, posts no second
    // notice.
    const QScopedValueRollback announcing(announcing_, true);
    const auto favorites = favoritesPlaylist();
    if (!favorites) {
        Console::print(
            QStringLiteral("❌ Failed to add track to Favorites: the Favorites playlist could not be created"));
        return;
    }
    if (favorites->containsTrack(track->id())) {
        Console::print(QStringLiteral("⚠️ Track already in Favorites: ") + LibraryManager::titleOrUnknown(*track));
        return;
    }
    favorites->addTrack(track->id());
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to add track to Favorites: ") + saved.error->description());
        return;
    }
    postFavoriteStatusChange(*track, true);
    Console::print(QStringLiteral("❤️ Added to Favorites: ") + LibraryManager::titleOrUnknown(*track));
    playlists_.exportShareImportPlaylistSnapshot();  // the list's track count changed
}

void LibraryFavorites::removeFromFavorites(const std::shared_ptr<Track>& track) {
    const QScopedValueRollback announcing(announcing_, true);
    const auto favorites = flaggedFavoritesPlaylist();
    if (!favorites)
        return;
    // Membership is not checked first: a track that was not in the list is still announced as no
    // favourite once the save succeeds.
    favorites->removeTrack(track->id());
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to remove from Favorites: ") + saved.error->description());
        return;
    }
    postFavoriteStatusChange(*track, false);
    Console::print(QStringLiteral("💔 Removed from Favorites: ") + LibraryManager::titleOrUnknown(*track));
    playlists_.exportShareImportPlaylistSnapshot();
}

// Flags the first playlist whose name matches the legacy one exactly, and only while no playlist
// is flagged, so a repeated call changes nothing. It has to run before favoritesPlaylist() is
// first used, since that would create a flagged list of its own and the old one would then never
// be taken over.
void LibraryFavorites::migrateLegacyFavoritesPlaylist() {
    const auto playlists = playlists_.fetchPlaylists();
    for (const auto& playlist : playlists) {
        if (playlist->isFavoritesPlaylist())
            return;
    }
    for (const auto& playlist : playlists) {
        if (playlist->name().isNull() || playlist->name() != kLegacyFavoritesName)
            continue;
        playlist->setIsFavoritesPlaylist(true);
        const SaveResult saved = viewContext().save();
        if (saved.ok())
            Console::print(QStringLiteral("🔁 Migrated legacy Favorites playlist to isFavoritesPlaylist flag"));
        else
            Console::print(QStringLiteral("❌ Failed to migrate Favorites flag: ") + saved.error->description());
        return;
    }
}

void LibraryFavorites::postFavoriteStatusChange(const Track& track, bool isFavorite) {
    QVariantMap info{{LibraryManager::kIsFavoriteKey, isFavorite}};
    if (!track.id().isNull())
        info.insert(LibraryManager::kTrackIDKey, QVariant::fromValue(track.id()));
    NotificationCenter::defaultCenter().post(LibraryManager::kFavoriteStatusDidChange, sender_, info);
}

void LibraryFavorites::storeChanged(const ChangeSet& changes) {
    if (announcing_)
        return;
    const QString entity = Playlist::entityDescription().name;
    // A deleted playlist can no longer be found by its flag, so a deletion is matched against the
    // id the last successful lookup left behind.
    bool edited = !favoritesID_.isNull() && changes.deleted.value(entity).contains(favoritesID_);
    if (!edited && !changes.playlistMembershipChanged.isEmpty()) {
        const auto favorites = flaggedFavoritesPlaylist();
        edited = favorites && changes.playlistMembershipChanged.contains(favorites->id());
    }
    // Tracks dropped into the list, removed from it, the list cleared: which
    // tracks changed is not known here, so the notice names none.
    if (edited)
        NotificationCenter::defaultCenter().post(LibraryManager::kFavoriteStatusDidChange, sender_, {});
}

QUuid LibraryFavorites::noticeTrackID(const QVariantMap& userInfo) {
    const QVariant id = userInfo.value(LibraryManager::kTrackIDKey);
    return id.isValid() && id.canConvert<QUuid>() ? id.value<QUuid>() : QUuid();
}

}  // namespace corvanel
