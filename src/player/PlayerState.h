#pragma once

#include "model/PlayMode.h"
#include "playback/LoudnessScanner.h"
#include "playback/PlaybackState.h"
#include "playback/PlaybackViewState.h"
#include "playback/PlaybackVisualContentState.h"
#include "player/PlayerQueue.h"
#include "player/TrackChangeDirection.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class PlaybackBackendChoice;
class PlaybackBackends;
class PlaybackViewStatePublisher;
class PlayerAudioSettings;
class PlaylistPlaybackSettings;
class Track;

// The cloud download the current track waits for.
struct TrackDownloadState {
    enum class Kind { downloading, idle, failed };
    Kind kind = Kind::idle;
    double progress = 0;  // downloading only

    static TrackDownloadState idle() { return {}; }
    static TrackDownloadState failed() { return {Kind::failed, 0}; }
    static TrackDownloadState downloading(double progress) { return {Kind::downloading, progress}; }
    bool operator==(const TrackDownloadState& o) const {
        return kind == o.kind && (kind != Kind::downloading || progress == o.progress);
    }
};

// What the player shows the views: the queue and its current track, the
// playback state, what the picture holds, whether previous and next are
// available, the cloud wait, the last direction and the volume before mute.
// Each change is sent once (the views connect to the player's signals for the
// track, state, picture and queue) and the view state follows. Main thread.
class PlayerState : public QObject, public LoudnessScannerPlayer {
    Q_OBJECT
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY hasPreviousChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY hasNextChanged)
    Q_PROPERTY(double volumeBeforeMute READ volumeBeforeMute NOTIFY volumeBeforeMuteChanged)

public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    // A new current track supersedes the backends' loads; the backend choice
    // says whether it shows a picture; a measured loudness goes to `audio`;
    // `lists` holds the play mode of the list the queue plays.
    PlayerState(PlaybackBackends& backends, const PlaybackBackendChoice& choice, PlayerAudioSettings& audio,
                const PlaylistPlaybackSettings& lists, std::optional<std::uint64_t> randomSeed);
    ~PlayerState() override;

    std::shared_ptr<Track> currentTrack() const override { return currentTrack_; }
    PlaybackState playbackState() const override { return playbackState_; }
    // A freshly measured loudness reaches the audio engine while the track plays there.
    void applyAnalyzedLoudness(const std::shared_ptr<Track>& track) override;
    PlaybackVisualContentState currentVisualContentState() const { return visualContentState_; }
    bool hasPrevious() const { return hasPrevious_; }
    bool hasNext() const { return hasNext_; }
    const TrackDownloadState& trackDownloadState() const { return trackDownloadState_; }
    TrackChangeDirection lastTrackChangeDirection() const { return lastTrackChangeDirection_; }
    // The player moved to the current track by itself because the one before
    // it failed or its station stopped: no choice of the listener's.
    bool currentTrackFollowsFailure() const { return currentTrackFollowsFailure_; }
    // The next change of the current track is such a move.
    void markNextTrackFollowsFailure() { nextTrackFollowsFailure_ = true; }
    // The play mode of the queue's list: its custom playlist's, else the setting.
    PlayMode effectivePlayMode() const;
    bool isCompanionMode() const { return isCompanionMode_; }
    // The current item's length in seconds; 0 when unknown.
    double duration() const { return duration_; }
    double volumeBeforeMute() const { return volumeBeforeMute_; }
    void setVolumeBeforeMute(double volume);
    const Tracks& queue() const { return entries_.tracks(); }
    int currentIndex() const { return entries_.currentIndex(); }
    // The entries, the current position, the list they came from.
    PlayerQueue& entries() { return entries_; }
    const PlayerQueue& entries() const { return entries_; }

    const PlaybackViewState& playbackViewState() const;
    PlaybackViewStatePublisher& playbackViewStatePublisher() { return *viewStatePublisher_; }
    void publishPlaybackViewState();

    // Publishes the current track again, the same object, as a change of it:
    // for a track whose attributes changed in place (a station's logo
    // arriving as artwork).
    void republishCurrentTrack();
    void assignCurrentTrack(std::shared_ptr<Track> track);
    void assignPlaybackState(const PlaybackState& state);
    void assignQueue(Tracks queue);
    void assignDirection(TrackChangeDirection direction);
    void assignTrackDownloadState(const TrackDownloadState& state);
    void assignVisualContentState(PlaybackVisualContentState state);
    // Set without announcing: their owners (the modes, the timeline) announce.
    void assignCompanionMode(bool on) { isCompanionMode_ = on; }
    void assignDuration(double seconds) { duration_ = seconds; }
    void updateNavigationAvailability();
    // From the current track and its backend.
    void updateVisualContentState();

Q_SIGNALS:
    void currentTrackChanged(const std::shared_ptr<corvanel::Track>& track);
    void playbackStateChanged(const corvanel::PlaybackState& state);
    void queueChanged();
    void visualContentStateChanged(corvanel::PlaybackVisualContentState state);
    void hasPreviousChanged(bool value);
    void hasNextChanged(bool value);
    void trackDownloadStateChanged();
    void lastTrackChangeDirectionChanged();
    void volumeBeforeMuteChanged(double value);

private:
    PlaybackViewState buildViewState() const;

    PlaybackBackends& backends_;
    const PlaybackBackendChoice& choice_;
    PlayerAudioSettings& audio_;
    const PlaylistPlaybackSettings& lists_;
    PlayerQueue entries_;
    std::unique_ptr<PlaybackViewStatePublisher> viewStatePublisher_;
    std::shared_ptr<Track> currentTrack_;
    bool currentUsesVideoBackend_ = false;
    PlaybackState playbackState_;
    PlaybackVisualContentState visualContentState_ = PlaybackVisualContentState::unknown;
    bool hasPrevious_ = false;
    bool hasNext_ = false;
    TrackDownloadState trackDownloadState_;
    TrackChangeDirection lastTrackChangeDirection_ = TrackChangeDirection::next;
    bool currentTrackFollowsFailure_ = false;
    bool nextTrackFollowsFailure_ = false;
    double volumeBeforeMute_ = 0.7;
    bool isCompanionMode_ = false;
    double duration_ = 0;
};

}  // namespace corvanel
