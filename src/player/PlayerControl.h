#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "player/PlayerTrackLoader.h"
#include "player/PlayerTransport.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Clock;
class LibraryManager;
class ListeningStatsSessionTracker;
class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackends;
class PlayerAudioSettings;
class PlayerCurrentEntry;
class PlayerEventRecorder;
class PlayerLoading;
class PlayerNavigator;
class PlayerPlaybackModes;
class PlayerSessionPersistence;
class PlayerSessionWriter;
class PlayerState;
class PlayerStateChanges;
class PlayerTimeline;
class SettingsManager;
class Track;
class WindowIconUpdater;

// The transport: play, pause, stop, seek, volume, next and previous, and the
// queue it plays. Every command of a key, a button, a report or a restore
// ends here; it moves the parts below it and nothing above it. A failed load
// that must move the queue on or stop it comes here too. Main thread.
class PlayerControl final : public QObject, public PlayerTransport {
    Q_OBJECT

public:
    // What the transport moves and reads.
    struct Parts {
        PlayerState& state;
        PlayerPlaybackModes& modes;
        PlaybackBackends& backends;
        PlayerTimeline& timeline;
        PlayerEventRecorder& recorder;
        ListeningStatsSessionTracker& listeningStats;
        const PlayerAudioSettings& audio;
        PlayerSessionWriter& sessionWriter;
        PlayerSessionPersistence& session;
        PlayerStateChanges& stateChanges;
        PlayerCurrentEntry& currentEntry;
        PlayerLoading& loading;
        PlayerNavigator& navigator;
        std::shared_ptr<NowPlayingCenter> nowPlaying;
        SettingsManager& settings;
        Clock& clock;
        std::function<LibraryManager&()> library;
        LoudnessScanner* loudnessScanner;  // the shared one when null
        std::function<std::shared_ptr<WindowIconUpdater>()> windowIcon;
    };

    explicit PlayerControl(Parts parts);
    ~PlayerControl() override;

    void play(bool reclaimAudioSession = false) override;
    // Plays `track`: the entry that holds it, else a queue of it alone.
    void play(const std::shared_ptr<Track>& track, bool reclaimAudioSession = false);
    void pause() override;
    void togglePlayPause() override;
    void stop() override;
    void seek(double seconds) override;
    // Non-finite: ignored, the volume stays; else limited to 0...1.
    void setVolume(double volume) override;
    void toggleMute();
    bool playNext(std::optional<bool> play = std::nullopt,
                  QueueAdvanceTrigger trigger = QueueAdvanceTrigger::user) override;
    // Past the first seconds the track starts again; else the entry before.
    void playPrevious(std::optional<bool> play = std::nullopt) override;
    void setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                  const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                  std::optional<PlayMode> playMode) override;
    void setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                         const std::optional<PlaylistIdentifier>& identifier, bool touch) override;

Q_SIGNALS:
    // The current track was picked to play again (a row, a file opened).
    void currentTrackChosenAgain(const std::shared_ptr<corvanel::Track>& track);
    // The volume setting changed.
    void volumeChanged();
    // A pause was asked for (a key, a button): not one the player made itself.
    void pauseAsked();

private:
    void afterFailedLoad(LoadOutcome::Next next);

    Parts parts_;
};

}  // namespace corvanel
