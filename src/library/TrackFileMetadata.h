#pragma once

#include "library/FileBookmarks.h"
#include "model/MetadataService.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanel {

class Track;

// A listed track's file as the metadata editor and the metadata refresh see
// it: found through its bookmark when it has one, its tags read, and a
// refresh that failed announced (kTrackMetadataRefreshDidFail). Main thread.
class TrackFileMetadata {
public:
    static inline const QString kTrackMetadataRefreshDidFail = QStringLiteral("trackMetadataRefreshDidFail");
    static inline const QString kFileURLKey = QStringLiteral("fileURL");
    static inline const QString kFileNameKey = QStringLiteral("fileName");

    // Reads tags with `metadata`; its notices name `sender` (the library).
    TrackFileMetadata(const MetadataService& metadata, QObject& sender);

    // A track's file to read: through its bookmark when it has one (a stale
    // bookmark is renewed), else its stored location; nothing without one.
    // The holder calls stopAccessing when done.
    std::optional<SecuredTrackFile> resolvePendingImportFile(Track& track);
    // The tags of a track's file, for the metadata editor; nothing when the
    // file cannot be opened or read.
    QCoro::Task<std::optional<TrackMetadata>> metadataForEditSheet(std::shared_ptr<Track> track);
    void postTrackMetadataRefreshDidFail(const QUuid& trackID, const QUrl& fileURL);

private:
    const MetadataService& metadata_;
    QObject& sender_;
};

}  // namespace corvanel
