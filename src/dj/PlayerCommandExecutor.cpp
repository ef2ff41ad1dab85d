/*
 * Adds library tracks to the player's queue by id, editing a copy of the queue and handing it back
 * whole.
 */
#include "dj/PlayerCommandExecutor.h"

#include "library/LibraryManager.h"
#include <QHash>
#include "model/Track.h"
#include "player/PlayerManager.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"

namespace corvanel {

PlayerCommandExecutor::PlayerCommandExecutor(PlayerManager* playerManager, LibraryManager* libraryManager)
    : playerManager_(playerManager), libraryManager_(libraryManager) {}

PlayerCommandExecutor::~PlayerCommandExecutor() = default;

int PlayerCommandExecutor::appendToQueue(const QList<QUuid>& trackIDs) {
    if (!playerManager_ || !libraryManager_ || trackIDs.isEmpty())
        return 0;
    std::vector<std::shared_ptr<Track>> queue = playerManager_->state().queue();
    // Indexed once, so each id is a lookup instead of a pass through the library.
    QHash<QUuid, std::shared_ptr<Track>> byID;
    for (const auto& track : libraryManager_->tracks())
        byID.insert(track->id(), track);
    int added = 0;
    for (const QUuid& id : trackIDs) {
        // Order and repeats are kept: for A, X, A with X unknown, A is appended twice and the
        // result is 2.
        if (auto track = byID.value(id)) {
            queue.push_back(std::move(track));
            ++added;
        }
    }
    if (added > 0)
        playerManager_->queueEditor().updateQueue(queue);
    return added;
}

}  // namespace corvanel
