/*
 * Works out which tracks of an import run to add to a playlist, in two passes that share the set
 * of queued ids. The first pass takes the imported tracks; the second walks the given files, adds
 * tracks not queued yet and counts duplicates.
 */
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
    const auto duplicate = [&plan](const QUuid& id) {
        ++plan.duplicateCount;
        if (!plan.firstDuplicateTrackID)
            plan.firstDuplicateTrackID = id;
    };
    // Tracks another given file already stands for.
    QSet<QUuid> given;
    for (size_t i = 0; i < run.fileTrackIDs.size(); ++i) {
        const QUuid& id = run.fileTrackIDs[i];
        if (id.isNull())
            continue;
        // Notes may be fewer than files; a file without one is no copy. If two files stand for
        // track T, absent from the playlist, and the second is noted as sameContent, T is added
        // once and the duplicate count is 1.
        const bool copy =
            i < run.fileNotes.size() && run.fileNotes[i] == TrackImportResult::FileNote::sameContent;
        if (inPlaylist.contains(id)) {
            duplicate(id);
        } else if (copy && given.contains(id)) {
            duplicate(id);
        } else if (!queued.contains(id)) {
            queued.insert(id);
            plan.addTrackIDs.push_back(id);
        }
        given.insert(id);
    }
    return plan;
}

}  // namespace corvanel
