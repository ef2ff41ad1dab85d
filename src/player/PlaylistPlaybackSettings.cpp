/*
 * Reads and stores the play mode and speed of a playlist, or the player-wide ones when no playlist
 * is given. The last mode read is kept in a single cache entry, dropped by a settings change, a
 * saved playlist change or a store made here; speeds are read afresh each time. The library is
 * reached through a function that is first called when a playlist needs it, not at construction.
 */
#include "player/PlaylistPlaybackSettings.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"

#include <cmath>

namespace corvanel {

PlaylistPlaybackSettings::PlaylistPlaybackSettings(SettingsManager& settings, std::function<LibraryManager&()> library)
    : settings_(settings), library_(std::move(library)) {
    QObject::connect(&settings_, &SettingsManager::playerPlayModeChanged, &observer_, [this] { forget(); });
}

PlaylistPlaybackSettings::~PlaylistPlaybackSettings() = default;

void PlaylistPlaybackSettings::observeLibrary() const {
    if (observingLibrary_)
        return;
    observingLibrary_ = true;
    // Saves of the view context: where play modes are stored and playlists deleted.
    const QString entity = Playlist::entityDescription().name;
    QObject::connect(&library_().storeStack().persistentContainer().viewContext(), &ModelContext::didSave, &observer_,
                     [this, entity](const ChangeSet& changes) {
                         if (changes.updated.contains(entity) || changes.deleted.contains(entity) ||
                             changes.inserted.contains(entity))
                             forget();
                     });
}

PlayMode PlaylistPlaybackSettings::playMode(const std::optional<QUuid>& playlistID) const {
    // An empty ID is a key too, so the player-wide mode is cached as well; asking for another
    // playlist replaces the entry.
    if (cached_ && cached_->playlistID == playlistID)
        return cached_->mode;
    // An ID that finds no playlist falls back to the player-wide mode, while a playlist whose
    // stored mode is unknown plays sequentially.
    std::optional<PlayMode> mode;
    if (playlistID) {
        observeLibrary();
        if (const auto playlist = library_().playlistCatalog().fetchPlaylist(*playlistID))
            mode = fromRawValue<PlayMode>(playlist->playModeRaw()).value_or(PlayMode::sequential);
    }
    if (!mode)
        mode = fromRawValue<PlayMode>(settings_.playerPlayMode()).value_or(PlayMode::sequential);
    cached_ = Cached{playlistID, *mode};
    return *mode;
}

void PlaylistPlaybackSettings::storePlayMode(const std::optional<QUuid>& playlistID, PlayMode mode) {
    if (playlistID)
        library_().playlistCatalog().updatePlaylistPlayMode(*playlistID, mode);
    else
        settings_.setPlayerPlayMode(rawValue(mode));
    // Dropped here as well, so the next read does not depend on a signal or save having arrived.
    forget();
}

double PlaylistPlaybackSettings::playbackRate(const std::optional<QUuid>& playlistID) const {
    if (playlistID) {
        if (const auto playlist = library_().playlistCatalog().fetchPlaylist(*playlistID)) {
            // A list that never stored a speed holds 0: it plays at the normal rate.
            const double speed = playlist->playbackSpeed();
            // A stored 1.5 comes back as 1.5 and NaN as 1.0; only a playlist that is not found
            // falls through to the player-wide rate.
            return (std::isfinite(speed) && speed > 0) ? speed : 1.0;
        }
    }
    return settings_.playbackRate();
}

void PlaylistPlaybackSettings::storePlaybackRate(const std::optional<QUuid>& playlistID, double rate) {
    if (!playlistID) {
        settings_.setPlaybackRate(rate);
        return;
    }
    if (library_().playlistCatalog().fetchPlaylist(*playlistID))
        library_().playlistCatalog().updatePlaylistPlaybackSpeed(*playlistID, rate);
}

}  // namespace corvanel
