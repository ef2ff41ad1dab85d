/*
 * Turns a file that still has to be downloaded into a saved placeholder track, queues the download
 * and fills the track in once the file has arrived. The queueing is handed to the main thread,
 * while the later database writes run on pool threads, each with a background context of its own.
 * A counter covers the gap between saving the row and queueing its download; finishImport starts a
 * loop that polls this counter together with the queue, then reloads the track list and resets the
 * import state. Tasks can outlive the handler, so they hold a QPointer and test it before using
 * members after a wait.
 */
#include "library/CloudDownloadImportHandler.h"

#include "library/CloudDownloadManager.h"
#include "library/CloudDownloadState.h"
#include "library/ContentFingerprint.h"
#include "library/LibraryImportStatus.h"
#include "library/LibraryImporter.h"
#include "library/LibraryTrackList.h"
#include "library/TrackFileMetadata.h"
#include "library/FileBookmarks.h"
#include "library/TrackImporter.h"
#include "model/StoreStack.h"
#include "model/MetadataService.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>
#include <qcoro/qcorofuture.h>

namespace corvanel {

CloudDownloadImportHandler::CloudDownloadImportHandler(Parts parts, CloudDownloadState* state, QObject* parent)
    : QObject(parent), parts_(parts), state_(state) {}

CloudDownloadState& CloudDownloadImportHandler::state() const { return state_ ? *state_ : CloudDownloadState::shared(); }

bool CloudDownloadImportHandler::needsDownload(const QUrl& url) { return CloudDownloadManager::needsDownload(url); }

TrackMetadata CloudDownloadImportHandler::placeholderMetadata(const QUrl& url) {
    TrackMetadata metadata;
    metadata.title = QFileInfo(url.fileName()).completeBaseName();
    // "live.2020.mp3" gives "live.2020", but ".mp3" has nothing before its last dot, so the full
    // name is used instead of an empty title.
    if (metadata.title.isEmpty())
        metadata.title = url.fileName();
    metadata.duration = -1;
    return metadata;
}

// The row is saved before the download is queued, because the completion looks the track up by id
// from another context. If the save fails, nothing is queued and the caller gets nullopt.
std::optional<QUuid> CloudDownloadImportHandler::createPendingDownloadTrack(const QUrl& url, ModelContext& context) {
    const TrackMetadata metadata = placeholderMetadata(url);
    const std::optional<QByteArray> bookmark = FileBookmarks::make(url, metadata.title);
    auto track = context.insertNew<Track>();
    track->setTitle(metadata.title);
    track->setDuration(-1);
    track->setYear(0);
    track->setFileURLString(TrackImporter::locationText(url));
    track->setAddedDate(Clock::shared().now());
    track->setPlayCount(0);
    if (bookmark) {
        track->setBookmarkData(*bookmark);
        Console::print(QStringLiteral("📌 Created file bookmark for: ") + metadata.title);
    }
    // The new track goes to the end: a highest order of 41 gives 42. An empty table has a NULL
    // maximum and leaves 0, as do a missing database and a failed query.
    qint64 order = 0;
    if (Database* db = context.database()) {
        try {
            Statement last = db->prepare(QStringLiteral("SELECT max(\"displayOrder\") FROM \"Track\""));
            if (last.step() && !last.isNull(0))
                order = last.int64At(0) + 1;
        } catch (const StoreException&) {
        }
    }
    // Limited while still 64 bits wide, so the cast cannot wrap to a negative order: 2147483648
    // becomes 2147483647.
    track->setDisplayOrder(qint32(std::min<qint64>(order, std::numeric_limits<qint32>::max())));
    const SaveResult saved = context.save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to save track: ") + saved.error->description());
        Console::print(QStringLiteral("❌ Failed to create track for cloud item: ") + url.fileName());
        return std::nullopt;
    }
    Console::print(QStringLiteral("✅ Created track (pending download): ") + metadata.title);
    const QUuid id = track->id();
    QPointer<CloudDownloadImportHandler> self(this);
    // Raised before the main-thread step is requested, so the waiting loop still sees work while
    // the download is not yet in the queue.
    ++enqueuesInFlight_;
    runOnMain([self, id, url, bookmark] {
        if (!self)
            return;
        // Lowering the counter and queueing the download happen in one main-thread step, so a poll
        // on that thread cannot fall between them and find nothing pending.
        --self->enqueuesInFlight_;
        // Not awaited: a QCoro task starts at once and carries on after its Task object is
        // dropped. The subtitles are tried again when the download has finished.
        QCoro::Task<> sidecars = self->persistSidecarSubtitles(id, url);
        Q_UNUSED(sidecars);
        self->state().enqueueDownload(id, url, bookmark, CloudDownloadManager::Configuration{},
                                      [self, id, url](bool success) -> QCoro::Task<> {
                                          // The captures are read before the first suspension.
                                          // They live in the closure object, not in the coroutine
                                          // frame, so they must not be relied on after the wait.
                                          if (!self)
                                              co_return;
                                          QCoro::Task<> handled = self->handlePendingDownloadCompletion(id, url, success);
                                          co_await handled;
                                      });
    });
    return id;
}

