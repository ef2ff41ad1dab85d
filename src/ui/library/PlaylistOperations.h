#pragma once

#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

namespace corvanel {

class LibraryManager;
class PlayerManager;
class Playlist;
class PlaylistViewState;
class Track;

// What the playlist view's menus and sheets do to the playlists and their
// tracks: each one stored, reported in a toast, and the lists fetched again.
// Main thread only.
class PlaylistOperations {
public:
    // A null player: nothing is queued.
    PlaylistOperations(LibraryManager& library, PlayerManager* player, PlaylistViewState& state);

    // Puts the track next in the player's queue and says so.
    void playNext(const std::shared_ptr<Track>& track);
    // Takes the track out of the playlist of `playlistID` (when listed).
    void removeTrackFromPlaylist(const QUuid& playlistID, const std::shared_ptr<Track>& track);
    void addTrackToPlaylist(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    bool renamePlaylist(const std::shared_ptr<Playlist>& playlist, const QString& name);
    bool clearPlaylist(const std::shared_ptr<Playlist>& playlist);
    void moveTrackToTrash(const std::shared_ptr<Track>& track);
    // A playlist made and selected; none (error toast) when the store refused it.
    std::shared_ptr<Playlist> createPlaylist(const QString& name);
    bool deletePlaylist(const QUuid& id);
    // A local audio file that exists; none for streams, videos, missing files.
    static std::optional<QUrl> shareableFileURL(const Track& track);

private:
    // The store refused a change: its unsaved values go, the error is shown.
    void failed();

    LibraryManager& library_;
    PlayerManager* player_;
    PlaylistViewState& state_;
};

}  // namespace corvanel
