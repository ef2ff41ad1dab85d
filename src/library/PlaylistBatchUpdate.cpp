#include "library/PlaylistBatchUpdate.h"

#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QSet>

#include <algorithm>

namespace corvanel {

bool PlaylistBatchUpdate::apply(ModelContext& context, const QUuid& playlistID, const std::vector<QUuid>& trackIDs,
                                std::optional<int> position) {
    const std::shared_ptr<Playlist> playlist = context.object<Playlist>(playlistID);
    if (!playlist) {
        Console::print(QStringLiteral("❌ Failed to get playlist in background context"));
        return false;
    }
    // Ids are checked against the store directly: neither objects nor the
    // replay of pending changes are needed to know that a track exists.
    std::vector<QUuid> found;
    found.reserve(trackIDs.size());
    if (Database* db = context.database()) {
        try {
            Statement exists = db->cached(QStringLiteral("SELECT 1 FROM \"Track\" WHERE \"id\" = ?1"));
            for (const QUuid& id : trackIDs) {
                exists.reset();
                exists.bind(1, uuidText(id));
                if (!id.isNull() && exists.step())
                    found.push_back(id);
            }
            exists.reset();
        } catch (const StoreException& e) {
            Console::print(QStringLiteral("❌ Failed to batch add tracks to playlist: ") + e.error().description());
            return false;
        }
    }
    // The new order in one step: the tracks not yet in the list (each once)
    // from the position on, or at the end; tracks already there stay put.
    const std::vector<QUuid>& current = playlist->trackIDs();
    QSet<QUuid> taken(current.begin(), current.end());
    std::vector<QUuid> added;
    for (const QUuid& id : found) {
        if (!taken.contains(id)) {
            taken.insert(id);
            added.push_back(id);
        }
    }
    const int start = position ? std::clamp(*position, 0, int(current.size())) : int(current.size());
    if (!added.empty()) {
        std::vector<QUuid> order(current.begin(), current.begin() + start);
        order.insert(order.end(), added.begin(), added.end());
        order.insert(order.end(), current.begin() + start, current.end());
        playlist->setTrackIDs(order);
    }
    const SaveResult saved = context.save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to batch add tracks to playlist: ") + saved.error->description());
        return false;
    }
    if (position)
        Console::print(
            QStringLiteral("➕ Batch added %1 tracks to playlist at position %2").arg(trackIDs.size()).arg(start));
    else
        Console::print(QStringLiteral("➕ Batch added %1 tracks to playlist").arg(trackIDs.size()));
    return true;
}

}  // namespace corvanel
