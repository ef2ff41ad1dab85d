#pragma once

#include "player/PlayerTrackLoader.h"

#include <functional>
#include <memory>

namespace corvanel {

class ListeningStatsSessionTracker;
class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackendChoice;
class PlayerSessionWriter;
class PlayerTransport;
class SettingsManager;

// Owns the track loader and the choice of backend for each track, starts
// the current entry, and is the one place that acts on what happened to a
// load: a start is announced, a failure advances or stops. Main thread.
class PlayerLoading final {
public:
    // What a load reads and moves, and what a start or a failure tells.
    struct Parts {
        QObject& context;  // the player: the loads' callbacks end with it
        PlayerTransport& transport;
        PlaybackBackends& backends;
        const PlaybackBackendChoice& choice;
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        const PlayerAudioSettings& audio;
        PlayerTimeline& timeline;
        PlayerEventRecorder& recorder;
        PlayerSessionWriter& sessionWriter;
        ListeningStatsSessionTracker& listeningStats;
        CloudDownloadWaiter& cloudDownloads;
        NowPlayingCenter& nowPlaying;
        SettingsManager& settings;
        std::function<void(const std::shared_ptr<Track>&)> showTrackIcon;  // the window icon
        std::function<LoudnessScanner&()> scanner;
    };

    explicit PlayerLoading(Parts parts);
    ~PlayerLoading();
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

private:
    // Before a start: a current entry deleted from the library is dropped with
    // every other such entry and the first one left becomes current. False
    // when nothing is left to play.
    bool settleOnPlayableEntry();

    Parts parts_;
    std::unique_ptr<PlayerTrackLoader> loader_;
};

}  // namespace corvanel
