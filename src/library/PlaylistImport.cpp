#include "library/PlaylistImport.h"

#include <QSet>

namespace corvanel {

PlaylistImport::Plan PlaylistImport::plan(const TrackImportResult& run, const std::vector<QUuid>& playlistTrackIDs) {
    Plan plan;
    const QSet<QUuid> inPlaylist(playlistTrackIDs.begin(), playlistTrackIDs.end());
    QSet<QUuid> queued;
    for (const QUuid& id : run.importedTrackIDs) {
        if (id.isNull() || inPlaylist.contains(id) || queued.contains(id))
            continue;
        queued.insert(id);
        plan.addTrackIDs.push_back(id);
    }
    for (const QUuid& id : run.fileTrackIDs) {
        if (id.isNull())
            continue;
        if (inPlaylist.contains(id)) {
            ++plan.duplicateCount;
            if (!plan.firstDuplicateTrackID)
                plan.firstDuplicateTrackID = id;
        } else if (!queued.contains(id)) {
            queued.insert(id);
            plan.addTrackIDs.push_back(id);
        }
    }
    return plan;
}

}  // namespace corvanel
