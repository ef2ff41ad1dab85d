/*
 * Edits the player's queue while keeping the current index on the right track. Each edit copies
 * the entries, changes the copy, assigns it through the player state and then corrects the index,
 * because assigning alone does not keep it on its track. What playback must do is sent as steps to
 * the handler given at construction, which runs them at once. Reordering for shuffle goes entirely
 * through a replaceQueue step, so there the handler sets both queue and index. Edits that change
 * the entries directly mostly finish by refreshing navigation availability.
 */
#include "player/PlayerQueueEditor.h"

#include "library/LibraryManager.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/text/UuidText.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueue.h"
#include "player/PlayerState.h"
#include "player/PlayerTrackFacts.h"

#include <algorithm>
#include <iterator>

namespace corvanel {

using player_facts::idOf;
using player_facts::isPlayable;
using player_facts::titleOr;

PlayerQueueEditor::PlayerQueueEditor(PlayerState& state, const PlayerPlaybackModes& modes,
                                     PlayerCurrentEntry& currentEntry, StepHandler steps)
    : state_(state), entries_(state.entries()), modes_(modes), currentEntry_(currentEntry), steps_(std::move(steps)) {}

void PlayerQueueEditor::step(QueueEditStep::Kind kind) {
    QueueEditStep s;
    s.kind = kind;
    steps_(s);
}

// Passes on the identifier of the source list, so a reordered queue is still known as that list's
// queue.
void PlayerQueueEditor::replaceQueue(const Tracks& tracks, int index) {
    QueueEditStep s;
    s.kind = QueueEditStep::Kind::replaceQueue;
    s.tracks = tracks;
    s.index = index;
    s.identifier = entries_.originalIdentifier();
    steps_(s);
}

void PlayerQueueEditor::playNextInQueue(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    // With no entry to be next to, the track becomes the whole queue and starts playing.
    if (entries_.tracks().empty() || entries_.currentIndex() == -1) {
        QueueEditStep alone;
        alone.kind = QueueEditStep::Kind::playAlone;
        alone.track = track;
        steps_(alone);
        return;
    }
    const auto placement = entries_.placementForNext(idOf(track));
    const QString title = titleOr(track, QStringLiteral("Unknown"));
    using Kind = PlayerQueue::NextPlacement::Kind;
    switch (placement.kind) {
    case Kind::insert: {
        auto q = entries_.tracks();
        // The slot lies after the current entry, so the current index needs no correction. The min
        // keeps the iterator inside the queue.
        q.insert(q.begin() + std::min(placement.to, int(q.size())), track);
        state_.assignQueue(std::move(q));
        Console::print(QStringLiteral("⏭ Inserted track '%1' at next position %2").arg(title).arg(placement.to));
        break;
    }
    case Kind::alreadyNext:
        // Nothing changed, so there is no availability to refresh.
        Console::print(QStringLiteral("⏭ Track is already next, no move needed"));
        return;
    case Kind::move:
        moveQueueItem(placement.from, placement.to);
        Console::print(QStringLiteral("⏭ Moved track '%1' from index %2 to next position %3")
                           .arg(title)
                           .arg(placement.from)
                           .arg(placement.to));
        break;
    case Kind::alreadyAtEnd:
        Console::print(QStringLiteral("⏭ Track is already at the end, no move needed"));
        return;
    case Kind::moveToEnd: {
        auto q = entries_.tracks();
        auto moved = q[std::size_t(placement.from)];
        q.erase(q.begin() + placement.from);
        q.push_back(moved);
        state_.assignQueue(std::move(q));
        // This case arises when the current entry is last and the track sits before it. With 4
        // entries, current 3 and the track at 1, removal shifts the current entry to 2 and the
        // track lands at 3, right after it.
        if (placement.from < entries_.currentIndex())
            entries_.setCurrentIndex(entries_.currentIndex() - 1);
        Console::print(QStringLiteral("⏭ Moved track '%1' from index %2 to end of queue").arg(title).arg(placement.from));
        break;
    }
    }
    state_.updateNavigationAvailability();
}

void PlayerQueueEditor::updateQueue(const Tracks& tracks) {
    const auto current = state_.currentTrack();
    // With no current track there is no position to carry over, so the list is taken as it is and
    // the index is left alone.
    if (!current) {
        state_.assignQueue(tracks);
        return;
    }
    const auto id = idOf(current);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // The playing track is found again by identity and the index follows it; playback is not
        // touched. If the new list holds the track twice, the first one becomes current.
        if (idOf(tracks[i]) == id) {
            state_.assignQueue(tracks);
            entries_.setCurrentIndex(int(i));
            state_.updateNavigationAvailability();
            Console::print(QStringLiteral("✅ Updated playback queue: %1 tracks, current index: %2")
                               .arg(tracks.size())
                               .arg(i));
            return;
        }
    }
    // Taking a list without the playing track would leave the index on some other track, so the
    // update is dropped as a whole.
    Console::print(QStringLiteral("⚠️ Current track not found in new queue, keeping existing queue"));
}

