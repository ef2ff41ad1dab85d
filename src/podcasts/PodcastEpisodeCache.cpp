// The episode cache of the library: a completely streamed episode becomes
// its downloaded file; old or excess downloads go back to streaming.

#include "podcasts/PodcastEpisodeCache.h"

#include "library/CloudDownloadState.h"
#include "library/ContentFingerprint.h"
#include "library/AppManagedMedia.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PodcastEpisodeDownloadCoordinator.h"
#include "model/MediaFormats.h"
#include "model/MetadataService.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "podcasts/PodcastCacheEviction.h"
#include "podcasts/PodcastEpisodeOrder.h"
#include "podcasts/RemoteArtwork.h"
#include "platform/net/HttpSession.h"
#include "platform/net/WebURL.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace corvanel {
namespace {

// 250 * 1024 * 1024 bytes. A larger stream is not kept as a download.
constexpr qint64 kMaximumEpisodeBytes = 262144000;

// Gives one spelling per path, so that rows naming the same file differently compare equal.
// Symbolic links are not resolved.
QString standardizedPath(const QUrl& url) { return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()); }

// One reason is enough to keep an episode: its pin, the caller's set, a running episode download
// or a running cloud download.
bool isProtected(const Track& track, const QSet<QUuid>& protectedTrackIDs) {
    const QUuid id = track.id();
    return track.podcastDownloadPinned() || protectedTrackIDs.contains(id) ||
           PodcastEpisodeDownloadCoordinator::shared().activeTrackIDs().contains(id) ||
           CloudDownloadState::shared().downloadingTracks().contains(id);
}

// Serves for folders as well as files. It opens read-only because a folder cannot be opened for
// writing, and fsync does not need write access.
bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves `from` to `destination` through a hidden staging file beside it:
// rename where it can, else (another file system) a copy flushed to disk.
// The destination is replaced in one step. False leaves no staging file.
bool moveIntoPlace(const QString& from, const QString& destination) {
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Staging in the destination's own folder keeps the last rename within one file system, where
    // it replaces the target atomically. The random name keeps parallel moves apart.
    const QString staging =
        QDir(folder).filePath(QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                              QStringLiteral(".stream-cache"));
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray stagingName = QFile::encodeName(staging);
    if (::rename(fromName.constData(), stagingName.constData()) != 0) {
        // Only EXDEV, a move across file systems, is answered with a copy; any other error fails
        // at once. Up to here `from` is untouched, so the caller still has its file.
        if (errno != EXDEV || !QFile::copy(from, staging) || !syncFile(staging)) {
            QFile::remove(staging);
            return false;
        }
        // The source goes only after the copy has been flushed.
        QFile::remove(from);
    }
    if (::rename(stagingName.constData(), QFile::encodeName(destination).constData()) != 0) {
        QFile::remove(staging);
        return false;
    }
    // Flushes the folder entry, so the rename itself survives a power loss. The result is ignored
    // because the file is already in place.
    syncFile(folder);
    return true;
}

// What the worker hands back to the main thread. It holds plain values and no row, so the model is
// touched only on the main thread. `moved` decides success; missing metadata does not undo it.
struct PromotionWork {
    bool moved = false;
    QString fingerprint;
    std::optional<TrackMetadata> metadata;
};

// One row that may be pruned, with what is needed to switch it to streaming and back again. The
// old values are copied because the row is overwritten before its file is deleted, and a failed
// deletion must restore them. The shared pointer keeps the row object alive across the
// suspensions.
struct CacheRecord {
    QUuid trackID;
    std::shared_ptr<Track> track;
    QUrl localURL;
    QString localPath;  // standardized
    QUrl remoteURL;
    qint64 byteCount = 0;
    QDateTime lastAccessDate;
    QByteArray oldBookmarkData;
    QString oldFingerprint;
    QString oldFileURLString;
};

}  // namespace

