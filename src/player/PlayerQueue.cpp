/*
 * Holds the queue, the current index and the list the queue came from, and computes what
 * navigation, shuffling and edits should lead to. Methods that work out a new order return a copy
 * and leave the queue as it was; the caller assigns the result and the matching index. Setting the
 * tracks does not adjust the index, so the two can disagree until the caller has set both. Tracks
 * are mostly matched by identity, so another object for the same track still counts as a match.
 */
#include "player/PlayerQueue.h"

#include "model/Track.h"
#include "player/PlayerTrackFacts.h"

#include <algorithm>

namespace corvanel {

using player_facts::idOf;

PlayerQueue::PlayerQueue(std::optional<std::uint64_t> seed) { random_.seed(seed ? *seed : std::random_device{}()); }

void PlayerQueue::clearOriginal() {
    originalTracks_.clear();
    originalIdentifier_.reset();
}

std::optional<QUuid> PlayerQueue::customPlaylistID() const {
    if (originalIdentifier_ && originalIdentifier_->kind() == PlaylistIdentifier::Kind::custom)
        return originalIdentifier_->uuid();
    return std::nullopt;
}

// Answers with the source list only for a track that belongs to it; a track added to the queue
// from elsewhere gets none.
std::optional<PlaylistIdentifier> PlayerQueue::identifierForStartedTrack(const std::optional<QUuid>& trackID) const {
    if (!originalIdentifier_ || !trackID)
        return std::nullopt;
    for (const auto& t : originalTracks_) {
        if (idOf(t) == trackID)
            return originalIdentifier_;
    }
    return std::nullopt;
}

namespace {
int firstIndexOf(const PlayerQueue::Tracks& tracks, const std::optional<QUuid>& trackID) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (idOf(tracks[i]) == trackID)
            return int(i);
    }
    return -1;
}
}  // namespace

int PlayerQueue::indexOf(const std::optional<QUuid>& trackID) const { return firstIndexOf(tracks_, trackID); }

int PlayerQueue::indexOfOriginal(const std::optional<QUuid>& trackID) const {
    return firstIndexOf(originalTracks_, trackID);
}

PlayerQueue::Availability PlayerQueue::availability(PlayMode mode) const {
    const int n = count();
    const int i = currentIndex_;
    // An index of -1 or one past a shortened queue allows no navigation either way.
    const bool valid = n > 0 && i >= 0 && i < n;
    Availability result;
    result.hasPrevious = valid && i != 0;
    // The repeat modes and shuffle have a next entry even at the end. In sequential and single,
    // index 3 of 4 has none.
    result.hasNext = valid && (mode == PlayMode::repeatOne || mode == PlayMode::repeatAll ||
                               mode == PlayMode::shuffle || i < n - 1);
    return result;
}

std::optional<int> PlayerQueue::nextIndex(PlayMode mode, std::optional<bool> automatic) const {
    return controller_.nextIndex(count(), currentIndex_, mode, automatic);
}

int PlayerQueue::previousIndex() const {
    const int n = count();
    const int i = currentIndex_;
    // From 2 it gives 1, and from 0 in a queue of 4 it gives 3.
    if (n >= 1 && i >= 0 && i < n)
        return i == 0 ? n - 1 : i - 1;
    return -1;
}

std::optional<int> PlayerQueue::upcomingIndex(PlayMode mode) const {
    const auto index = controller_.upcomingIndex(count(), currentIndex_, mode);
    // Range check that lets upcomingTrack index the queue with the result directly.
    if (!index || *index < 0 || *index >= count())
        return std::nullopt;
    return index;
}

std::shared_ptr<Track> PlayerQueue::upcomingTrack(PlayMode mode) const {
    const auto index = upcomingIndex(mode);
    return index ? tracks_[std::size_t(*index)] : nullptr;
}

// Keeps the index on the same track after a move. With current 3, moving 1 to 5 gives 2, moving 5
// to 1 gives 4, and moving 0 to 1 leaves 3.
int PlayerQueue::indexAfterMove(int current, int from, int to) {
    if (from == current)
        return to;
    if (from < current && current <= to)
        return current - 1;
    if (to <= current && current < from)
        return current + 1;
    return current;
}

void PlayerQueue::shuffle(Tracks& tracks) {
    // Each pass settles slot i - 1 by swapping it with a slot from 0 to i - 1, itself included.
    // Lists of zero or one entry draw nothing from the generator.
    for (std::size_t i = tracks.size(); i > 1; --i) {
        const std::size_t j = std::size_t(random_() % i);
        std::swap(tracks[i - 1], tracks[j]);
    }
}

