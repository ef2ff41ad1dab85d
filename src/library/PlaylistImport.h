#pragma once

#include "library/TrackImporter.h"

#include <QUuid>
#include <optional>
#include <vector>

namespace corvanel {

// What importing files into a playlist did.
struct PlaylistImportResult {
    int addedCount = 0;      // tracks handed to the playlist
    int duplicateCount = 0;  // given files whose track the playlist already held
    std::optional<QUuid> firstDuplicateTrackID;
    int unreadableCount = 0;  // given files whose tags could not be read
    bool operator==(const PlaylistImportResult&) const = default;
};

// Which tracks of an import run go into the target playlist.
class PlaylistImport {
public:
    struct Plan {
        std::vector<QUuid> addTrackIDs;
        int duplicateCount = 0;
        std::optional<QUuid> firstDuplicateTrackID;
    };
    // The tracks the run created or brought back, in file order, then the
    // library tracks that stand for other given files (found already
    // present), each once and none the playlist holds. A file whose track the
    // playlist holds counts as a duplicate, once per file, and so does a copy
    // of another given file (the same content, one track).
    static Plan plan(const TrackImportResult& run, const std::vector<QUuid>& playlistTrackIDs);
};

}  // namespace corvanel