void PlayerQueueEditor::removeQueueItem(int index) {
    if (index < 0 || index >= int(entries_.tracks().size()))
        return;
    if (index != entries_.currentIndex()) {
        auto q = entries_.tracks();
        q.erase(q.begin() + index);
        state_.assignQueue(std::move(q));
        // An entry removed before the current one pulls it down: current 3 becomes 2 when entry 1
        // goes. One removed after it changes nothing.
        if (index < entries_.currentIndex())
            entries_.setCurrentIndex(entries_.currentIndex() - 1);
    } else {
        // Read before the stop step, which would otherwise hide whether the next track should play
        // or be held.
        const bool wasPlaying = state_.playbackState().isPlaying();
        step(QueueEditStep::Kind::stop);
        auto q = entries_.tracks();
        q.erase(q.begin() + index);
        state_.assignQueue(std::move(q));
        const int left = int(entries_.tracks().size());
        // The index now points at the track that followed the removed one. Removing 2 of 5 stays
        // at 2; removing the last, 4 of 5, falls back to 3; an emptied queue gives -1.
        currentEntry_.switchToEntry(left == 0 ? -1 : std::min(entries_.currentIndex(), left - 1), std::nullopt);
        step(wasPlaying ? QueueEditStep::Kind::playCurrent : QueueEditStep::Kind::holdCurrent);
    }
    state_.updateNavigationAvailability();
}

void PlayerQueueEditor::moveQueueItem(int from, int to) {
    const int count = int(entries_.tracks().size());
    // Indexes out of range and moves to the same place are ignored, which placementForNext relies
    // on when the track is the current one.
    if (from < 0 || from >= count || to < 0 || from == to || to >= count)
        return;
    auto q = entries_.tracks();
    auto moved = q[std::size_t(from)];
    q.erase(q.begin() + from);
    state_.assignQueue(q);
    // `to` counts in the list without the moved entry: moving 0 to 2 in A, B, C, D gives B, C, A,
    // D.
    q.insert(q.begin() + to, moved);
    state_.assignQueue(std::move(q));
    entries_.setCurrentIndex(PlayerQueue::indexAfterMove(entries_.currentIndex(), from, to));
    state_.updateNavigationAvailability();
}

void PlayerQueueEditor::removeDeletedTrack(const Notification& trackWasDeleted) {
    const QVariant value = trackWasDeleted.userInfo.value(LibraryManager::kTrackIDKey);
    // The ID is accepted as a QUuid or as text. A missing value, another type or text that does
    // not parse leaves this null, and the notification is ignored.
    QUuid deleted;
    if (value.typeId() == QMetaType::QUuid)
        deleted = value.toUuid();
    else if (value.typeId() == QMetaType::QString)
        deleted = QUuid::fromString(value.toString());
    if (!deleted.isNull())
        removeDeletedTrack(deleted);
}

void PlayerQueueEditor::removeDeletedTrack(const QUuid& deleted) {
    Console::print(QStringLiteral("🗑️  [PlayerManager] Track deleted: ") + uuidText(deleted));
    // Also matches entries that are not playable, so one deletion clears out those as well,
    // whatever their identity.
    const auto gone = [&](const std::shared_ptr<Track>& t) {
        return !isPlayable(t) || idOf(t) == deleted;
    };
    // Taken before the queue is replaced; the checks below need the track that was current when
    // the deletion arrived.
    const auto current = state_.currentTrack();
    const bool currentDeleted = current && gone(current);
    Tracks remaining;
    for (const auto& t : entries_.tracks()) {
        if (gone(t) || (currentDeleted && t == current))
            continue;
        remaining.push_back(t);
    }
    state_.assignQueue(std::move(remaining));
    // Stops before giving up the entry, so the stop still runs with the old entry current.
    const auto closeCurrent = [&] {
        step(QueueEditStep::Kind::stop);
        currentEntry_.switchToEntry(-1, std::nullopt);
    };
    if (currentDeleted) {
        Console::print(QStringLiteral("🗑️  [PlayerManager] Deleted track was current, closing playback"));
        closeCurrent();
    } else {
        // Removals before the current track shift it, so its place is looked up again: with
        // current 3 and entry 1 deleted it is found at 2.
        const auto id = idOf(current);
        const int position = id ? entries_.indexOf(id) : -1;
        if (position >= 0)
            entries_.setCurrentIndex(position);
        else if (int(entries_.tracks().size()) <= entries_.currentIndex())
            closeCurrent();
    }
    // Sent whether or not the deleted track was current, because the session may have it stored on
    // its own account.
    QueueEditStep forget;
    forget.kind = QueueEditStep::Kind::forgetDeleted;
    forget.trackID = deleted;
    steps_(forget);
    state_.updateNavigationAvailability();
    Console::print(QStringLiteral("🗑️  [PlayerManager] Queue updated, remaining tracks: %1").arg(entries_.tracks().size()));
}