PlayerQueue::Tracks PlayerQueue::reshuffledAfterWrap(const std::optional<QUuid>& currentID) {
    Tracks order = tracks_;
    shuffle(order);
    const std::size_t n = order.size();
    if (n >= 2 && idOf(order.front()) == currentID) {
        // Drawn from 1 to n - 1, so the swap is sure to move the just-played track off the front.
        // With 5 entries j is 1 to 4.
        const std::size_t j = 1 + std::size_t(random_() % std::uint64_t(n - 1));
        std::swap(order[0], order[j]);
    }
    return order;
}

PlayerQueue::ShuffledList PlayerQueue::shuffledForStart(const Tracks& tracks, int startIndex,
                                                        const std::shared_ptr<Track>& keep) {
    ShuffledList result;
    result.tracks = tracks;
    shuffle(result.tracks);
    auto& shuffled = result.tracks;
    if (keep) {
        // Matched by identity, as the new list may hold a different object for the kept track.
        // When found it wins over startIndex.
        const auto keptID = idOf(keep);
        const auto found = std::find_if(shuffled.begin(), shuffled.end(),
                                        [&](const std::shared_ptr<Track>& t) { return idOf(t) == keptID; });
        if (found != shuffled.end()) {
            std::iter_swap(shuffled.begin(), found);
            result.start = ShuffleStart::keptCurrent;
            return result;
        }
    }
    // startIndex counts in the unshuffled list, so the entry is taken from `tracks` and then
    // looked up in the shuffled copy. An index out of range leaves the order random.
    if (startIndex >= 0 && startIndex < int(tracks.size())) {
        const auto found = std::find(shuffled.begin(), shuffled.end(), tracks[std::size_t(startIndex)]);
        if (found != shuffled.end())
            std::iter_swap(shuffled.begin(), found);
        result.start = ShuffleStart::chosenFirst;
    }
    return result;
}

PlayerQueue::Tracks PlayerQueue::shuffledWithFirst(const std::optional<QUuid>& currentID) {
    Tracks permutation = tracks_;
    shuffle(permutation);
    const auto found = std::find_if(permutation.begin(), permutation.end(),
                                    [&](const std::shared_ptr<Track>& t) { return idOf(t) == currentID; });
    if (found != permutation.end())
        std::iter_swap(permutation.begin(), found);
    return permutation;
}

std::optional<PlayerQueue::Restored> PlayerQueue::restoredOrder(const std::optional<QUuid>& currentID,
                                                                PlayMode mode) const {
    const int p = indexOfOriginal(currentID);
    if (p < 0)
        return std::nullopt;
    Restored restored;
    restored.originalIndex = p;
    switch (mode) {
    // Sequential drops what came before the current track: at place 3 of 5 the queue becomes the
    // last two tracks with index 0. The modes below keep all five with index 3.
    case PlayMode::sequential:
        restored.tracks.assign(originalTracks_.begin() + p, originalTracks_.end());
        restored.index = 0;
        return restored;
    case PlayMode::repeatOne:
    case PlayMode::repeatAll:
    case PlayMode::single:
        restored.tracks = originalTracks_;
        restored.index = p;
        return restored;
    case PlayMode::shuffle:
        break;
    }
    return std::nullopt;
}

PlayerQueue::NextPlacement PlayerQueue::placementForNext(const std::optional<QUuid>& trackID) const {
    const int n = count();
    const int found = indexOf(trackID);
    // The slot right after the current entry; it equals n when the current entry is the last.
    const int t = currentIndex_ + 1;
    using Kind = NextPlacement::Kind;
    if (found < 0)
        return {Kind::insert, -1, t};
    if (found == t)
        return {Kind::alreadyNext, found, t};
    // `to` is the index once the entry has been taken out. With current 1 and t 2, a track at 4
    // goes to 2, while one at 0 goes to 1, because its removal shifts the current entry to 0. The
    // current track itself gives from 1 to 1, which moveQueueItem ignores.
    if (t < n)
        return {Kind::move, found, found < t ? t - 1 : t};
    // Here the current entry is the last, so a match at n - 1 is the current track itself.
    if (found == n - 1)
        return {Kind::alreadyAtEnd, found, found};
    return {Kind::moveToEnd, found, n - 1};
}

PlayerQueue::Tracks PlayerQueue::without(const QSet<QUuid>& ids) const {
    Tracks remaining;
    for (const auto& t : tracks_) {
        const auto id = idOf(t);
        // Tracks without an identity cannot be in the set, so they stay.
        if (!(id && ids.contains(*id)))
            remaining.push_back(t);
    }
    return remaining;
}

}  // namespace corvanel
