/*
 * Writes the sort choice and the hand-made order of the selected custom playlist to the store.
 * Both operations set values on the playlist object, save its context, and on a refusal roll back,
 * show the error and reload. They part on success: a new sort choice just emits sortChanged, while
 * a reorder reloads the view state.
 */
#include "ui/library/PlaylistOrderEditor.h"

#include "ui/library/PlaylistTrackListing.h"
#include "ui/library/PlaylistViewState.h"

#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/notify/Console.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace corvanel {

PlaylistOrderEditor::PlaylistOrderEditor(PlaylistViewState& state) : state_(state) {}

bool PlaylistOrderEditor::selectSortType(SortType type) {
    const auto p = state_.selectedCustomPlaylist();
    if (!p)
        return false;
    // Compared with the type the listing shows now. Choosing the title sort twice gives ascending,
    // then descending; dateAdded starts descending, with the newest first.
    if (state_.listing().currentSortType() == type) {
        p->setSortAscending(!p->sortAscending());
    } else {
        p->setSortType(rawValue(type));
        p->setSortAscending(type != SortType::dateAdded);
    }
    bool ok = true;
    if (ModelContext* context = p->managedObjectContext()) {
        const SaveResult saved = context->save();
        if (!saved.ok()) {
            // Both sort values are taken back together, so the playlist never keeps a new type
            // with an old direction. sortChanged is not emitted in this case.
            context->rollback();
            ok = false;
            Console::print(QStringLiteral("❌ Failed to save sort order: ") + saved.error->description());
            state_.toast(int(ToastType::error), saved.error->description());
        }
    }
    if (!ok) {
        state_.reload();
        return false;
    }
    // The stored playlist is the object in hand: no fetch of every playlist
    // (a 50,000-track list costs more to fetch than to sort).
    Q_EMIT sortChanged();
    return true;
}

PlaylistOrderEditor::ReorderResult PlaylistOrderEditor::reorder(const QUuid& draggedTrackID,
                                                                const std::optional<QUuid>& targetTrackID) {
    const auto p = state_.selectedCustomPlaylist();
    if (!p || draggedTrackID.isNull())
        return ReorderResult::refused;
    // Works on the sorted list without the search filter, so rows hidden by a search keep their
    // places in the new order.
    const auto& shown = state_.listing().sortedTracks();
    std::vector<QUuid> order;
    order.reserve(shown.size());
    for (const auto& t : shown)
        order.push_back(t->id());
    const auto from = std::find(order.begin(), order.end(), draggedTrackID);
    if (from == order.end())
        return ReorderResult::refused;
    // Without this check, the search for the target below could end at end(), and adding 1 would
    // step past it.
    if (targetTrackID && std::find(order.begin(), order.end(), *targetTrackID) == order.end())
        return ReorderResult::refused;
    if (targetTrackID == draggedTrackID)
        return ReorderResult::unchanged;
    std::vector<QUuid> moved = order;
    // The iterator belongs to the other vector, so its offset is used. With A B C D, dragging A
    // onto C leaves B C D, and inserting after C gives B C A D.
    moved.erase(moved.begin() + (from - order.begin()));
    auto at = moved.begin();
    if (targetTrackID)
        at = std::find(moved.begin(), moved.end(), *targetTrackID) + 1;
    moved.insert(at, draggedTrackID);
    // Dropping B onto A in A B C rebuilds the same order. Returning here writes nothing, so the
    // playlist also keeps its present sort type.
    if (moved == order)
        return ReorderResult::unchanged;
    // Members the library does not list (archived) keep their place at the end.
    const QSet<QUuid> listed(moved.begin(), moved.end());
    // setTrackIDs replaces the whole list, so members absent from the shown order must be added
    // back or they would leave the playlist. They follow in their stored relative order.
    for (const QUuid& id : p->trackIDs())
        if (!listed.contains(id))
            moved.push_back(id);
    p->setTrackIDs(moved);
    // The shown order may have come from another sort. It is now the stored one, so the type has
    // to change with it, or the old sort would hide the move.
    p->setSortType(rawValue(SortType::customOrder));
    p->setSortAscending(true);
    if (ModelContext* context = p->managedObjectContext()) {
        const SaveResult saved = context->save();
        if (!saved.ok()) {
            context->rollback();
            Console::print(QStringLiteral("❌ Failed to save: ") + saved.error->description());
            state_.toast(int(ToastType::error), saved.error->description());
            state_.reload();
            return ReorderResult::failed;
        }
    }
    Console::print(QStringLiteral("✅ Reordered custom playlist tracks"));
    state_.reload();
    return ReorderResult::moved;
}

}  // namespace corvanel
