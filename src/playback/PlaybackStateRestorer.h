#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LibraryManager;
class SettingsManager;
class Track;
class UserDefaults;

// What the restorer drives: the player.
class PlaybackStateRestorerHost {
public:
    virtual ~PlaybackStateRestorerHost() = default;
    virtual std::shared_ptr<Track> currentTrack() const = 0;
    virtual int currentIndex() const = 0;
    virtual PlayMode effectivePlayMode() const = 0;
    virtual const std::vector<std::shared_ptr<Track>>& originalPlaylistTracks() const = 0;
    virtual void setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) = 0;
    virtual const std::optional<PlaylistIdentifier>& originalPlaylistIdentifier() const = 0;
    virtual void setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) = 0;
    virtual void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                          const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                          std::optional<PlayMode> playMode) = 0;
    virtual void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                 const std::optional<PlaylistIdentifier>& identifier, bool markPlaylistUsed) = 0;
    // A uniform random permutation (the host's generator, seeded in tests).
    virtual void shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) = 0;
};

// At launch makes the last played track the current entry of its list's
// queue, without playing: the saved context, else the most recently used
// non-empty playlist, else the track alone. Main thread.
class PlaybackStateRestorer {
public:
    // `host` is held weakly: it must clear itself (setHost(nullptr)) when it goes away.
    PlaybackStateRestorer(PlaybackStateRestorerHost* host, SettingsManager& settings, UserDefaults* defaults = nullptr);

    void setHost(PlaybackStateRestorerHost* host) { host_ = host; }

    void restorePlaybackState(LibraryManager& libraryManager);
    void restoreRecentPlaylist(const std::shared_ptr<Track>& fallbackTrack, LibraryManager& libraryManager);
    void restoreSingleTrack(const std::shared_ptr<Track>& track, const QString& reason);

private:
    UserDefaults& defaults() const;

    PlaybackStateRestorerHost* host_;
    SettingsManager& settings_;
    UserDefaults* defaults_;
};

}  // namespace corvanel
