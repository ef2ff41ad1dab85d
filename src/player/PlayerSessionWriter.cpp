/*
 * Turns playback events into session writes: each event takes the current track, time and play
 * mode from the player and hands them to the persistence object owned here. A track start resets
 * the buckets and writes a first snapshot. Time updates then write only when the persistence
 * grants a new bucket, while termination writes without asking for one.
 */
#include "player/PlayerSessionWriter.h"

#include "model/Track.h"
#include "player/PlaybackBackendChoice.h"
#include "platform/dispatch/Clock.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

namespace corvanel {

PlayerSessionWriter::PlayerSessionWriter(Sources sources, std::unique_ptr<PlayerSessionPersistence> session,
                                         Clock& clock)
    : sources_(sources), session_(std::move(session)), clock_(clock) {}

// Defined here because the header only forward-declares PlayerSessionPersistence, and unique_ptr
// needs the complete type to delete it.
PlayerSessionWriter::~PlayerSessionWriter() = default;

void PlayerSessionWriter::saveLastPlayed(const std::optional<PlaylistIdentifier>& identifier) {
    session_->saveLastPlayed(sources_.state.currentTrack(), identifier);
}

void PlayerSessionWriter::trackDidStart(const std::shared_ptr<Track>& track, double duration) {
    // Reset first: otherwise a bucket taken for the previous track could hold back the first
    // writes of this one.
    session_->resetBuckets();
    persistStartupSnapshot(track, sources_.timeline.currentTime(), duration, std::nullopt);
    session_->persistLastPlayed(track, listOf(track));
    session_->recordPlayStart(track);
}

void PlayerSessionWriter::timeDidChange(double position) {
    const auto track = sources_.state.currentTrack();
    // The bucket is asked for before the track is tested, so it is used up even when there is no
    // current track.
    if (session_->takeSnapshotBucket(position) && track)
        persistStartupSnapshot(track, position, sources_.timeline.duration(), std::nullopt);
    savePositionIfBucketChanged(position);
}

void PlayerSessionWriter::savePositionIfBucketChanged(double position) {
    const auto track = sources_.state.currentTrack();
    // The order of the tests matters here: a track that keeps no position never asks for a
    // position bucket.
    if (track && remembersPosition(track) && session_->takePositionBucket(position))
        savePosition(position, false);
}

void PlayerSessionWriter::savePosition(double position, bool force) {
    const auto track = sources_.state.currentTrack();
    if (remembersPosition(track))
        session_->savePosition(track, position, sources_.timeline.duration(), force);
}

void PlayerSessionWriter::persistStartupSnapshot(const std::shared_ptr<Track>& track, double position, double duration,
                                                 const std::optional<QDateTime>& lastUserStoppedAt) {
    if (!track)
        return;
    const PlayerSessionPersistence::SnapshotContext context{sources_.choice.backend(*track), listOf(track),
                                                            sources_.modes.effectivePlayMode()};
    session_->persistStartupSnapshot(*track, context, position, duration, lastUserStoppedAt);
}

void PlayerSessionWriter::persistForTermination() {
    const auto position = currentPosition();
    // Returning here skips the snapshot too, so a stopped player leaves the stored session as it
    // was.
    if (!position)
        return;
    if (const auto track = sources_.state.currentTrack())
        persistStartupSnapshot(track, *position, sources_.timeline.duration(), clock_.now());
    // This tests remembersPosition again, so an item that keeps no position still gets its
    // snapshot above but no stored position.
    savePosition(*position, true);
}

std::optional<double> PlayerSessionWriter::currentPosition() const {
    if (sources_.state.playbackState() == PlaybackState::stopped() && !sources_.timeline.pendingSeek())
        return std::nullopt;
    return sources_.timeline.currentTime();
}

std::optional<PlaylistIdentifier> PlayerSessionWriter::listOf(const std::shared_ptr<Track>& track) const {
    return sources_.state.entries().identifierForStartedTrack(player_facts::idOf(track));
}

bool PlayerSessionWriter::remembersPosition(const std::shared_ptr<Track>& track) const {
    // The null test must come first because the track is dereferenced. The answer depends on the
    // timeline's duration, so it can change once the real length is known.
    return track && PlaybackBackendChoice::remembersPosition(*track, sources_.timeline.duration());
}

}  // namespace corvanel