// The library is also the QObject parent, so it owns the cache and destroys it.
PodcastEpisodeCache::PodcastEpisodeCache(LibraryManager& library) : QObject(&library), library_(library) {}

// The library's child list is the only registry: a later call finds the object the first one
// created. The bare `new` is owned by its parent.
PodcastEpisodeCache& PodcastEpisodeCache::of(LibraryManager& library) {
    if (auto* cache = library.findChild<PodcastEpisodeCache*>(QString(), Qt::FindDirectChildrenOnly))
        return *cache;
    return *new PodcastEpisodeCache(library);
}

ModelContext& PodcastEpisodeCache::viewContext() const { return library_.viewContext(); }

// Checks the row, moves the file on a worker, then checks the row again before changing it. The
// parameters are taken by value because the coroutine outlives the caller's expressions once it
// suspends.
QCoro::Task<std::optional<QUrl>> PodcastEpisodeCache::storeCompletedPodcastStream(QUuid trackID, QUrl originalURL,
                                                                                  QUrl temporaryURL,
                                                                                  QString contentType) {
    const std::optional<QString> type = contentType.isEmpty() ? std::nullopt : std::optional(contentType);
    if (!isRemoteStreamURL(originalURL) || !MediaFormats::isSupportedAudioFile(originalURL, type) ||
        !temporaryURL.isLocalFile())
        co_return std::nullopt;
    // Finds the row only while its address is still originalURL. The same lambda is therefore the
    // precondition before the move and the recheck after it.
    const auto findRow = [this, &trackID, &originalURL]() -> std::shared_ptr<Track> {
        QString error;
        auto rows = viewContext().fetch<Track>(
            FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(trackID)}, {}, 1}, &error);
        if (!error.isEmpty() || rows.empty())
            return nullptr;
        const auto url = rows.front()->fileURL();
        return url && *url == originalURL ? rows.front() : nullptr;
    };
    auto row = findRow();
    if (!row)
        co_return std::nullopt;
    auto destination = podcastEpisodeFileURL(originalURL, row->title().isEmpty() ? std::nullopt
                                                                                  : std::optional(row->title()));
    if (!destination)
        co_return std::nullopt;
    // The stored name takes the extension worked out from the address and content type. With
    // "m4a", "Talk.1.mp3" becomes "Talk.1.m4a", since completeBaseName drops only the last suffix.
    if (const auto ext = MediaFormats::supportedAudioExtension(originalURL, type);
        ext && *ext != QFileInfo(destination->toLocalFile()).suffix().toLower()) {
        const QFileInfo info(destination->toLocalFile());
        *destination = QUrl::fromLocalFile(info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + *ext));
    }
    const QString from = temporaryURL.toLocalFile();
    const QString to = destination->toLocalFile();
    // Guards the time after the suspension, when the library, and this cache with it, may be gone.
    QPointer<LibraryManager> self(&library_);
    // The worker captures only the two paths, nothing belonging to the cache or the model.
    QFuture<PromotionWork> working = QtConcurrent::run([from, to]() -> PromotionWork {
        PromotionWork work;
        const QFileInfo info(from);
        if (!info.isFile() || info.size() < 1 || info.size() > kMaximumEpisodeBytes)
            return work;
        // Computed before the move, so a failure here leaves the temporary file where it was.
        const auto fingerprint = ContentFingerprint::computeForPath(from);
        if (!fingerprint)
            return work;
        work.fingerprint = *fingerprint;
        if (!moveIntoPlace(from, to))
            return work;
        work.moved = true;
        // Metadata is a bonus: when it cannot be read, the file is still kept and the row's own
        // values stand.
        const MetadataResult read = MetadataService().extractMetadata(QUrl::fromLocalFile(to));
        if (const auto* metadata = std::get_if<TrackMetadata>(&read))
            work.metadata = *metadata;
        return work;
    });
    const PromotionWork work = co_await working;
    if (!work.moved)
        co_return std::nullopt;
    // The row may have moved on while the file moved (a refresh followed
    // another enclosure, the track was deleted): the file is nobody's then.
    row = self ? findRow() : nullptr;
    // Also reached when the library is gone, so only local values may be used here.
    if (!row) {
        QFile::remove(to);
        co_return std::nullopt;
    }
    // Address, bookmark and fingerprint change together, so that none is left describing the
    // former source. Pruning undoes the same three.
    row->setFileURLString(destination->toString(QUrl::FullyEncoded));
    row->setBookmarkData(QByteArray());
    row->setContentFingerprint(work.fingerprint);
    // Without a pin the file stays open to later pruning, which passes over pinned rows.
    row->setPodcastDownloadPinned(false);
    if (work.metadata) {
        // A row with no positive duration takes duration and cover from the file together. A row
        // that has one keeps it, and gets the file's cover only if its own is empty.
        if (!(row->duration() > 0)) {
            row->setDuration(work.metadata->duration);
            row->setArtworkData(work.metadata->artworkData.value_or(QByteArray()));
        } else if (row->artworkData().isEmpty() && work.metadata->artworkData) {
            // The file's own cover, for playing it where the feed's is out of reach.
            row->setArtworkData(*work.metadata->artworkData);
        }
        // The file's genre only fills a blank; a genre already in the row wins.
        const QString metadataGenre = work.metadata->genre.value_or(QString()).trimmed();
        if (row->genre().trimmed().isEmpty() && !metadataGenre.isEmpty())
            row->setGenre(metadataGenre);
    }
    if (const SaveResult saved = viewContext().save(); !saved.ok()) {
        // Nothing names the moved file once the change is undone.
        viewContext().rollback();
        QFile::remove(to);
        Console::print(QStringLiteral("❌ Failed to keep the downloaded episode: ") + saved.error->message);
        co_return std::nullopt;
    }
    // Reloads only after a successful save, so the list does not show a change that was rolled
    // back.
    library_.trackList().loadTracks();
    // A downloaded episode plays offline: its cover comes along now, while
    // the host answers, instead of at each play.
    if (row->artworkData().isEmpty())
        if (const auto cover = podcastImageURL(*row))
            keepEpisodeCover(trackID, *cover);
    co_return destination;
}

