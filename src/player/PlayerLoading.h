#pragma once

#include "player/PlayerTrackLoader.h"

#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class ListeningStatsSessionTracker;
class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackendChoice;
class PlayerCurrentEntry;
class PlayerSessionWriter;
class PlayerStateChanges;
class SettingsManager;
struct PlayerLoadAttempts;

// Owns the track loader and the choice of backend for each track, starts
// the current entry, and is the one place that acts on what happened to a
// load: a start is announced, a pause held; a failure that moves the queue
// on or stops it is handed to the transport (failedLoadAsks). Main thread.
class PlayerLoading final : public QObject {
    Q_OBJECT

public:
    // What a load reads and moves, and what a start or a failure tells.
    struct Parts {
        PlaybackBackends& backends;
        const PlaybackBackendChoice& choice;
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        const PlayerAudioSettings& audio;
        PlayerTimeline& timeline;
        PlayerEventRecorder& recorder;
        PlayerStateChanges& stateChanges;
        PlayerLoadAttempts& attempts;
        PlayerCurrentEntry& currentEntry;
        PlayerSessionWriter& sessionWriter;
        ListeningStatsSessionTracker& listeningStats;
        CloudDownloadWaiter& cloudDownloads;
        NowPlayingCenter& nowPlaying;
        SettingsManager& settings;
        std::function<void(const std::shared_ptr<Track>&)> showTrackIcon;  // the window icon
        std::function<LoudnessScanner&()> scanner;
    };

    explicit PlayerLoading(Parts parts);
    ~PlayerLoading() override;
    PlayerLoading(const PlayerLoading&) = delete;
    PlayerLoading& operator=(const PlayerLoading&) = delete;

    PlayerTrackLoader& loader() { return *loader_; }
    const PlayerTrackLoader& loader() const { return *loader_; }
    PlaybackBackend backend(const Track& track) const;
    const PlaybackBackendChoice& choice() const { return parts_.choice; }
    // Starts the current entry, after dropping entries deleted from the library.
    void playCurrentTrack();
    // The current entry changed while paused: it loads on the next play.
    void holdCurrentTrack();
    // Acts on what happened to a load.
    void apply(const LoadOutcome& outcome);

Q_SIGNALS:
    // A load failed and the queue must move on (`advance`: to the next
    // entry, stopping when none follows) or stop.
    void failedLoadAsks(corvanel::LoadOutcome::Next next);

private:
    // Before a start: a current entry deleted from the library is dropped with
    // every other such entry and the first one left becomes current. False
    // when nothing is left to play.
    bool settleOnPlayableEntry();

    Parts parts_;
    std::unique_ptr<PlayerTrackLoader> loader_;
};

}  // namespace corvanel
