#pragma once

#include "library/CloudDownloadWaiter.h"
#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "model/SettingsTargets.h"
#include "platform/dispatch/Clock.h"
#include "playback/AudioError.h"
#include "playback/AudioRoute.h"
#include "playback/AudioServiceDelegate.h"
#include "playback/LoudnessScanner.h"
#include "playback/PlaybackQueueController.h"
#include "playback/PlaybackSession.h"
#include "playback/PlaybackState.h"
#include "playback/PlaybackStateRestorer.h"
#include "playback/PlaybackViewState.h"
#include "playback/PlaybackVisualContentState.h"
#include "playback/VideoPlaybackBackend.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackBackends.h"
#include "player/PlaybackCommandSource.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerQueue.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackLoader.h"
#include "player/TrackChangeDirection.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanel {

class AudioFadeController;
class AudioService;
struct AudioLoadResult;
class WindowIconUpdater;
class LibraryManager;
class ListeningStatsService;
class ListeningStatsSessionTracker;
class NowPlayingCenter;
class PlaybackBackendChoice;
class PlayerSessionPersistence;
class PlayerSessionWriter;
class PlayerEventRecorder;
class PodcastStreamKeeper;
class PlaylistPlaybackSettings;
class PlaybackBackendService;
class PlaybackViewStatePublisher;
class SettingsManager;
class Track;
class UserDefaults;
struct Notification;

// Why the queue advances.
enum class QueueAdvanceTrigger { user, automatic, afterFailure };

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

// How the track about to be loaded was reached.
namespace OfflinePlaybackPolicy {
enum class Origin { directSelection, advance };
}

class PlayerBackendEvents;
class PlayerRouteFollower;

