/*
 * Turns a track into a file URL paired with a release callback, and reads tags through that pair.
 * metadataForEditSheet resolves the file, awaits the extraction and only then calls stopAccessing,
 * so access that was started lasts across the suspension. A bookmark that fails to resolve falls
 * back to the stored URL instead of ending the read.
 */
#include "library/TrackFileMetadata.h"

#include "library/LibraryManager.h"
#include "model/Track.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"

namespace corvanel {

TrackFileMetadata::TrackFileMetadata(const MetadataService& metadata, QObject& sender)
    : metadata_(metadata), sender_(sender) {}

void TrackFileMetadata::postTrackMetadataRefreshDidFail(const QUuid& trackID, const QUrl& fileURL) {
    NotificationCenter::defaultCenter().post(kTrackMetadataRefreshDidFail, &sender_,
                                             {{LibraryManager::kTrackIDKey, QVariant::fromValue(trackID)},
                                              {kFileURLKey, fileURL},
                                              {kFileNameKey, fileURL.fileName()}});
}

std::optional<SecuredTrackFile> TrackFileMetadata::resolvePendingImportFile(Track& track) {
    const std::optional<QUrl> stored = track.fileURL();
    if (!stored)
        return std::nullopt;
    // No access is started here, so the release callback does nothing and the holder can call it
    // in either case.
    if (track.bookmarkData().isEmpty())
        return SecuredTrackFile{*stored, [] {}};
    QString error;
    const std::optional<FileBookmark::Resolution> resolution = FileBookmark::resolve(track.bookmarkData(), &error);
    if (!resolution) {
        Console::print(QStringLiteral("⚠️ Failed to resolve pending cloud import bookmark, using stored URL: ") +
                       error);
        return SecuredTrackFile{*stored, [] {}};
    }
    const QUrl resolved = QUrl::fromLocalFile(resolution->path);
    auto lease = std::make_shared<FileAccessLease>(resolution->path);
    const bool started = lease->start();
    // Renewal is tried only once access has started; a stale bookmark whose access failed is just
    // logged.
    if (started && resolution->stale) {
        FileBookmarks::regenerateStaleBookmark(track, resolved);
    } else if (!started) {
        Console::print(QStringLiteral("⚠️ Could not start file access for pending cloud import: ") +
                       resolved.fileName());
        if (resolution->stale)
            Console::print(QStringLiteral("⚠️ Pending cloud import bookmark is stale: ") + resolved.fileName());
    }
    // The captured shared_ptr keeps the lease alive as long as the callback exists, and stop is
    // called only to match a start that succeeded.
    return SecuredTrackFile{resolved, [lease, started] {
                                if (started)
                                    lease->stop();
                            }};
}

QCoro::Task<std::optional<TrackMetadata>> TrackFileMetadata::metadataForEditSheet(std::shared_ptr<Track> track) {
    if (!track)
        co_return std::nullopt;
    const std::optional<SecuredTrackFile> file = resolvePendingImportFile(*track);
    if (!file)
        co_return std::nullopt;
    QCoro::Task<MetadataResult> reading = metadata_.extractMetadataAsync(file->url);
    const MetadataResult result = co_await reading;
    std::optional<TrackMetadata> metadata;
    // An extraction error is logged rather than returned early, so control still reaches
    // stopAccessing.
    if (const auto* read = std::get_if<TrackMetadata>(&result))
        metadata = *read;
    else
        Console::print(QStringLiteral("⚠️ Failed to extract metadata for edit sheet: ") + file->url.fileName());
    file->stopAccessing();
    co_return metadata;
}

}  // namespace corvanel
