#pragma once

#include "player/QueueAdvanceTrigger.h"
#include "player/TrackChangeDirection.h"

#include <memory>
#include <optional>

namespace corvanel {

class PlayerManager;
class Track;

// Moves the player through its queue: next and previous in the play mode,
// a chosen entry, and what every change of entry does first (the old
// track's position kept, its statistics finished). Main thread.
class PlayerNavigator {
public:
    // Past this many seconds, previous restarts the track instead.
    static constexpr double kRestartThreshold = 30.0;

    explicit PlayerNavigator(PlayerManager& player);

    // False when nothing follows.
    bool playNext(std::optional<bool> play = std::nullopt, QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user);
    void playPrevious(std::optional<bool> play = std::nullopt);
    void playQueueItem(int index);
    int previousQueueIndex() const;
    std::shared_ptr<Track> upcomingTrack() const;
    // The current track is about to change: its position is kept, a held seek dropped.
    void beginTrackChange();

private:
    void switchToEntry(int k, TrackChangeDirection direction);
    void afterNavigation(bool willPlay);

    PlayerManager& player_;
};

}  // namespace corvanel
