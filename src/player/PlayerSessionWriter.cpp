#include "player/PlayerSessionWriter.h"

#include "model/Track.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlayerManager.h"
#include "player/PlayerSessionPersistence.h"

namespace corvanel {

PlayerSessionWriter::PlayerSessionWriter(const PlayerManager& player, PlayerSessionPersistence& session)
    : player_(player), session_(session) {}

void PlayerSessionWriter::saveLastPlayed(const std::optional<PlaylistIdentifier>& identifier) {
    session_.saveLastPlayed(player_.currentTrack(), identifier);
}

void PlayerSessionWriter::trackDidStart(const std::shared_ptr<Track>& track, double duration) {
    session_.resetBuckets();
    persistStartupSnapshot(track, player_.currentTime(), duration, std::nullopt);
    session_.persistLastPlayed(track, player_.playlistIdentifierForStartedTrack(track));
    session_.recordPlayStart(track);
}

void PlayerSessionWriter::timeDidChange(double position) {
    const auto track = player_.currentTrack();
    if (session_.takeSnapshotBucket(position) && track)
        persistStartupSnapshot(track, position, player_.duration(), std::nullopt);
    savePositionIfBucketChanged(position);
}

void PlayerSessionWriter::savePositionIfBucketChanged(double position) {
    const auto track = player_.currentTrack();
    if (track && remembersPosition(track) && session_.takePositionBucket(position))
        savePosition(position, false);
}

void PlayerSessionWriter::savePosition(double position, bool force) {
    const auto track = player_.currentTrack();
    if (remembersPosition(track))
        session_.savePosition(track, position, player_.duration(), force);
}

void PlayerSessionWriter::persistStartupSnapshot(const std::shared_ptr<Track>& track, double position, double duration,
                                                 const std::optional<QDateTime>& lastUserStoppedAt) {
    if (!track)
        return;
    const PlayerSessionPersistence::SnapshotContext context{
        player_.backend(*track), player_.playlistIdentifierForStartedTrack(track), player_.effectivePlayMode()};
    session_.persistStartupSnapshot(*track, context, position, duration, lastUserStoppedAt);
}

void PlayerSessionWriter::persistForTermination(const QDateTime& now) {
    if (const auto track = player_.currentTrack())
        persistStartupSnapshot(track, player_.currentTime(), player_.duration(), now);
    savePosition(player_.currentTime(), true);
}

bool PlayerSessionWriter::remembersPosition(const std::shared_ptr<Track>& track) const {
    return track && PlaybackBackendChoice::remembersPosition(*track, player_.duration());
}

}  // namespace corvanel
