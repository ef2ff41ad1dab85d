#pragma once

#include <QUuid>
#include <optional>
#include <vector>

namespace corvanel {

class ModelContext;

// Puts many tracks into a playlist in one unit of work: appended, or
// inserted one after another from a position limited to the playlist's
// length. Ids that name no track are skipped; a track the playlist holds
// keeps its place. Runs on the thread of `context` (a background one).
class PlaylistBatchUpdate {
public:
    // True when the change was saved.
    static bool apply(ModelContext& context, const QUuid& playlistID, const std::vector<QUuid>& trackIDs,
                      std::optional<int> position);
};

}  // namespace corvanel