// Accepts a trimmed, strictly valid web address; an empty or malformed text gives none.
std::optional<QUrl> PodcastEpisodeCache::podcastImageURL(const Track& row) {
    const QUrl url(row.podcastImageURLString().trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !hasWebScheme(url))
        return std::nullopt;
    return url;
}

// The caller drops the returned task and does not wait for it. A QCoro task starts at once and
// goes on without its handle, so this coroutine handles and reports its own failures.
QCoro::Task<> PodcastEpisodeCache::keepEpisodeCover(QUuid trackID, QUrl url) {
    QPointer<LibraryManager> library(&library_);
    QCoro::Task<std::optional<QByteArray>> fetching = fetchRemoteArtworkData(url, HttpSession::shared());
    const std::optional<QByteArray> cover = co_await fetching;
    if (!cover || cover->isEmpty() || !library)
        co_return;
    QString error;
    ModelContext& context = library->viewContext();
    // Fetches the row anew, because during the download it may have been deleted or have received
    // a cover, which must not be overwritten.
    auto rows = context.fetch<Track>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(trackID)}, {}, 1}, &error);
    if (!error.isEmpty() || rows.empty() || !rows.front()->artworkData().isEmpty())
        co_return;
    rows.front()->setArtworkData(*cover);
    if (const SaveResult saved = context.save(); !saved.ok()) {
        context.rollback();
        Console::print(QStringLiteral("⚠️ Failed to keep the episode's cover: ") + saved.error->message);
    }
}