QCoro::Task<> CloudDownloadImportHandler::handlePendingDownloadCompletion(QUuid trackID, QUrl url, bool success) {
    // A failed download leaves the placeholder row in place, with its file-name title and duration
    // of -1.
    if (!success) {
        Console::print(QStringLiteral("❌ Failed to download cloud item: ") + url.fileName());
        co_return;
    }
    QPointer<CloudDownloadImportHandler> self(this);
    QCoro::Task<MetadataResult> reading = parts_.metadata.extractMetadataAsync(url);
    const MetadataResult result = co_await reading;
    if (!self)
        co_return;
    // The result holds either the tags or a failure. A failure keeps the placeholder values and is
    // announced through fileMetadata, but the subtitles are still imported, as they do not depend
    // on the tags.
    if (const auto* metadata = std::get_if<TrackMetadata>(&result)) {
        QCoro::Task<> updating = updateTrackMetadata(trackID, *metadata);
        co_await updating;
        // The handler may have gone during the update, and the next call reads parts_.
        if (!self)
            co_return;
        QCoro::Task<> sidecars = persistSidecarSubtitles(trackID, url);
        co_await sidecars;
        Console::print(QStringLiteral("✅ Cloud item downloaded and metadata updated: ") + url.fileName());
    } else {
        Console::print(QStringLiteral("⚠️ Cloud item downloaded but metadata/artwork refresh failed: ") +
                       url.fileName());
        parts_.fileMetadata.postTrackMetadataRefreshDidFail(trackID, url);
        QCoro::Task<> sidecars = persistSidecarSubtitles(trackID, url);
        co_await sidecars;
    }
}

QCoro::Task<> CloudDownloadImportHandler::persistSidecarSubtitles(QUuid trackID, QUrl url) {
    // The settings are read here, on the main thread; the rows are written on a pool thread.
    const QString preference = SettingsManager::shared().subtitleTrackPreference();
    const QString language = SettingsManager::shared().appLanguage();
    // The pool thread gets the container pointer and copies of the values, not this, so the write
    // does not need the handler to stay alive. The container itself must outlive it.
    PersistentContainer* container = &parts_.store.persistentContainer();
    QFuture<void> saving = QtConcurrent::run([container, trackID, url, preference, language] {
        const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
        TrackImporter::persistSidecarSubtitles(*context, trackID, url, preference, language);
    });
    co_await saving;
}

