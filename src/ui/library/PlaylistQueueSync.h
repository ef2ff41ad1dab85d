#pragma once

#include "model/PlaylistIdentifier.h"
#include "model/SortType.h"

#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class PlayerManager;
class PlaylistViewState;
class Track;

// The list handed to the player, with the order it had then.
struct PlaybackSource {
    PlaylistIdentifier playlist;
    SortType sortType = SortType::customOrder;
    bool sortAscending = true;
};

// Hands the shown rows to the player and keeps its queue in step with the
// list they came from as that list changes. Main thread only.
class PlaylistQueueSync {
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    // A null player: nothing is played or synced.
    PlaylistQueueSync(PlayerManager* player, PlaylistViewState& state);

    // Hands the shown tracks to the player from `row` and records the source.
    void playTrack(int row);
    void recordCurrentPlaybackSource();
    const std::optional<PlaybackSource>& currentPlaybackSource() const { return source_; }
    Tracks tracksForPlaybackSource(const PlaybackSource& source);
    void syncPlaybackQueueWithSource();

private:
    PlayerManager* player_;
    PlaylistViewState& state_;
    std::optional<PlaybackSource> source_;
    bool sourceNeedsWholeList_ = false;
    QSet<QUuid> lastSourceIDs_;
};

}  // namespace corvanel
