#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "player/PlaybackBackend.h"

#include <QDateTime>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class Clock;
class LibraryManager;
class SettingsManager;
class Track;
class UserDefaults;

// What the player keeps of the session for the next launch and the next
// play: the last played track and list, each long item's position, the
// startup snapshot, play counts; and a play asked for while the last session
// is being restored. Writes are throttled to one per five-second bucket while
// playing. Main thread.
class PlayerSessionPersistence {
public:
    // `library` and `defaults` are reached on first use only.
    PlayerSessionPersistence(SettingsManager& settings, std::function<LibraryManager&()> library,
                             std::function<UserDefaults&()> defaults, Clock& clock);

    // --- Last played -------------------------------------------------------------
    // The current track of a new queue position and its list (or none).
    void saveLastPlayed(const std::shared_ptr<Track>& track, const std::optional<PlaylistIdentifier>& identifier);
    // A track that started: `identifier` is its list when the track belongs to it;
    // a custom playlist also remembers the track.
    void persistLastPlayed(const std::shared_ptr<Track>& track, const std::optional<PlaylistIdentifier>& identifier);
    // Counts a play of `track` now and saves it.
    void recordPlayStart(const std::shared_ptr<Track>& track);

    // --- Positions -----------------------------------------------------------------
    // The position to store for an item of `duration` that holds `stored`: 0
    // near the end, else `position` when it moved more than 5 s (any move when
    // `force`); none when nothing changes or the position is not usable.
    static std::optional<double> positionToStore(double position, double duration, double stored, bool force);
    // Stores the position of `track` (the player's `knownDuration` first).
    void savePosition(const std::shared_ptr<Track>& track, double position, double knownDuration, bool force);
    // True (and taken) when `position` entered another five-second bucket.
    bool takePositionBucket(double position) { return take(positionBucket_, position); }
    bool takeSnapshotBucket(double position) { return take(snapshotBucket_, position); }
    // A new track starts: its first report writes again.
    void resetBuckets();

    // --- Startup snapshot ------------------------------------------------------------
    struct SnapshotContext {
        PlaybackBackend backend = PlaybackBackend::audio;
        std::optional<PlaylistIdentifier> playlist;  // only when the list holds the track
        PlayMode playMode = PlayMode::sequential;
    };
    void persistStartupSnapshot(const Track& track, const SnapshotContext& context, double position,
                                double duration, const std::optional<QDateTime>& stoppedAt);
    // The snapshot goes when it names a deleted track.
    void forgetDeletedTrack(const QUuid& trackID);
    QDateTime now() const;

    // --- Restore at launch -------------------------------------------------------------
    bool restoreInProgress() const { return restoreInProgress_; }
    // True when the restore ended and a play waited for it.
    bool setRestoreInProgress(bool inProgress);
    // While the restore runs and nothing is there to play, a play waits: true when it does.
    bool deferPlay(bool hasSomethingToPlay);

private:
    static bool take(int& bucket, double position);

    SettingsManager& settings_;
    std::function<LibraryManager&()> library_;
    std::function<UserDefaults&()> defaults_;
    Clock& clock_;
    int snapshotBucket_ = -1;
    int positionBucket_ = -1;
    bool restoreInProgress_ = false;
    bool playWhenRestoreCompletes_ = false;
};

}  // namespace corvanel
