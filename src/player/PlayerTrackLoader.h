#pragma once

#include "playback/AudioError.h"
#include "player/PlaybackBackend.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace corvanel {

class CloudDownloadWaiter;
class PlaybackBackendChoice;
class PlaybackBackends;
class PlayerAudioSettings;
class PlayerEventRecorder;
class PlayerPlaybackModes;
class PlayerState;
class PlayerStateChanges;
struct PlayerLoadAttempts;
class PlayerTimeline;
class SettingsManager;
class Track;
struct AudioLoadResult;

// What happened to a load of the current track. The loader decides; the
// player's loading part (PlayerLoading::apply) is the one place that acts.
struct LoadOutcome {
    enum class Kind {
        started,     // the backend plays it, `duration` seconds long
        heldPaused,  // loaded without autoplay: ready, paused
        failed,      // `reason` says why, `next` what follows
    };
    // After a failure: the next entry (playback stops when none follows),
    // stop, or the track stays current and the next play tries it again.
    enum class Next { advance, stop, stay };

    Kind kind = Kind::started;
    std::shared_ptr<Track> track;
    PlaybackBackend backend = PlaybackBackend::audio;
    double duration = 0;
    std::optional<AudioError> reason;
    Next next = Next::stay;
};

// Brings the current track into its backend and starts it, and decides what
// a failed load or a failing backend does to the queue. What happened to each
// load goes to the outcome handler it was given.
class PlayerTrackLoader {
public:
    // The parts a load reads and moves: the current track and its state, the
    // speed, fade and volume it starts with, and its time.
    struct Parts {
        PlaybackBackends& backends;
        const PlaybackBackendChoice& choice;
        CloudDownloadWaiter& cloudDownloads;
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        const PlayerAudioSettings& audio;
        const SettingsManager& settings;
        PlayerTimeline& timeline;
        PlayerEventRecorder& recorder;
        PlayerStateChanges& stateChanges;
        PlayerLoadAttempts& attempts;
        QObject& context;  // the loads' callbacks end with it
    };
    using OutcomeHandler = std::function<void(const LoadOutcome&)>;

    enum class Origin { directSelection, advance };
    static constexpr int kMaxConsecutiveFailures = 5;
    // Episodes from one host failing this many times in a row (whatever
    // played between them) stop playback: the host, not the episode, fails.
    static constexpr int kMostFailuresPerHost = 2;

    PlayerTrackLoader(Parts parts, OutcomeHandler outcomes);

    // Starts the current track: waits for its cloud copy first when needed.
    void playTrack(const std::shared_ptr<Track>& track, int index);
    void loadTrack(const std::shared_ptr<Track>& track, bool autoplay);
    void awaitCloudDownloadThenLoad(const QUrl& url, const std::optional<QUuid>& trackID,
                                    const std::shared_ptr<Track>& track);
    void handleAudioLoadResult(const std::optional<AudioLoadResult>& outcome, const std::optional<QUuid>& trackID);
    void loadAudio(const std::shared_ptr<Track>& track);
    void loadVideo(const std::shared_ptr<Track>& track);
    void loadPodcastStream(const std::shared_ptr<Track>& track);
    void finishMediaPlayerLoad(PlaybackBackend backend, const std::shared_ptr<Track>& track,
                               const std::optional<AudioError>& error);
    void handleLoadError(const AudioError& error, const QString& serviceName, const std::shared_ptr<Track>& track);
    void resumeLoadedBackend();
    void handlePlaybackFailure(const AudioError& error, PlaybackBackend backend, const QString& serviceName);
    // Tells the listener that the current track could not play, or, when it
    // had played, that its playback stopped; and why.
    void announceFailure(const AudioError& error, const std::shared_ptr<Track>& track);
    // Counts a failure of the current track and says what follows it.
    LoadOutcome::Next decideAfterFailure(const std::optional<QUuid>& trackID, bool markUnavailable, bool autoAdvance);

    // The failure rules.
    static bool marksUnavailable(AudioError::Case kind, PlaybackBackend backend, bool liveStream);
    static bool advancesAfter(AudioError::Case kind);
    // A live station list may be longer than the usual limit: each station gets its try.
    static int failureLimit(bool liveStream, int queueLength);

    int consecutiveFailures() const;
    void resetFailures();
    // An episode played to its end: its host works.
    void forgetFailingHost();
    bool needsReload() const { return needsReload_; }
    void setNeedsReload() { needsReload_ = true; }
    void clearNeedsReload() { needsReload_ = false; }
    const std::optional<QUuid>& loadedTrackID() const;
    void forgetLoadedTrack();
    void setOrigin(Origin origin) { origin_ = origin; }
    Origin origin() const { return origin_; }

private:
    void setStartVolume(double fade);
    float userVolume() const;
    double fadeSeconds() const;
    bool hadPlayed(const std::shared_ptr<Track>& track) const;
    // Counts a failure of the track's host; true when playback must stop for it.
    bool stopForFailingHost(const AudioError& error, const std::shared_ptr<Track>& track);
    void fail(const AudioError& error, const std::shared_ptr<Track>& track, PlaybackBackend backend,
              LoadOutcome::Next next);
    void finish(LoadOutcome::Kind kind, const std::shared_ptr<Track>& track, PlaybackBackend backend);

    Parts parts_;
    PlaybackBackends& backends_;
    OutcomeHandler outcomes_;
    PlayerLoadAttempts& attempts_;
    QString failingHost_;
    QStringList failingHostToasts_;  // the texts of its failures' toasts
    bool needsReload_ = false;
    QString movingOnToast_;  // the failure toast of a track moved to after a failure
    Origin origin_ = Origin::directSelection;
};

}  // namespace corvanel