void PlayerQueueEditor::shuffleCurrentQueue() {
    const auto current = state_.currentTrack();
    if (!current) {
        Console::print(QStringLiteral("⚠️ shuffleCurrentQueue: no current track"));
        return;
    }
    if (entries_.tracks().empty()) {
        Console::print(QStringLiteral("⚠️ shuffleCurrentQueue: queue is empty"));
        return;
    }
    Console::print(QStringLiteral("🔀 Shuffling current queue, preserving current track: '%1'")
                       .arg(titleOr(current, QStringLiteral("Unknown"))));
    // The current track goes to the front, so the rest of the queue is still ahead of it and index
    // 0 matches what is playing.
    const auto permutation = entries_.shuffledWithFirst(idOf(current));
    replaceQueue(permutation, 0);
    Console::print(QStringLiteral("✅ Shuffled current queue: %1 tracks, current track preserved at index 0")
                       .arg(permutation.size()));
}

void PlayerQueueEditor::restoreOriginalQueueOrder() {
    const auto current = state_.currentTrack();
    if (!current) {
        Console::print(QStringLiteral("⚠️ [TASK-89] restoreOriginalQueueOrder: no current track"));
        return;
    }
    if (entries_.originalTracks().empty()) {
        Console::print(QStringLiteral("⚠️ [TASK-89] No original playlist tracks saved, keeping current queue"));
        return;
    }
    const auto id = idOf(current);
    // Looked up here as well as in restoredOrder, so a track missing from the list can be told
    // apart from a wrong mode in the log.
    const int p = entries_.indexOfOriginal(id);
    if (p < 0) {
        Console::print(QStringLiteral("⚠️ [TASK-89] Current track not found in original playlist"));
        return;
    }
    Console::print(QStringLiteral("🔄 [TASK-89] Restoring original queue order, current track: '%1' at original index %2")
                       .arg(titleOr(current, QStringLiteral("Unknown")))
                       .arg(p));
    // The mode read here is the new one, since setPlayMode stores it before signalling that
    // shuffle ended. As the track is known to be in the list, an empty result can only mean the
    // mode is shuffle.
    const auto restored = entries_.restoredOrder(id, modes_.effectivePlayMode());
    if (!restored) {
        Console::print(QStringLiteral("⚠️ [TASK-89] Unexpected: restoreOriginalQueueOrder called with shuffle mode"));
        return;
    }
    replaceQueue(restored->tracks, restored->index);
    Console::print(QStringLiteral("✅ [TASK-89] Restored original queue order: %1 tracks, current index: %2")
                       .arg(restored->tracks.size())
                       .arg(restored->index));
}

// Returns true when playback was closed. That happens if the queue was made from the removed
// playlist, or if the current track is among the orphaned ones. Otherwise the queue is left
// untouched, even where it contains removed tracks.
bool PlayerQueueEditor::handlePlaylistSourceRemoved(const QUuid& playlistID, const QSet<QUuid>& removedTrackIDs,
                                                    const QSet<QUuid>& orphanedTrackIDs) {
    const bool sourceActive = entries_.customPlaylistID() == std::optional<QUuid>(playlistID);
    const auto currentID = idOf(state_.currentTrack());
    // A current track without an identity never counts as orphaned.
    const bool orphaned = currentID && orphanedTrackIDs.contains(*currentID);
    if (!sourceActive && !orphaned)
        return false;
    if (sourceActive)
        Console::print(QStringLiteral("🗑️ [PlayerManager] Active playlist source was removed: ") + uuidText(playlistID));
    else
        Console::print(QStringLiteral("🗑️ [PlayerManager] Current track became orphaned after playlist removal"));
    // The removed tracks leave the queue before the closing step, which then empties what remains
    // and resets the index to -1.
    state_.assignQueue(entries_.without(removedTrackIDs));
    step(QueueEditStep::Kind::closePlayback);
    return true;
}

}  // namespace corvanel
