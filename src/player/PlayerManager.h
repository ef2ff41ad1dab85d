#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "playback/AudioRoute.h"
#include "playback/PlaybackState.h"
#include "playback/VideoPlaybackBackend.h"
#include "player/PlaybackCommandSource.h"
#include "player/PlayerTransport.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace corvanel {

class AudioService;
class Clock;
class CloudDownloadWaiter;
class LibraryManager;
class ListeningStatsService;
class ListeningStatsSessionTracker;
class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackendChoice;
class PlaybackBackends;
class PlayerAudioSettings;
class PlayerBackendEvents;
class PlayerControl;
class PlayerCurrentEntry;
class PlayerEventRecorder;
class PlayerLaunchRestore;
class PlayerLoading;
class PlayerNavigator;
class PlayerPlaybackModes;
class PlayerQueueEditing;
class PlayerQueueEditor;
class PlayerRouteFollower;
class PlayerSessionWriter;
class PlayerState;
class PlayerStateChanges;
class PlayerTimeline;
class PlaylistPlaybackSettings;
struct PlayerLoadAttempts;
class SettingsManager;
class Track;
class UserDefaults;
class WindowIconUpdater;

// The playback coordinator: it composes the parts below (the published state,
// the play modes, navigation, loading, the transport, queue edits, the
// backends and their reports, time, the session written and restored,
// statistics), each made on the ones it needs, and offers the transport
// everyone uses. Callers that need one job reach its part.
// One shared instance, made lazily on the main thread and confined to it.
// Backend callbacks from other threads hop onto the main thread in order.
class PlayerManager : public QObject, public PlayerTransport {
    Q_OBJECT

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

    // --- What plays ------------------------------------------------------------
    std::shared_ptr<Track> currentTrack() const;
    PlaybackState playbackState() const;

    // --- Transport: the control part's --------------------------------------------
    void play(bool reclaimAudioSession = false) override;
    void play(const std::shared_ptr<Track>& track, bool reclaimAudioSession = false);
    void pause() override;
    void togglePlayPause() override;
    // A command a facade outside the player (the stage, the companion) sent:
    // the one way it reaches the player's event record.
    void recordFacadeCommand(const QString& command, PlaybackCommandSource source);
    void stop() override;
    void seek(double seconds) override;
    // Non-finite: ignored, the volume stays; else limited to 0...1.
    void setVolume(double volume) override;
    void toggleMute();
    bool playNext(std::optional<bool> play = std::nullopt,
                  QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user) override;
    void playPrevious(std::optional<bool> play = std::nullopt) override;

    // --- Queue -----------------------------------------------------------------
    void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                  const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                  std::optional<PlayMode> playMode) override;
    void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                         const std::optional<PlaylistIdentifier>& identifier, bool touch) override;

    // The shell's application icon, once the shell exists; none keeps the icon as it is.
    void setWindowIconUpdater(std::shared_ptr<WindowIconUpdater> updater);

    // --- Parts -----------------------------------------------------------------
    PlayerState& state() { return *state_; }
    PlayerPlaybackModes& modes() { return *modes_; }
    PlayerNavigator& navigator() { return *navigator_; }
    PlayerAudioSettings& audioSettings() { return *audio_; }
    PlayerQueueEditor& queueEditor();
    PlaybackBackends& backends() { return *backends_; }
    PlayerTimeline& timeline() { return *timeline_; }
    PlayerLoading& loading() { return *loading_; }
    ListeningStatsSessionTracker& listeningStats() { return *listeningStats_; }
    PlayerEventRecorder& eventRecorder() { return *recorder_; }
    PlayerSessionWriter& sessionWriter() { return *writer_; }
    PlayerLaunchRestore& restore() { return *restore_; }
    PlayerRouteFollower& routeFollower() { return *route_; }
    PlayerBackendEvents& backendEvents() { return *events_; }
    PlayerStateChanges& stateChanges() { return *stateChanges_; }
    PlayerControl& control() { return *control_; }
    PlayerCurrentEntry& currentEntry() { return *currentEntry_; }

Q_SIGNALS:
    // Sent before a change that views reading the settings must see (volume).
    void objectWillChange();
    void currentTrackChanged(const std::shared_ptr<corvanel::Track>& track);
    // The current track was picked to play again (a row of a list, a file
    // opened), not resumed or stepped to: what follows a new pick follows
    // this one too.
    void currentTrackChosenAgain(const std::shared_ptr<corvanel::Track>& track);
    void playbackStateChanged(const corvanel::PlaybackState& state);
    // Another backend (audio engine, video player, podcast stream) holds the track.
    void activeBackendChanged();
    // (currentTime, duration)
    void timeUpdated(double currentTime, double duration);
    void queueChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;                   // the collaborators it was given
    std::unique_ptr<PlaybackBackendChoice> choice_;  // which backend plays a track
    std::unique_ptr<PlaybackBackends> backends_;  // the three backends, the active one, loads and fades
    std::unique_ptr<PlayerAudioSettings> audio_;  // fades, loudness, limiter, boost
    std::unique_ptr<PlaylistPlaybackSettings> lists_;  // play mode (cached) and speed of the queue's list
    std::unique_ptr<PlayerState> state_;          // what it shows: track, state, queue, navigation
    std::unique_ptr<ListeningStatsSessionTracker> listeningStats_;
    std::unique_ptr<PlayerTimeline> timeline_;  // time, duration, held seek, start positions
    std::unique_ptr<PlayerPlaybackModes> modes_;  // play mode, speed, companion mode
    std::unique_ptr<PlayerEventRecorder> recorder_;  // diagnostics events and the session state machine
    std::unique_ptr<PlayerSessionWriter> writer_;   // last played, positions, snapshot as it plays
    std::unique_ptr<PlayerLoadAttempts> attempts_;  // failures in a row, the last track that played
    std::unique_ptr<PlayerStateChanges> stateChanges_;  // every change of the playback state
    std::unique_ptr<PlayerCurrentEntry> currentEntry_;  // the one way the current entry changes
    std::unique_ptr<PlayerLoading> loading_;       // loads, starts and the failure rules
    std::unique_ptr<PlayerNavigator> navigator_;        // next, previous, a chosen entry
    std::unique_ptr<PlayerControl> control_;  // the transport: play, pause, stop, seek, volume, queue
    std::unique_ptr<PlayerQueueEditing> editing_;  // play next, remove, move, shuffle, library removals
    std::unique_ptr<PlayerBackendEvents> events_;       // the backends' reports, on the main thread
    std::unique_ptr<PlayerRouteFollower> route_;  // pauses and engine restarts on device changes
    std::unique_ptr<PlayerLaunchRestore> restore_;  // the launch restore
};

}  // namespace corvanel
