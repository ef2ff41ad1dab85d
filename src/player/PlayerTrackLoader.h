#pragma once

#include "playback/AudioError.h"
#include "player/PlaybackBackend.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

class QObject;

namespace corvanel {

class CloudDownloadWaiter;
class PlaybackBackends;
class PlaybackState;
class Track;
struct AudioLoadResult;

// What the loader reads from and reports to the player that owns it.
class PlayerTrackLoaderHost {
public:
    virtual ~PlayerTrackLoaderHost() = default;
    virtual std::shared_ptr<Track> trackBeingLoaded() const = 0;  // the current track
    virtual PlaybackBackend backendForLoad(const Track& track) const = 0;
    virtual void loaderDidChangeState(const PlaybackState& state) = 0;
    virtual QString loaderStateName() const = 0;
    virtual void loaderCloudDownloadStarted() = 0;
    virtual void loaderCloudDownloadEnded(bool downloaded) = 0;
    virtual float loaderAudioRate() const = 0;
    virtual float loaderVideoRate() const = 0;
    virtual double loaderFadeSeconds() const = 0;
    virtual float loaderUserVolume() const = 0;
    virtual double loaderDuration() const = 0;
    virtual void setLoaderDuration(double seconds) = 0;
    virtual void loaderApplyStartPosition(const std::shared_ptr<Track>& track) = 0;
    // Loaded without autoplay: paused, the desktop shows the track still.
    virtual void loaderHoldPaused(const std::shared_ptr<Track>& track) = 0;
    virtual void loaderRecordEvent(const QString& name, const QString& reason, const QString& newState) = 0;
    virtual void loaderDidStartTrack(double duration, const std::shared_ptr<Track>& track) = 0;
    virtual void loaderDidStartAudio(const std::shared_ptr<Track>& track) = 0;
    virtual int loaderQueueLength() const = 0;
    // Plays the next entry after a failure; false when none follows.
    virtual bool loaderAdvanceAfterFailure() = 0;
    virtual void loaderStopAfterFailures() = 0;
};

// Brings the current track into its backend and starts it, and decides what
// a failed load or a failing backend does to the queue.
class PlayerTrackLoader {
public:
    enum class Origin { directSelection, advance };
    static constexpr int kMaxConsecutiveFailures = 5;
    // Episodes from one host failing this many times in a row (whatever
    // played between them) stop playback: the host, not the episode, fails.
    static constexpr int kMostFailuresPerHost = 2;

    PlayerTrackLoader(PlayerTrackLoaderHost& host, PlaybackBackends& backends, CloudDownloadWaiter& cloudDownloads,
                      QObject& context);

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
    // True when playback stopped.
    bool advanceAfterFailure(const std::optional<QUuid>& trackID, bool markUnavailable, bool autoAdvance);

    // The failure rules.
    static bool marksUnavailable(AudioError::Case kind, PlaybackBackend backend, bool liveStream);
    static bool advancesAfter(AudioError::Case kind);
    // A live station list may be longer than the usual limit: each station gets its try.
    static int failureLimit(bool liveStream, int queueLength);

    int consecutiveFailures() const { return consecutiveFailures_; }
    void resetFailures() { consecutiveFailures_ = 0; }
    // An episode played to its end: its host works.
    void forgetFailingHost();
    bool needsReload() const { return needsReload_; }
    void setNeedsReload() { needsReload_ = true; }
    void clearNeedsReload() { needsReload_ = false; }
    const std::optional<QUuid>& loadedTrackID() const { return loadedTrackID_; }
    void forgetLoadedTrack() { loadedTrackID_.reset(); }
    void setOrigin(Origin origin) { origin_ = origin; }
    Origin origin() const { return origin_; }

private:
    void setStartVolume(double fade);
    // Counts a failure of the track's host; true when playback stopped for it.
    bool stopForFailingHost(const AudioError& error, const std::shared_ptr<Track>& track);

    PlayerTrackLoaderHost& host_;
    PlaybackBackends& backends_;
    CloudDownloadWaiter& cloudDownloads_;
    QObject& context_;
    int consecutiveFailures_ = 0;
    QString failingHost_;
    QStringList failingHostToasts_;  // the texts of its failures' toasts
    bool needsReload_ = false;
    std::optional<QUuid> loadedTrackID_;
    Origin origin_ = Origin::directSelection;
};

}  // namespace corvanel