QCoro::Task<> CloudDownloadImportHandler::updateTrackMetadata(QUuid trackID, TrackMetadata metadata) {
    PersistentContainer* container = &parts_.store.persistentContainer();
    QPointer<CloudDownloadImportHandler> self(this);
    QFuture<void> saving = QtConcurrent::run([container, trackID, metadata] {
        // Created inside the pool task, so the context and the rows fetched through it stay on one
        // thread.
        const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
        QString error;
        const auto found = context->fetch<Track>(
            FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(trackID)}, {}, 1}, &error);
        // Tested before the empty result, so that a failed query is not logged as a missing track.
        if (!error.isEmpty()) {
            Console::print(QStringLiteral("❌ Failed to update track metadata: ") + error);
            return;
        }
        // The track may have been deleted while its file was downloading.
        if (found.empty()) {
            Console::print(QStringLiteral("❌ Track not found for metadata update: ") + uuidText(trackID));
            return;
        }
        const auto& track = found.front();
        track->setTitle(metadata.title);
        // A tag absent from the file clears the field instead of keeping the earlier value.
        track->setArtist(metadata.artist.value_or(QString()));
        track->setAlbum(metadata.album.value_or(QString()));
        track->setDuration(metadata.duration);
        TrackArtworkImageCache::removeAll();
        track->setArtworkData(metadata.artworkData.value_or(QByteArray()));
        track->setGenre(metadata.genre.value_or(QString()));
        // The column takes 16 bits: 2021 fits, while a tag such as 202103 exceeds 32767 and is
        // stored as 0, like a missing year.
        track->setYear(metadata.year && *metadata.year >= std::numeric_limits<qint16>::min() &&
                               *metadata.year <= std::numeric_limits<qint16>::max()
                           ? qint16(*metadata.year)
                           : 0);
        // Worked out at this point because the contents are there to read only after the download.
        // An existing fingerprint is kept, and if none can be computed the field stays empty.
        if (track->contentFingerprint().isEmpty()) {
            if (const auto url = track->fileURL()) {
                if (const auto fingerprint = ContentFingerprint::compute(*url))
                    track->setContentFingerprint(*fingerprint);
            }
        }
        const SaveResult saved = context->save();
        if (saved.ok())
            Console::print(QStringLiteral("✅ Updated metadata for track: ") + metadata.title);
        else
            Console::print(QStringLiteral("❌ Failed to update track metadata: ") + saved.error->description());
    });
    co_await saving;
    // Reached even when the pool task logged an error and returned early, since it passes no
    // result back.
    if (self)
        parts_.tracks.loadTracks();
}

// Returns without waiting for the downloads; the loop goes on by itself and ends the import later.
void CloudDownloadImportHandler::finishImport(int pendingCount, int totalCount) {
    QCoro::Task<> waiting = waitForDownloads(pendingCount, totalCount);
    Q_UNUSED(waiting);
}

QCoro::Task<> CloudDownloadImportHandler::waitForDownloads(int pendingCount, int totalCount) {
    QPointer<CloudDownloadImportHandler> self(this);
    parts_.importer.importStatus().setCurrentFile(QString());
    // Files that needed no download count as done from the start.
    const int completed = totalCount - pendingCount;
    for (;;) {
        if (!self)
            co_return;
        // Both must be clear: the queue alone can look empty while a saved placeholder is still on
        // its way to it.
        if (!state().hasPendingDownloads() && enqueuesInFlight_ == 0)
            break;
        const int remaining = state().pendingDownloadCount() + enqueuesInFlight_;
        // With 10 files, 4 of them pending at first and 3 now, progress is (6 + 1) / 10 = 0.7. If
        // the queue holds more than this import's files, say 5, max() keeps the value at 0.6
        // instead of letting it drop. A total of zero is skipped to avoid dividing by it.
        if (totalCount > 0)
            parts_.importer.importStatus().setProgress(double(completed + std::max(0, pendingCount - remaining)) /
                                                           totalCount);
        QCoro::Task<bool> pause = sleepFor(0.5);
        co_await pause;
    }
    parts_.importer.importStatus().setProgress(1.0);
    QCoro::Task<> reload = parts_.tracks.reloadTracks();
    co_await reload;
    // Both waits below the loop can outlast the handler, so it is tested after each one.
    if (!self)
        co_return;
    // The import state is reset only after the reload and this pause, so the progress stays at 1.0
    // until then.
    QCoro::Task<bool> linger = sleepFor(0.2);
    co_await linger;
    if (self)
        parts_.importer.resetImportState();
}

}  // namespace corvanel
