#pragma once

#include "player/PlayerQueueEditor.h"

#include <QObject>
#include <functional>

namespace corvanel {

class ListeningStatsSessionTracker;
class LoudnessScanner;
class NowPlayingCenter;
class PlaybackBackends;
class PlayerCurrentEntry;
class PlayerLoading;
class PlayerSessionPersistence;
class PlayerStateChanges;
class PlayerTimeline;
class PlayerTransport;

// Owns the queue editor and is the one place that acts on what its edits
// ask of playback; closes playback when the library takes away everything it
// played; reorders the queue when shuffle starts or ends. Main thread.
class PlayerQueueEditing final {
public:
    // What the edits' steps move, and what closing playback clears.
    struct Parts {
        PlayerTransport& transport;
        PlayerState& state;
        const PlayerPlaybackModes& modes;
        PlayerStateChanges& stateChanges;
        PlayerCurrentEntry& currentEntry;
        PlaybackBackends& backends;
        PlayerLoading& loading;
        PlayerTimeline& timeline;
        ListeningStatsSessionTracker& listeningStats;
        PlayerSessionPersistence& session;
        NowPlayingCenter& nowPlaying;
        std::function<LoudnessScanner&()> scanner;
    };

    explicit PlayerQueueEditing(Parts parts);
    ~PlayerQueueEditing();
    PlayerQueueEditing(const PlayerQueueEditing&) = delete;
    PlayerQueueEditing& operator=(const PlayerQueueEditing&) = delete;

    PlayerQueueEditor& editor() { return editor_; }
    // Stops everything and empties the queue: its source is gone.
    void closePlaybackAfterSourceRemoval();
    // Acts on one step of an edit.
    void apply(const QueueEditStep& step);

private:
    Parts parts_;
    PlayerQueueEditor editor_;
    QMetaObject::Connection shuffleFollower_;
};

}  // namespace corvanel
