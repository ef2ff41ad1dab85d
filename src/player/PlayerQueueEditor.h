#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"

#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class PlaybackViewStatePublisher;
struct Notification;
class PlayerQueue;
class Track;

// What the queue editor asks of the player it edits for.
class PlayerQueueEditorHost {
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    virtual ~PlayerQueueEditorHost() = default;
    virtual std::shared_ptr<Track> editedCurrentTrack() const = 0;
    virtual bool editedQueueIsPlaying() const = 0;
    virtual PlayMode editedPlayMode() const = 0;
    virtual std::optional<QUuid> editedCustomPlaylistID() const = 0;
    // The queue's entries changed (the player publishes them).
    virtual void editorAssignQueue(Tracks queue) = 0;
    virtual void editorAssignCurrentTrack(std::shared_ptr<Track> track) = 0;
    virtual void editorNavigationChanged() = 0;
    virtual void editorStop() = 0;
    virtual void editorPlayCurrentTrack() = 0;
    // The current entry changed while paused: load it on the next play.
    virtual void editorHoldCurrentTrack() = 0;
    // A new queue of `tracks` at `index`, keeping the list it came from.
    virtual void editorReplaceQueue(const Tracks& tracks, int index,
                                    const std::optional<PlaylistIdentifier>& identifier) = 0;
    // A queue of this one track, playing.
    virtual void editorPlayAlone(const std::shared_ptr<Track>& track) = 0;
    virtual void editorForgetDeletedTrack(const QUuid& trackID) = 0;
    virtual void editorClosePlayback() = 0;
};

// The queue edits a person makes while playing (play next, remove, move,
// shuffle and back) and the edits the library forces (deleted tracks, removed
// playlists). The current entry keeps playing wherever it can.
class PlayerQueueEditor {
public:
    using Tracks = PlayerQueueEditorHost::Tracks;

    PlayerQueueEditor(PlayerQueueEditorHost& host, PlayerQueue& entries, PlaybackViewStatePublisher& publisher);

    void playNextInQueue(const std::shared_ptr<Track>& track);
    // The list shown changed order or content: keep the current entry's place.
    void updateQueue(const Tracks& tracks);
    void removeQueueItem(int index);
    void moveQueueItem(int from, int to);
    void removeDeletedTrack(const QUuid& deleted);
    // The library's kTrackWasDeleted notice: the track it names.
    void removeDeletedTrack(const Notification& trackWasDeleted);
    // Before a start: a current entry deleted from the library is dropped with
    // every other such entry and the first one left becomes current. False
    // when nothing is left to play.
    bool settleOnPlayableEntry();
    void shuffleCurrentQueue();
    void restoreOriginalQueueOrder();
    // True when the removal closed playback.
    bool handlePlaylistSourceRemoved(const QUuid& playlistID, const QSet<QUuid>& removedTrackIDs,
                                     const QSet<QUuid>& orphanedTrackIDs);

private:
    PlayerQueueEditorHost& host_;
    PlayerQueue& entries_;
    PlaybackViewStatePublisher& publisher_;
};

}  // namespace corvanel
