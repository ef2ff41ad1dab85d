#pragma once

#include "model/PlaylistIdentifier.h"

#include <QDateTime>
#include <memory>
#include <optional>

namespace corvanel {

class Clock;
class PlaybackBackendChoice;
class PlayerPlaybackModes;
class PlayerState;
class PlayerTimeline;
class PlayerSessionPersistence;
class Track;

// Writes the player's session as it plays, through PlayerSessionPersistence:
// the last played track and list, the startup snapshot and the position of a
// long item (once per five-second bucket while time runs, and whenever the
// track changes, playback stops or the program quits). Reads the player
// through its public state. Main thread.
class PlayerSessionWriter {
public:
    // What it writes about: the current track and queue, its time, the play mode and the backend that plays it.
    struct Sources {
        const PlayerState& state;
        const PlayerTimeline& timeline;
        const PlayerPlaybackModes& modes;
        const PlaybackBackendChoice& choice;
    };
    PlayerSessionWriter(Sources sources, std::unique_ptr<PlayerSessionPersistence> session, Clock& clock);
    ~PlayerSessionWriter();

    // Where it writes: also the launch restore's wait and deleted tracks' records.
    PlayerSessionPersistence& persistence() { return *session_; }

    // The current track of a new queue position and its list (or none).
    void saveLastPlayed(const std::optional<PlaylistIdentifier>& identifier);
    // A track started playing, `duration` long.
    void trackDidStart(const std::shared_ptr<Track>& track, double duration);
    // The current time moved to `position`: the snapshot and the position.
    void timeDidChange(double position);
    // A seek moved to `position`: the position only.
    void savePositionIfBucketChanged(double position);
    // Stores the current item's position, when it keeps one; `force`: any move.
    void savePosition(double position, bool force);
    void persistStartupSnapshot(const std::shared_ptr<Track>& track, double position, double duration,
                                const std::optional<QDateTime>& lastUserStoppedAt);
    // At quit: the snapshot (stopped now) and the exact position.
    void persistForTermination();
    // Where the current item is: the clock, unless a stop put the clock back
    // at the start (the stop kept the position) and no position was asked
    // for since; then none, and nothing is to be kept.
    std::optional<double> currentPosition() const;

private:
    // The list a started track belongs to: the queue's, when the track is in it.
    std::optional<PlaylistIdentifier> listOf(const std::shared_ptr<Track>& track) const;
    bool remembersPosition(const std::shared_ptr<Track>& track) const;

    Sources sources_;
    std::unique_ptr<PlayerSessionPersistence> session_;
    Clock& clock_;
};

}  // namespace corvanel
