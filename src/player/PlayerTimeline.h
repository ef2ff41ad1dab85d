#pragma once

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class ListeningStatsSessionTracker;
class PlaybackBackends;
class PlayerState;
class Track;

// Where the player is in its current item and how long that item is: the
// start of each track (its resume position), the backends' time reports, the
// position a seek asked for (held for the track's next load when its backend
// will not play from there by itself) and the start position applied to a
// load. Times are finite and never negative; a position never passes a known
// duration. Main thread.
class PlayerTimeline {
public:
    struct PendingSeek {
        QUuid trackID;
        double position = 0;
    };

    // `announce` publishes a new time and duration (the player's signal and view state).
    // The duration is the state's, shown with it.
    PlayerTimeline(PlayerState& state, PlaybackBackends& backends, ListeningStatsSessionTracker& listeningStats,
                   std::function<void(double time, double duration)> announce);

    double currentTime() const { return currentTime_; }
    double duration() const;
    const std::optional<PendingSeek>& pendingSeek() const { return pendingSeek_; }

    // Set without announcing (the caller announces).
    void setCurrentTime(double seconds) { currentTime_ = seconds; }
    void setDuration(double seconds);
    void forgetPendingSeek() { pendingSeek_.reset(); }
    // Announces no time and no duration: playback closed.
    void announceCleared() { announce_(0, 0); }
    // Stopped: back at the start of the item, which stays current.
    void returnToStart() {
        currentTime_ = 0;
        announce_(0, duration());
    }

    // A new current track: its stored length and where it resumes.
    void takeStartOfTrack();
    // Where a seek of the current item to `seconds` lands: limited to its
    // length, in an item of `duration`.
    struct SeekTarget {
        double position = 0;
        double duration = 0;
    };
    SeekTarget seekTarget(double seconds) const;
    // The seek's position is the current time, announced.
    void moveTo(const SeekTarget& to);
    // The next load of the current track starts at `position`.
    void holdSeek(double position);
    // The loaded item reached playing: a seek held for it is done.
    void backendStartedPlaying();
    // A load of `track` landed: the held seek, else its resume position.
    void applyStartPosition(const std::shared_ptr<Track>& track);
    // The active backend reported `time` in an item of `reportedDuration`;
    // true when it is in another whole second, or the duration changed.
    bool backendTimeDidUpdate(double time, double reportedDuration);
    // The first usable of the reported duration, the track's stored one and
    // the one known for the loaded track; else 0.
    double resolvedDuration(double candidate) const;

private:
    PlayerState& state_;
    PlaybackBackends& backends_;
    ListeningStatsSessionTracker& listeningStats_;
    std::function<void(double, double)> announce_;
    double currentTime_ = 0;
    std::optional<PendingSeek> pendingSeek_;
};

}  // namespace corvanel
