#pragma once

#include "player/PlayerQueueEditor.h"

#include <functional>

namespace corvanel {

class LoudnessScanner;
class NowPlayingCenter;
class PlayerManager;

// Connects the queue editor to the player: what it reads of the player's
// state and what its edits change there. Also owns the editor, and closes
// playback when the library takes away everything it played. Main thread.
class PlayerQueueEditorBridge final : private PlayerQueueEditorHost {
public:
    PlayerQueueEditorBridge(PlayerManager& player, NowPlayingCenter& nowPlaying,
                            std::function<LoudnessScanner&()> scanner);
    ~PlayerQueueEditorBridge() override;
    PlayerQueueEditorBridge(const PlayerQueueEditorBridge&) = delete;
    PlayerQueueEditorBridge& operator=(const PlayerQueueEditorBridge&) = delete;

    PlayerQueueEditor& editor() { return editor_; }
    // Stops everything and empties the queue: its source is gone.
    void closePlaybackAfterSourceRemoval();

private:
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

    PlayerManager& player_;
    NowPlayingCenter& nowPlaying_;
    std::function<LoudnessScanner&()> scanner_;
    PlayerQueueEditor editor_;
};

}  // namespace corvanel