// Works in four steps: collect the rows that may go, measure their files on a worker, let
// selectPodcastCacheEvictions choose among the files, then save the rows as streaming and delete
// the files on a worker. Several rows can share one file, so the choice is made per file and the
// row changes per row.
QCoro::Task<PodcastEpisodeCache::PodcastPruneResult> PodcastEpisodeCache::prunePodcastEpisodeDownloads(
    QDateTime now, qint64 maxBytes, QSet<QUuid> protectedTrackIDs, double maxAge,
    std::function<bool(const QString&)> removeFile) {
    if (!removeFile)
        removeFile = [](const QString& path) { return QFile::remove(path); };
    QString error;
    const auto rows =
        viewContext().fetch<Track>(FetchRequest{QStringLiteral("\"isPodcastEpisode\" = 1"), {}, {}, -1}, &error);
    if (!error.isEmpty())
        co_return PodcastPruneResult{};
    // Gathered in a pass of its own before any record is made, since a protected row can come
    // after an unprotected one that names the same file. One protected row keeps the file for all
    // of them.
    QSet<QString> protectedFiles;
    for (const auto& row : rows) {
        if (row->id().isNull() || !isProtected(*row, protectedTrackIDs))
            continue;
        if (const auto url = row->fileURL(); url && url->isLocalFile() && AppManagedMedia::isURLInsideManagedDirectory(*url))
            protectedFiles.insert(standardizedPath(*url));
    }
    std::vector<CacheRecord> records;
    for (const auto& row : rows) {
        if (row->id().isNull() || isProtected(*row, protectedTrackIDs) || row->fileURLString().isEmpty())
            continue;
        const auto local = row->fileURL();
        // Only files inside the managed directory may be deleted; a local file elsewhere is left
        // alone.
        if (!local || !local->isLocalFile() || !AppManagedMedia::isURLInsideManagedDirectory(*local))
            continue;
        const QString path = standardizedPath(*local);
        if (protectedFiles.contains(path))
            continue;
        const QUrl remote(row->podcastAudioURLString(), QUrl::StrictMode);
        // Without a usable remote address the episode could not go back to streaming, so its file
        // is kept.
        if (row->podcastAudioURLString().isEmpty() || !remote.isValid() || !isRemoteStreamURL(remote))
            continue;
        CacheRecord r;
        r.trackID = row->id();
        r.track = row;
        r.localURL = *local;
        r.localPath = path;
        r.remoteURL = remote;
        // Takes the first date present: last played, added, then feed update. A row with none of
        // them gets the distant past and so ranks as the oldest.
        r.lastAccessDate = row->lastPlayedDate().value_or(
            row->addedDate().value_or(row->podcastUpdatedAt().value_or(podcastCacheDistantPast())));
        r.oldBookmarkData = row->bookmarkData();
        r.oldFingerprint = row->contentFingerprint();
        r.oldFileURLString = row->fileURLString();
        records.push_back(std::move(r));
    }
    // Keeps the order of `records`, so that sizes[i] belongs to records[i] after the wait.
    QStringList paths;
    for (const auto& r : records)
        paths << r.localPath;
    QPointer<LibraryManager> self(&library_);
    // Sizes on a worker: -1 for a file that is not there.
    QFuture<QList<qint64>> sizing = QtConcurrent::run([paths] {
        QList<qint64> sizes;
        for (const QString& p : paths) {
            const QFileInfo info(p);
            sizes << (info.isFile() ? info.size() : -1);
        }
        return sizes;
    });
    const QList<qint64> sizes = co_await sizing;
    if (!self)
        co_return PodcastPruneResult{};
    std::vector<CacheRecord> present;
    for (int i = 0; i < int(records.size()); ++i) {
        // A row whose file is missing is left as it is and counts toward neither the budget nor
        // the result.
        if (sizes[i] < 0)
            continue;
        records[size_t(i)].byteCount = sizes[i];
        present.push_back(records[size_t(i)]);
    }
    // One entry per file; its representative is the smallest id text.
    std::map<QString, std::vector<CacheRecord>> groups;
    // The map is sorted by path, so this list keeps the order in which the files were first met.
    std::vector<QString> groupOrder;
    for (const auto& r : present) {
        auto& g = groups[r.localPath];
        if (g.empty())
            groupOrder.push_back(r.localPath);
        g.push_back(r);
    }
    std::vector<PodcastCacheCandidate> candidates;
    std::map<QUuid, QString> groupOfRepresentative;
    for (const QString& path : groupOrder) {
        const auto& g = groups[path];
        const CacheRecord* representative = &g.front();
        // A file is as recent as its most recently used row. If two rows used it 40 and 3 days
        // ago, it counts as 3 days old, and a 30-day limit keeps it.
        QDateTime latest = g.front().lastAccessDate;
        for (const auto& r : g) {
            // Compares the upper-case text, the same form the selector uses to break ties, so the
            // result does not depend on the fetch order.
            if (r.trackID.toString(QUuid::WithoutBraces).toUpper() <
                representative->trackID.toString(QUuid::WithoutBraces).toUpper())
                representative = &r;
            latest = std::max(latest, r.lastAccessDate);
        }
        // Leads from a chosen id back to its file, because the selector returns only ids.
        groupOfRepresentative[representative->trackID] = path;
        candidates.push_back({representative->trackID, representative->byteCount, latest});
    }
    // With one candidate per file, shared bytes enter the total once.
    const std::vector<QUuid> chosen = selectPodcastCacheEvictions(candidates, now, maxBytes, maxAge);
    std::vector<QString> evictPaths;
    for (const QUuid& id : chosen)
        evictPaths.push_back(groupOfRepresentative[id]);
    if (evictPaths.empty())
        co_return PodcastPruneResult{};
    // The rows are switched and saved before any file is deleted. If the program stops in between,
    // a file without a row is left over, not a row naming a deleted file. Every row of the file
    // changes, since each would lose its source.
    for (const QString& path : evictPaths) {
        for (const auto& r : groups[path]) {
            r.track->setFileURLString(r.remoteURL.toString(QUrl::FullyEncoded));
            r.track->setBookmarkData(QByteArray());
            r.track->setContentFingerprint(QString());
        }
    }
    // When the save fails, nothing has been deleted yet, so the rollback restores the former state
    // completely.
    if (!viewContext().save().ok()) {
        viewContext().rollback();
        co_return PodcastPruneResult{};
    }
    // The callback runs on a worker thread, so it must not touch objects tied to the main thread.
    // The results follow the order of evictPaths, which the loop below relies on.
    QFuture<QList<bool>> deleting = QtConcurrent::run([evictPaths, removeFile] {
        QList<bool> removed;
        for (const QString& p : evictPaths)
            removed << removeFile(p);
        return removed;
    });
    const QList<bool> removed = co_await deleting;
    // The row changes are already saved by now, so there is nothing to complete when the library
    // has gone.
    if (!self)
        co_return PodcastPruneResult{};
    PodcastPruneResult result;
    bool restored = false;
    for (int i = 0; i < int(evictPaths.size()); ++i) {
        const auto& g = groups[evictPaths[size_t(i)]];
        if (removed[i]) {
            // Counts rows but adds the file's size once: two rows sharing a file of 50000000 bytes
            // give a count of 2 and 50000000 bytes freed.
            result.evictedCount += int(g.size());
            result.freedBytes += g.front().byteCount;
            continue;
        }
        // The file was not removed, so its rows take back the address, bookmark and fingerprint
        // they had and go on as downloads.
        restored = true;
        for (const auto& r : g) {
            r.track->setFileURLString(r.oldFileURLString);
            r.track->setBookmarkData(r.oldBookmarkData);
            r.track->setContentFingerprint(r.oldFingerprint);
        }
    }
    if (restored)
        (void)viewContext().save();
    // Rows that were only restored end as they began, so the list is reloaded only when something
    // was evicted.
    if (result.evictedCount > 0)
        library_.trackList().loadTracks();
    co_return result;
}

}  // namespace corvanel
