#pragma once

#include "model/PlayMode.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanel {

class LibraryManager;
class SettingsManager;

// The play mode and speed of the list the queue plays: a custom playlist
// keeps its own, every other list uses the player settings. The play mode is
// read on every time update, so it is cached and renewed when the setting
// changes, when a save of the library touches a playlist, when it is stored
// here, or when asked for another list. Main thread.
class PlaylistPlaybackSettings {
public:
    // `library` is reached on first use only (it may open the store).
    PlaylistPlaybackSettings(SettingsManager& settings, std::function<LibraryManager&()> library);
    ~PlaylistPlaybackSettings();

    // The play mode of the custom playlist `playlistID`, else of the setting;
    // a playlist that is gone or stored nothing plays sequentially.
    PlayMode playMode(const std::optional<QUuid>& playlistID) const;
    void storePlayMode(const std::optional<QUuid>& playlistID, PlayMode mode);
    // The speed the list plays at: the playlist's (1 when it never stored
    // one), else the setting's.
    double playbackRate(const std::optional<QUuid>& playlistID) const;
    // Stores an already limited rate; a playlist that is gone stores nothing.
    void storePlaybackRate(const std::optional<QUuid>& playlistID, double rate);

private:
    void observeLibrary() const;
    void forget() const { cached_.reset(); }

    struct Cached {
        std::optional<QUuid> playlistID;
        PlayMode mode = PlayMode::sequential;
    };
    SettingsManager& settings_;
    std::function<LibraryManager&()> library_;
    mutable std::optional<Cached> cached_;
    mutable bool observingLibrary_ = false;
    mutable QObject observer_;  // the context of the connections
};

}  // namespace corvanel
