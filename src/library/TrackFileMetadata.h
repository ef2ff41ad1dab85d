#pragma once

#include "library/FileBookmarks.h"
#include "model/MetadataService.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class LibraryManager;
class Track;

// A listed track's file as the metadata editor and the metadata refresh see
// it: found through its bookmark when it has one, its tags read, and a
// refresh that failed announced (kTrackMetadataRefreshDidFail). Main thread.
class TrackFileMetadata {
public:
    static inline const QString kTrackMetadataRefreshDidFail = QStringLiteral("trackMetadataRefreshDidFail");
    static inline const QString kFileURLKey = QStringLiteral("fileURL");
    static inline const QString kFileNameKey = QStringLiteral("fileName");

    explicit TrackFileMetadata(LibraryManager& library);

    // A track's file to read: through its bookmark when it has one (a stale
    // bookmark is renewed), else its stored location; nothing without one.
    // The holder calls stopAccessing when done.
    std::optional<SecuredTrackFile> resolvePendingImportFile(Track& track);
    // The tags of a track's file, for the metadata editor; nothing when the
    // file cannot be opened or read.
    QCoro::Task<std::optional<TrackMetadata>> metadataForEditSheet(std::shared_ptr<Track> track);
    void postTrackMetadataRefreshDidFail(const QUuid& trackID, const QUrl& fileURL);

private:
    LibraryManager& library_;
};

}  // namespace corvanel
