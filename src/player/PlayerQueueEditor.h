#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"

#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

struct Notification;
class PlayerCurrentEntry;
class PlayerPlaybackModes;
class PlayerQueue;
class PlayerState;
class Track;

// What an edit of the queue asks of playback, beyond the entries and the
// current track it sets itself. Each step goes, as it comes, to the one place
// that acts on them (PlayerQueueEditing::apply).
struct QueueEditStep {
    using Tracks = std::vector<std::shared_ptr<Track>>;
    enum class Kind {
        stop,           // the current entry is about to go
        playCurrent,    // a new current entry, while playing
        holdCurrent,    // a new current entry, while paused: it loads on the next play
        playAlone,      // a queue of `track` alone, playing
        replaceQueue,   // a new queue of `tracks` at `index`, keeping the list `identifier`
        forgetDeleted,  // the session forgets the deleted `trackID`
        closePlayback,  // the queue's source is gone: everything stops
    };
    Kind kind = Kind::stop;
    std::shared_ptr<Track> track;
    Tracks tracks;
    int index = -1;
    std::optional<PlaylistIdentifier> identifier;
    QUuid trackID;
};

// The queue edits a person makes while playing (play next, remove, move,
// shuffle and back) and the edits the library forces (deleted tracks, removed
// playlists). The current entry keeps playing wherever it can; when it goes,
// the entry that takes its place is switched to like any other.
class PlayerQueueEditor {
public:
    using Tracks = QueueEditStep::Tracks;
    using StepHandler = std::function<void(const QueueEditStep&)>;

    PlayerQueueEditor(PlayerState& state, const PlayerPlaybackModes& modes, PlayerCurrentEntry& currentEntry,
                      StepHandler steps);

    void playNextInQueue(const std::shared_ptr<Track>& track);
    // The list shown changed order or content: keep the current entry's place.
    void updateQueue(const Tracks& tracks);
    void removeQueueItem(int index);
    void moveQueueItem(int from, int to);
    void removeDeletedTrack(const QUuid& deleted);
    // The library's kTrackWasDeleted notice: the track it names.
    void removeDeletedTrack(const Notification& trackWasDeleted);
    void shuffleCurrentQueue();
    void restoreOriginalQueueOrder();
    // True when the removal closed playback.
    bool handlePlaylistSourceRemoved(const QUuid& playlistID, const QSet<QUuid>& removedTrackIDs,
                                     const QSet<QUuid>& orphanedTrackIDs);

private:
    void step(QueueEditStep::Kind kind);
    void replaceQueue(const Tracks& tracks, int index);

    PlayerState& state_;
    PlayerQueue& entries_;
    const PlayerPlaybackModes& modes_;
    PlayerCurrentEntry& currentEntry_;
    StepHandler steps_;
};

}  // namespace corvanel