// The playback coordinator: the queue, the play modes, the three backends and
// which one is active, the session state machine and listening statistics.
// One shared instance, made lazily on the main thread and confined to it.
// Backend callbacks from other threads hop onto the main thread in order.
class PlayerManager : public QObject,
                      public AudioRouteManagerDelegate,
                      public PlaybackStateRestorerHost,
                      public PlayerSettingsTarget,
                      public LoudnessScannerPlayer,
                      private PlayerTrackLoaderHost,
                      private PlayerQueueEditorHost {
    Q_OBJECT
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY hasPreviousChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY hasNextChanged)
    Q_PROPERTY(double volumeBeforeMute READ volumeBeforeMute NOTIFY volumeBeforeMuteChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(bool isCompanionMode READ isCompanionMode WRITE setCompanionMode NOTIFY isCompanionModeChanged)

public:
    // What the player is made of. Null members get the process's defaults
    // (see makeDefaultPlayerDependencies); owned members are kept for life.
    struct Dependencies {
        std::unique_ptr<AudioService> audioService;
        std::unique_ptr<VideoPlaybackBackend> videoPlaybackService;
        std::unique_ptr<PodcastStreamingBackend> podcastStreamingService;
        std::unique_ptr<AudioRouteMonitor> audioRouteManager;
        std::shared_ptr<NowPlayingCenter> nowPlaying;
        std::shared_ptr<WindowIconUpdater> windowIcon;
        CloudDownloadWaiter* cloudDownloads = nullptr;  // CloudDownloadWaiter::system() when null
        ListeningStatsService* listeningStatsService = nullptr;  // the shared one when null
        SettingsManager* settings = nullptr;  // the shared one when null
        LibraryManager* library = nullptr;  // the shared one, reached on first use, when null
        UserDefaults* defaults = nullptr;  // the standard user defaults when null
        Clock* clock = nullptr;  // Clock::shared() when null
        LoudnessScanner* loudnessScanner = nullptr;  // the shared one when null
        // Keeps a completed podcast stream as the episode's download; none when kept nothing.
        std::function<QCoro::Task<std::optional<QUrl>>(QUuid trackID, QUrl originalURL, QUrl temporaryURL,
                                                       QString contentType)>
            storeCompletedPodcastStream;
        // Whether a local file with a video extension holds a picture.
        std::function<bool(const QString& path)> fileHasVideoStream;
        std::optional<std::uint64_t> randomSeed;  // shuffles; random when none
    };

    explicit PlayerManager(Dependencies dependencies, QObject* parent = nullptr);
    ~PlayerManager() override;

    // The process's player, made on first use from the default dependencies.
    static PlayerManager& shared();
    // Installs a player as the shared one (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<PlayerManager> player);
    static bool hasShared();

    // --- Published state ---------------------------------------------------
    std::shared_ptr<Track> currentTrack() const override { return currentTrack_; }
    // Publishes the current track again, the same object, as a change of it:
    // for a track whose attributes changed in place (a station's logo
    // arriving as artwork).
    void republishCurrentTrack();
    PlaybackState playbackState() const override { return playbackState_; }
    double currentTime() const { return timeline_->currentTime(); }
    double duration() const { return timeline_->duration(); }
    const PlaybackViewState& playbackViewState() const;
    PlaybackViewStatePublisher& playbackViewStatePublisher() { return *viewStatePublisher_; }
    PlaybackVisualContentState currentVisualContentState() const { return currentVisualContentState_; }
    bool hasPrevious() const { return hasPrevious_; }
    bool hasNext() const { return hasNext_; }
    const TrackDownloadState& trackDownloadState() const { return trackDownloadState_; }
    TrackChangeDirection lastTrackChangeDirection() const { return lastTrackChangeDirection_; }
    double volumeBeforeMute() const { return volumeBeforeMute_; }
    const std::vector<std::shared_ptr<Track>>& queue() const { return entries_.tracks(); }
    int currentIndex() const override { return entries_.currentIndex(); }
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    bool isCompanionMode() const { return isCompanionMode_; }
    void setCompanionMode(bool on);

    // --- Play mode, rate, audio settings ------------------------------------
    // The play mode of the queue's list: its custom playlist's, else the setting.
    PlayMode playMode() const;
    PlayMode effectivePlayMode() const override;
    void persistPlayMode(PlayMode mode);
    void applyPersistedPlaybackRate();
    float effectivePlaybackRate() const;
    float effectiveVideoPlaybackRate() const;
    double nowPlayingPlaybackRate() const { return effectiveVideoPlaybackRate(); }
    void applyEffectivePlaybackRate();
    void applyMeasuredLoudness(const std::shared_ptr<Track>& track);
    void applyAnalyzedLoudness(const std::shared_ptr<Track>& track) override { applyMeasuredLoudness(track); }

    double fadeDuration() const { return audio_->fadeDuration(); }
    void setFadeDuration(double seconds) override;
    void setLoudnessNormalizationEnabled(bool enabled) override;
    double targetLoudness() const { return audio_->targetLoudness(); }
    void setTargetLoudness(double lufs) override;
    bool peakLimiterEnabled() const { return audio_->peakLimiterEnabled(); }
    void setPeakLimiterEnabled(bool enabled) override;
    double baseVolumeBoost() const { return audio_->baseVolumeBoost(); }
    void setBaseVolumeBoost(double factor) override;

    void publishPlaybackViewState();
    void updateNavigationAvailability();
    // From the current track and its backend.
    void updateVisualContentState();

    // --- Queue ---------------------------------------------------------------
    void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                  const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                  std::optional<PlayMode> playMode) override;
    void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                         const std::optional<PlaylistIdentifier>& identifier, bool touch) override;
    void playNextInQueue(const std::shared_ptr<Track>& track);
    void updateQueue(const std::vector<std::shared_ptr<Track>>& tracks);
    void playQueueItem(int index);
    void removeQueueItem(int index);
    void moveQueueItem(int from, int to);

    const std::vector<std::shared_ptr<Track>>& originalPlaylistTracks() const override {
        return entries_.originalTracks();
    }
    void setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) override;
    const std::optional<PlaylistIdentifier>& originalPlaylistIdentifier() const override {
        return entries_.originalIdentifier();
    }
    void setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) override;
    void shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) override;

    // --- Transport -----------------------------------------------------------
    void play(bool reclaimAudioSession = false);
    void play(const std::shared_ptr<Track>& track, bool reclaimAudioSession = false);
    void pause();
    void stop();
    void seek(double seconds);
    // Non-finite: ignored, the volume stays; else limited to 0...1.
    void setVolume(double volume);
    void toggleMute();

    // --- Navigation and play modes -------------------------------------------
    bool playNext(std::optional<bool> play = std::nullopt, QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user);
    void playPrevious(std::optional<bool> play = std::nullopt);
    void setPlayMode(PlayMode mode);
    bool handlePlaylistSourceRemoved(const QUuid& playlistID, const QSet<QUuid>& removedTrackIDs,
                                     const QSet<QUuid>& orphanedTrackIDs);
    void closePlaybackAfterSourceRemoval();
    int previousQueueIndex() const;
    std::shared_ptr<Track> upcomingTrack() const;

    // --- Loading -------------------------------------------------------------
    void playCurrentTrack();
    void loadPodcastStream(const std::shared_ptr<Track>& track);
    void didStartTrack(double duration, const std::shared_ptr<Track>& track);

    // --- Backend events ------------------------------------------------------
    void handleBackendStateChange(const PlaybackState& state, PlaybackBackend backend);
    void handleTimeUpdate(PlaybackBackend backend, double time, double duration);
    void handleBackendPlaybackFinished(PlaybackBackend backend);
    void handlePlaybackFailure(const AudioError& error, PlaybackBackend backend, const QString& serviceName);
    bool advanceAfterFailure(const std::optional<QUuid>& trackID, bool markUnavailable, bool autoAdvance);
    void logFacadeCommand(const QString& command, PlaybackCommandSource source);

    // --- Persistence ---------------------------------------------------------
    // The list a started track belongs to: the queue's, when the track is in it.
    std::optional<PlaylistIdentifier> playlistIdentifierForStartedTrack(const std::shared_ptr<Track>& track) const;
    PlayerSessionWriter& sessionWriter() { return *writer_; }
    // At quit: the snapshot (stopped now) and the exact position.
    void persistForTermination();

    // --- Backend choice ------------------------------------------------------
    PlaybackBackend backend(const Track& track) const;

    // --- Restore at launch -----------------------------------------------------
    PlaybackStateRestorer& restorer() { return *restorer_; }
    // The shell's application icon, once the shell exists; none keeps the icon as it is.
    void setWindowIconUpdater(std::shared_ptr<WindowIconUpdater> updater);
    // While set, a play with nothing to play waits for the restore to finish.
    void setPlaybackStateRestoreInProgress(bool inProgress);
    bool playbackStateRestoreInProgress() const;
    bool deferPlayUntilRestore();

    // --- Collaborators -------------------------------------------------------
    AudioService& audioService() { return backends_->audio(); }
    VideoPlaybackBackend& videoPlaybackService() { return backends_->video(); }
    PodcastStreamingBackend& podcastStreamingService() { return backends_->podcast(); }
    AudioRouteMonitor& audioRouteManager() { return *audioRouteManager_; }
    AudioFadeController& fadeController() { return backends_->fades(); }
    ListeningStatsSessionTracker& listeningStats() { return *listeningStats_; }
    PlayerEventRecorder& eventRecorder() { return *recorder_; }
    PlaybackBackend activeBackend() const { return backends_->active(); }
    std::optional<QUuid> loadedTrackID() const { return loader_->loadedTrackID(); }
    bool needsReload() const { return loader_->needsReload(); }
    int consecutiveFailures() const { return loader_->consecutiveFailures(); }
    static constexpr int kMaxConsecutiveFailures = PlayerTrackLoader::kMaxConsecutiveFailures;
    PlayerTimeline& timeline() { return *timeline_; }
    bool pendingAudioAutoplay() const { return backends_->pendingAudioAutoplay(); }
    bool wasPausedByRouteChange() const;
    bool isRouteChangeResumePending() const;
    // Raised by stop, every change of the current track and every new load
    // attempt: a load or cloud wait that began under an older one does nothing.
    std::uint64_t loadGeneration() const { return backends_->generation(); }

    // --- Backend reports (main thread; PlayerBackendEvents brings them here) ---
    void handleVisualContentState(PlaybackVisualContentState state);
    // Main thread (the route monitor reports there).
    void handleAudioRouteChange(AudioRoute from, AudioRoute to) override;

