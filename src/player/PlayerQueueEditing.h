#pragma once

#include "player/PlayerQueueEditor.h"

#include <functional>

namespace corvanel {

class LoudnessScanner;
class NowPlayingCenter;
class PlayerManager;

// Owns the queue editor and is the one place that acts on what its edits
// ask of playback; closes playback when the library takes away everything it
// played. Main thread.
class PlayerQueueEditing final {
public:
    PlayerQueueEditing(PlayerManager& player, NowPlayingCenter& nowPlaying, std::function<LoudnessScanner&()> scanner);
    ~PlayerQueueEditing();
    PlayerQueueEditing(const PlayerQueueEditing&) = delete;
    PlayerQueueEditing& operator=(const PlayerQueueEditing&) = delete;

    PlayerQueueEditor& editor() { return editor_; }
    // Stops everything and empties the queue: its source is gone.
    void closePlaybackAfterSourceRemoval();
    // Acts on one step of an edit.
    void apply(const QueueEditStep& step);

private:
    PlayerManager& player_;
    NowPlayingCenter& nowPlaying_;
    std::function<LoudnessScanner&()> scanner_;
    PlayerQueueEditor editor_;
};

}  // namespace corvanel
