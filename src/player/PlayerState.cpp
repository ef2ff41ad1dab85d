/*
 * Holds what the player shows and sends a signal when it changes. The assign methods store first
 * and signal afterwards, so a listener that reads back the field just announced finds the new
 * value. Changes of track, playback state and navigation also publish the view state, which the
 * publisher builds by calling back into this object. Companion mode and duration are stored
 * silently and reach the views with the next publish.
 */
#include "player/PlayerState.h"

#include "model/Track.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlaylistPlaybackSettings.h"

#include <utility>

namespace corvanel {

using player_facts::idOf;

PlayerState::PlayerState(PlaybackBackends& backends, const PlaybackBackendChoice& choice, PlayerAudioSettings& audio,
                         const PlaylistPlaybackSettings& lists, std::optional<std::uint64_t> randomSeed)
    : backends_(backends),
      choice_(choice),
      audio_(audio),
      lists_(lists),
      entries_(randomSeed),
      viewStatePublisher_(std::make_unique<PlaybackViewStatePublisher>([this] { return buildViewState(); })) {}

PlayerState::~PlayerState() = default;

PlayMode PlayerState::effectivePlayMode() const { return lists_.playMode(entries_.customPlaylistID()); }

void PlayerState::applyAnalyzedLoudness(const std::shared_ptr<Track>& track) {
    // Compared by id against the current track, so a measurement that arrives after the player
    // moved on is dropped.
    if (backends_.active() == PlaybackBackend::audio && track && idOf(track) == idOf(currentTrack_))
        audio_.applyMeasuredLoudness(*track);
}

void PlayerState::setVolumeBeforeMute(double volume) {
    volumeBeforeMute_ = volume;
    Q_EMIT volumeBeforeMuteChanged(volume);
}

void PlayerState::republishCurrentTrack() {
    // The parameter is taken by value, so it holds its own reference while the member is moved
    // into. The id stays the same, so only the track signal goes out and no load is superseded.
    if (currentTrack_)
        assignCurrentTrack(currentTrack_);
}

void PlayerState::assignCurrentTrack(std::shared_ptr<Track> track) {
    const auto oldID = idOf(currentTrack_);
    // The mark is used up by whichever assignment comes next, even one that keeps the same track.
    const bool followsFailure = std::exchange(nextTrackFollowsFailure_, false);
    // Assigning the same track again keeps the earlier answer: after a failure moves A to B the
    // flag is true, and republishing B leaves it true. A listener's later choice of C sets it to
    // false.
    if (idOf(track) != oldID || !track)
        currentTrackFollowsFailure_ = followsFailure;
    currentTrack_ = std::move(track);
    // Choosing the backend may stat the file: once per track, not at every time update.
    currentUsesVideoBackend_ = currentTrack_ && choice_.backend(*currentTrack_) == PlaybackBackend::video;
    // Sent even when the id is unchanged, which republishCurrentTrack relies on.
    Q_EMIT currentTrackChanged(currentTrack_);
    // Ids are compared, not pointers, so another object for the same track does not cancel a load
    // in progress.
    if (idOf(currentTrack_) != oldID) {
        backends_.supersede();  // a load or cloud wait for the old track must not land
        updateVisualContentState();
        publishPlaybackViewState();
    }
}

void PlayerState::assignPlaybackState(const PlaybackState& state) {
    // Backends may repeat a state; an equal one sends no signal and publishes nothing.
    if (state == playbackState_)
        return;
    playbackState_ = state;
    Q_EMIT playbackStateChanged(playbackState_);
    publishPlaybackViewState();
}

void PlayerState::assignQueue(Tracks queue) {
    entries_.setTracks(std::move(queue));
    Q_EMIT queueChanged();
}

void PlayerState::assignDirection(TrackChangeDirection direction) {
    lastTrackChangeDirection_ = direction;
    Q_EMIT lastTrackChangeDirectionChanged();
}

void PlayerState::assignTrackDownloadState(const TrackDownloadState& state) {
    if (state == trackDownloadState_)
        return;
    trackDownloadState_ = state;
    Q_EMIT trackDownloadStateChanged();
}

const PlaybackViewState& PlayerState::playbackViewState() const { return viewStatePublisher_->playbackViewState(); }

PlaybackViewState PlayerState::buildViewState() const {
    PlaybackViewState s;
    s.trackID = idOf(currentTrack_);
    s.status = playbackState_;
    s.isPlaying = playbackState_.isPlaying();
    s.duration = duration_;
    s.hasPrevious = hasPrevious_;
    s.hasNext = hasNext_;
    s.currentIndex = entries_.currentIndex();
    s.queueCount = int(entries_.tracks().size());
    // Looked up at every build, so a changed list setting shows at the next publish without being
    // copied here.
    s.playMode = effectivePlayMode();
    s.isCompanionMode = isCompanionMode_;
    s.usesVideoBackend = currentUsesVideoBackend_;
    return s;
}

void PlayerState::publishPlaybackViewState() { viewStatePublisher_->publish(); }

void PlayerState::updateNavigationAvailability() {
    // Availability depends on the play mode as well as the position, so this has to run again
    // after either changes, not just after a queue edit.
    const auto available = entries_.availability(effectivePlayMode());
    const bool previous = available.hasPrevious;
    const bool next = available.hasNext;
    if (previous != hasPrevious_) {
        hasPrevious_ = previous;
        Q_EMIT hasPreviousChanged(previous);
    }
    if (next != hasNext_) {
        hasNext_ = next;
        Q_EMIT hasNextChanged(next);
    }
    // Published even when neither flag changed, because the current index and queue count in the
    // view state may have moved.
    publishPlaybackViewState();
}

void PlayerState::updateVisualContentState() {
    if (!currentTrack_)
        assignVisualContentState(PlaybackVisualContentState::unknown);
    else if (!currentUsesVideoBackend_)
        assignVisualContentState(PlaybackVisualContentState::audioOnly);
    else
        assignVisualContentState(currentTrack_->isLiveStream() ? PlaybackVisualContentState::unknown
                                                               : PlaybackVisualContentState::visual);
}

void PlayerState::assignVisualContentState(PlaybackVisualContentState state) {
    if (state == visualContentState_)
        return;
    visualContentState_ = state;
    Q_EMIT visualContentStateChanged(state);
}

}  // namespace corvanel