Q_SIGNALS:
    // Sent before a change that views reading the settings must see (volume).
    void objectWillChange();
    void currentTrackChanged(const std::shared_ptr<corvanel::Track>& track);
    void playbackStateChanged(const corvanel::PlaybackState& state);
    // Another backend (audio engine, video player, podcast stream) holds the track.
    void activeBackendChanged();
    // (currentTime, duration)
    void timeUpdated(double currentTime, double duration);
    void visualContentStateChanged(corvanel::PlaybackVisualContentState state);
    void hasPreviousChanged(bool value);
    void hasNextChanged(bool value);
    void trackDownloadStateChanged();
    void lastTrackChangeDirectionChanged();
    void volumeBeforeMuteChanged(double value);
    void queueChanged();
    void playbackRateChanged(float rate);
    void isCompanionModeChanged(bool on);

private:
    void assignCurrentTrack(std::shared_ptr<Track> track);
    void assignPlaybackState(const PlaybackState& state);
    void assignQueue(std::vector<std::shared_ptr<Track>> queue);
    void assignDirection(TrackChangeDirection direction);
    void assignTrackDownloadState(const TrackDownloadState& state);
    void assignVisualContentState(PlaybackVisualContentState state);
    PlaybackViewState buildViewState() const;
    std::optional<QUuid> customPlaylistID() const;
    void beginTrackChange();
    void finishStop();
    float userVolume() const;
    void switchToEntry(int k, TrackChangeDirection direction);
    void afterNavigation(bool willPlay);

    // PlayerTrackLoaderHost
    std::shared_ptr<Track> trackBeingLoaded() const override;
    PlaybackBackend backendForLoad(const Track& track) const override;
    void loaderDidChangeState(const PlaybackState& state) override;
    QString loaderStateName() const override;
    void loaderCloudDownloadStarted() override;
    void loaderCloudDownloadEnded(bool downloaded) override;
    float loaderAudioRate() const override;
    float loaderVideoRate() const override;
    double loaderFadeSeconds() const override;
    float loaderUserVolume() const override;
    double loaderDuration() const override;
    void setLoaderDuration(double seconds) override;
    void loaderApplyStartPosition(const std::shared_ptr<Track>& track) override;
    void loaderHoldPaused(const std::shared_ptr<Track>& track) override;
    void loaderRecordEvent(const QString& name, const QString& reason, const QString& newState) override;
    void loaderDidStartTrack(double duration, const std::shared_ptr<Track>& track) override;
    void loaderDidStartAudio(const std::shared_ptr<Track>& track) override;
    int loaderQueueLength() const override;
    bool loaderAdvanceAfterFailure() override;
    void loaderStopAfterFailures() override;

    // PlayerQueueEditorHost
    std::shared_ptr<Track> editedCurrentTrack() const override;
    bool editedQueueIsPlaying() const override;
    PlayMode editedPlayMode() const override;
    std::optional<QUuid> editedCustomPlaylistID() const override;
    void editorAssignQueue(Tracks queue) override;
    void editorAssignCurrentTrack(std::shared_ptr<Track> track) override;
    void editorNavigationChanged() override;
    void editorStop() override;
    void editorPlayCurrentTrack() override;
    void editorHoldCurrentTrack() override;
    void editorReplaceQueue(const Tracks& tracks, int index,
                            const std::optional<PlaylistIdentifier>& identifier) override;
    void editorPlayAlone(const std::shared_ptr<Track>& track) override;
    void editorForgetDeletedTrack(const QUuid& trackID) override;
    void editorClosePlayback() override;

    struct Private;
    std::unique_ptr<Private> d;
    PlayerQueue entries_;  // the entries, the current position, the list they came from

    // Fields (see the .cpp for their rules).
    std::shared_ptr<Track> currentTrack_;
    bool currentUsesVideoBackend_ = false;
    PlaybackState playbackState_;
    std::unique_ptr<PlaybackViewStatePublisher> viewStatePublisher_;
    PlaybackVisualContentState currentVisualContentState_ = PlaybackVisualContentState::unknown;
    SettingsManager* settings_ = nullptr;
    std::unique_ptr<PlaylistPlaybackSettings> lists_;  // play mode (cached) and speed of the queue's list
    bool hasPrevious_ = false;
    bool hasNext_ = false;
    TrackDownloadState trackDownloadState_;
    TrackChangeDirection lastTrackChangeDirection_ = TrackChangeDirection::next;
    double volumeBeforeMute_ = 0.7;
    float playbackRate_ = 1.0f;
    bool isApplyingPersistedPlaybackRate_ = false;
    bool isCompanionMode_ = false;
    std::unique_ptr<PlaybackBackends> backends_;  // the three backends, the active one, loads and fades
    std::unique_ptr<PlayerTimeline> timeline_;  // time, duration, held seek, start positions
    std::unique_ptr<PodcastStreamKeeper> podcastStreams_;  // completed streams kept as downloads
    std::unique_ptr<PlayerBackendEvents> events_;  // their reports, on the main thread
    std::unique_ptr<PlaybackBackendChoice> choice_;
    std::unique_ptr<PlayerAudioSettings> audio_;  // fades, loudness, limiter, boost
    std::unique_ptr<AudioRouteMonitor> audioRouteManager_;
    std::unique_ptr<PlayerRouteFollower> route_;  // pauses and engine restarts on device changes
    std::unique_ptr<ListeningStatsSessionTracker> listeningStats_;
    std::unique_ptr<PlayerTrackLoader> loader_;  // loads, starts and the failure rules
    std::unique_ptr<PlayerQueueEditor> editor_;  // play next, remove, move, shuffle, library removals
    std::unique_ptr<PlayerSessionPersistence> session_;  // last played, positions, snapshot, restore wait
    std::unique_ptr<PlayerSessionWriter> writer_;  // writes it as the player plays
    std::unique_ptr<PlayerEventRecorder> recorder_;  // diagnostics events and the session state machine
    std::unique_ptr<PlaybackStateRestorer> restorer_;
};

}  // namespace corvanel
