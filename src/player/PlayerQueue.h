#pragma once

#include "model/PlayMode.h"
#include "model/PlaylistIdentifier.h"
#include "playback/PlaybackQueueController.h"

#include <QSet>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace corvanel {

class Track;

// The player's queue: its entries, the current position, the list it was
// made from (the order leaving shuffle returns to), the navigation the play
// modes allow and the shuffles. Knows nothing of playback or signals: the
// player applies what it answers. Main thread.
class PlayerQueue {
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;

    // Shuffles draw from a generator seeded with `seed`, random when none.
    explicit PlayerQueue(std::optional<std::uint64_t> seed = std::nullopt);

    const Tracks& tracks() const { return tracks_; }
    void setTracks(Tracks tracks) { tracks_ = std::move(tracks); }
    bool empty() const { return tracks_.empty(); }
    int count() const { return int(tracks_.size()); }
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index) { currentIndex_ = index; }

    // The list the queue was made from and its identifier.
    const Tracks& originalTracks() const { return originalTracks_; }
    void setOriginalTracks(Tracks tracks) { originalTracks_ = std::move(tracks); }
    const std::optional<PlaylistIdentifier>& originalIdentifier() const { return originalIdentifier_; }
    void setOriginalIdentifier(std::optional<PlaylistIdentifier> identifier) {
        originalIdentifier_ = std::move(identifier);
    }
    void clearOriginal();
    // The custom playlist the queue plays, if it plays one.
    std::optional<QUuid> customPlaylistID() const;
    // The list's identifier when `trackID` is one of its tracks.
    std::optional<PlaylistIdentifier> identifierForStartedTrack(const std::optional<QUuid>& trackID) const;

    // The first entry with this identity; -1 when none (or no identity).
    int indexOf(const std::optional<QUuid>& trackID) const;
    // The same in the list the queue was made from.
    int indexOfOriginal(const std::optional<QUuid>& trackID) const;

    // --- Navigation ------------------------------------------------------------
    struct Availability {
        bool hasPrevious = false;
        bool hasNext = false;
        bool operator==(const Availability&) const = default;
    };
    Availability availability(PlayMode mode) const;
    // See PlaybackQueueController::nextIndex.
    std::optional<int> nextIndex(PlayMode mode, std::optional<bool> automatic) const;
    // The entry before the current one, wrapping to the last; -1 without a valid position.
    int previousIndex() const;
    std::optional<int> upcomingIndex(PlayMode mode) const;
    // The entry at upcomingIndex, or none.
    std::shared_ptr<Track> upcomingTrack(PlayMode mode) const;
    // Where the current index goes when an entry moves from `from` to `to`.
    static int indexAfterMove(int current, int from, int to);

    // --- Shuffles ----------------------------------------------------------------
    // Fisher-Yates with our own index draw, so a seed gives the same order everywhere.
    void shuffle(Tracks& tracks);
    // A new order for a shuffled queue that wrapped: the entry just played is not first again.
    Tracks reshuffledAfterWrap(const std::optional<QUuid>& currentID);
    // A shuffled copy of `tracks` for a new queue: the kept current track (if
    // it is in the list), else the chosen start entry, else nothing goes first.
    enum class ShuffleStart { keptCurrent, chosenFirst, random };
    struct ShuffledList {
        Tracks tracks;
        ShuffleStart start = ShuffleStart::random;
    };
    ShuffledList shuffledForStart(const Tracks& tracks, int startIndex, const std::shared_ptr<Track>& keep);
    // The queue shuffled with `currentID` first.
    Tracks shuffledWithFirst(const std::optional<QUuid>& currentID);
    // The list's order again, leaving shuffle for `mode`: from the current
    // track on (sequential) or the whole list at its place. None when the
    // track is not in the list or the mode is shuffle.
    struct Restored {
        Tracks tracks;
        int index = 0;
        int originalIndex = 0;
    };
    std::optional<Restored> restoredOrder(const std::optional<QUuid>& currentID, PlayMode mode) const;

    // --- Edits ---------------------------------------------------------------------
    // How "play next" places a track relative to the current entry.
    struct NextPlacement {
        enum class Kind { insert, alreadyNext, move, alreadyAtEnd, moveToEnd };
        Kind kind = Kind::insert;
        int from = -1;  // move, moveToEnd
        int to = -1;    // insert, move
        bool operator==(const NextPlacement&) const = default;
    };
    NextPlacement placementForNext(const std::optional<QUuid>& trackID) const;
    // The entries whose identity is not in `ids`.
    Tracks without(const QSet<QUuid>& ids) const;

private:
    Tracks tracks_;
    int currentIndex_ = -1;
    Tracks originalTracks_;
    std::optional<PlaylistIdentifier> originalIdentifier_;
    PlaybackQueueController controller_;
    std::mt19937_64 random_;
};

}  // namespace corvanel
