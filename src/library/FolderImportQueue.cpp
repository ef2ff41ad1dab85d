/*
 * Imports settled files in runs and links the new tracks into playlists, with the user defaults as
 * its memory across restarts. Files staged by enqueue or found by a scan pass through queueFiles,
 * which stores their playlists before process starts a run. runImport then waits for the importer,
 * saves the links on the worker queue and takes the stored entries out once that save worked.
 * isImporting_ lets one run go at a time, and finishRun leads back to process until the queue is
 * empty. Apart from the job that saves links, the state here belongs to the main thread.
 */
#include "library/FolderImportQueue.h"

#include "library/LibraryImporter.h"
#include "library/PlaylistBatchUpdate.h"
#include "library/TrackImporter.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemLog.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace corvanel {
namespace {

QStringList idTexts(const QSet<QUuid>& ids) {
    QStringList texts;
    for (const QUuid& id : ids)
        texts << uuidText(id);
    return texts;
}

// Text that is no UUID parses to a null one and is skipped. An entry holding nothing else gives an
// empty set, which process treats as a file without playlists.
QSet<QUuid> parseIDs(const QStringList& texts) {
    QSet<QUuid> ids;
    for (const QString& text : texts) {
        const QUuid id = QUuid::fromString(text);
        if (!id.isNull())
            ids.insert(id);
    }
    return ids;
}

}  // namespace

FolderImportQueue::FolderImportQueue(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

// Gives an empty mapping when nothing is stored or the stored value is no map, so callers need no
// separate case for a first start.
QMap<QString, QStringList> FolderImportQueue::readPendingMapping() const {
    QMap<QString, QStringList> mapping;
    const QVariant stored = UserDefaults::standard().value(kPendingMappingKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return mapping;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Either kind of list can be turned into texts below. An entry of another type is left out
        // of the result, and since the mapping is written back whole, the next write drops it from
        // the store too.
        if (it.value().typeId() != QMetaType::QStringList && it.value().typeId() != QMetaType::QVariantList) {
            context_.log.log(
                SystemLog::Level::error,
                QStringLiteral("Skipped unreadable queued import: %1").arg(SystemLog::privateValue(it.key())));
            continue;
        }
        mapping.insert(it.key(), it.value().toStringList());
    }
    return mapping;
}

// Replaces the whole stored map. A caller must therefore read, change and write it without a
// co_await in between, or it would undo what others stored meanwhile.
void FolderImportQueue::writePendingMapping(const QMap<QString, QStringList>& mapping) {
    QVariantMap map;
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it)
        map.insert(it.key(), it.value());
    UserDefaults::standard().setValue(kPendingMappingKey, map);
    // On disk before anything relies on it: a crash must not lose the entry.
    UserDefaults::standard().sync();
}

void FolderImportQueue::enqueue(const QUrl& url, const QSet<QUuid>& playlistIDs) {
    // Checks that fall due together (a folder of thousands copied in) join
    // one durable write and one run instead of one each.
    staged_.append(QueuedFile{url, playlistIDs});
    // The flag lets one flush serve every call made before it runs: 300 files enqueued in one turn
    // give 300 staged entries and a single flush.
    if (!stagedFlushScheduled_) {
        stagedFlushScheduled_ = true;
        QTimer::singleShot(0, this, &FolderImportQueue::flushStaged);
    }
}

void FolderImportQueue::flushStaged() {
    // The flag is cleared and the list emptied before the files are queued, so an enqueue made
    // from within that work schedules a flush of its own.
    stagedFlushScheduled_ = false;
    const QList<QueuedFile> files = std::exchange(staged_, {});
    queueFiles(files, false);
}

void FolderImportQueue::queueFiles(const QList<QueuedFile>& files, bool fromScan) {
    if (files.isEmpty())
        return;
    // Files of the run in progress count as queued: their entries stay until
    // their links are saved.
    QSet<QUrl> queued(queue_.cbegin(), queue_.cend());
    queued.unite(importing_);
    QMap<QString, QStringList> mapping = readPendingMapping();
    qsizetype added = 0;
    bool changed = false;
    // A file that is already queued is not appended again, but its playlists still replace the
    // stored ones. If it waits for A and is met again with A and B, the entry becomes A and B, and
    // process uses both because it reads the entry when it takes the file.
    for (const QueuedFile& file : files) {
        if (queued.contains(file.url)) {
            context_.log.log(
                SystemLog::Level::debug,
                QStringLiteral("File already in import queue: %1").arg(SystemLog::privateValue(file.url.fileName())));
        } else {
            queue_.append(file.url);
            queued.insert(file.url);
            ++added;
        }
        const QStringList ids = idTexts(file.playlistIDs);
        auto entry = mapping.find(file.url.toLocalFile());
        if (entry == mapping.end() || *entry != ids) {
            mapping.insert(file.url.toLocalFile(), ids);
            changed = true;
        }
    }
    // A scan meeting files the events already queued changes nothing.
    if (!changed && added == 0)
        return;
    // Written before process is called, so no run begins with a file whose entry is not stored.
    writePendingMapping(mapping);
    if (added > 0 && (fromScan || added > 1))
        context_.log.log(SystemLog::Level::info, QStringLiteral("Batch queued %1 files for import").arg(added));
    context_.step("queued");
    process();
}

// Entries whose path no longer holds a regular file are dropped from the store; the rest go back
// to the queue. Their playlists stay in the mapping, where process looks them up.
void FolderImportQueue::requeueStored() {
    QMap<QString, QStringList> mapping = readPendingMapping();
    bool dropped = false;
    QList<QUrl> kept;
    for (auto it = mapping.begin(); it != mapping.end();) {
        if (QFileInfo(it.key()).isFile()) {
            kept << QUrl::fromLocalFile(it.key());
            ++it;
        } else {
            it = mapping.erase(it);
            dropped = true;
        }
    }
    if (dropped)
        writePendingMapping(mapping);
    // An event or a scan may have queued the file already, and a second copy would import it
    // twice.
    for (const QUrl& url : kept) {
        if (!queue_.contains(url))
            queue_.append(url);
    }
    if (!kept.isEmpty()) {
        context_.log.log(SystemLog::Level::info, QStringLiteral("Requeued %1 unfinished import(s)").arg(kept.size()));
        process();
    }
}

// Starts the next run unless one is going. With 1,200 files waiting and the limit of 500, the runs
// take 500, 500 and 200.
void FolderImportQueue::process() {
    if (isImporting_ || queue_.isEmpty())
        return;
    isImporting_ = true;
    QMap<QString, QStringList> mapping = readPendingMapping();
    QList<QueuedFile> files;
    bool droppedEntries = false;
    while (!queue_.isEmpty() && files.size() < kMaxFilesPerImport) {
        const QUrl url = queue_.takeFirst();
        const QSet<QUuid> ids = parseIDs(mapping.value(url.toLocalFile()));
        // A file without playlists has nowhere to be linked, so it is skipped along with its
        // entry. It does not count towards the limit, as the loop counts the files taken for the
        // run.
        if (ids.isEmpty()) {
            context_.log.log(SystemLog::Level::error, QStringLiteral("No playlist IDs found for queued import: %1")
                                                          .arg(SystemLog::privateValue(url.fileName())));
            droppedEntries |= mapping.remove(url.toLocalFile()) > 0;
            continue;
        }
        files.append(QueuedFile{url, ids});
        importing_.insert(url);
    }
    if (droppedEntries)
        writePendingMapping(mapping);
    // No run was started, so the flag is released here and not in finishRun. Left set, it would
    // block every later call.
    if (files.isEmpty()) {
        isImporting_ = false;
        QTimer::singleShot(0, this, &FolderImportQueue::process);
        return;
    }
    // A QCoro task starts at once and its coroutine goes on to its end after the task object is
    // dropped, so the run needs no owner.
    QCoro::Task<> run = runImport(files);
    Q_UNUSED(run);
}

// The list is taken by value because the coroutine outlives the caller's copy. The queue itself
// can be destroyed during a wait, hence the test of `self` after each co_await and before any
// member is used.
QCoro::Task<> FolderImportQueue::runImport(QList<QueuedFile> files) {
    QPointer<FolderImportQueue> self(this);
    QList<QUrl> urls;
    for (const QueuedFile& file : files)
        urls << file.url;
    QCoro::Task<TrackImportResult> importing = context_.importer.importFiles(urls);
    const TrackImportResult result = co_await importing;
    if (!self)
        co_return;
    context_.step("tracksSaved");
    QHash<QString, QUuid> trackByPath;
    // The two lists run in parallel, file by file, and the loop stops at the shorter one. A null
    // ID stands for a file that got no track. Paths are cleaned here and at the lookup, so
    // /a//b.mp3 finds /a/b.mp3.
    for (qsizetype i = 0; i < result.files.size() && i < qsizetype(result.fileTrackIDs.size()); ++i) {
        if (!result.fileTrackIDs[size_t(i)].isNull())
            trackByPath.insert(QDir::cleanPath(result.files[i].toLocalFile()), result.fileTrackIDs[size_t(i)]);
    }
    // Playlist -> the tracks it gets, in file order.
    QHash<QUuid, std::vector<QUuid>> links;
    QSet<QUuid> allIDs;
    QStringList done;
    for (const QueuedFile& file : files) {
        const QString path = QDir::cleanPath(file.url.toLocalFile());
        const QUuid trackID = trackByPath.value(path);
        // Kept in the spelling used as the mapping's key, not the cleaned one. It is noted before
        // the track is tested, so a file that gave no track also leaves the store when the links
        // are saved and is not tried again at each launch.
        done << file.url.toLocalFile();
        if (trackID.isNull()) {
            context_.log.log(SystemLog::Level::debug, QStringLiteral("Failed to import or file already exists: %1")
                                                          .arg(SystemLog::privateValue(file.url.fileName())));
            continue;
        }
        // Turns files with playlists into playlists with tracks. If x goes to A and B, and y to A,
        // then A gets x, y and B gets x.
        for (const QUuid& id : file.playlistIDs) {
            links[id].push_back(trackID);
            allIDs.insert(id);
        }
    }
    PersistentContainer* container = &context_.store.persistentContainer();
    // The job holds the container and a copy of the links but no `this`, so it touches none of the
    // queue's members from the worker's thread.
    QFuture<bool> linking = runOnQueue<bool>(context_.worker, [container, links] {
        const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
        bool saved = true;
        for (auto it = links.cbegin(); it != links.cend(); ++it) {
            // A playlist deleted in the meantime is passed over without counting as a failure.
            // apply stands before `&& saved` so that it still runs for the playlists after a
            // failed one.
            if (context->object<Playlist>(it.key()))
                saved = PlaylistBatchUpdate::apply(*context, it.key(), it.value(), std::nullopt) && saved;
        }
        return saved;
    });
    const bool linked = co_await linking;
    if (!self)
        co_return;
    if (linked) {
        context_.step("linksSaved");
        // Read afresh, because files may have been queued during the two waits. Writing back an
        // older copy would lose their entries.
        QMap<QString, QStringList> mapping = readPendingMapping();
        for (const QString& path : done)
            mapping.remove(path);
        writePendingMapping(mapping);
        if (!allIDs.isEmpty()) {
            context_.log.log(SystemLog::Level::info,
                             QStringLiteral("Successfully imported and added to %1 playlist(s)").arg(allIDs.size()));
            context_.playlistsLinked(allIDs);
        }
    } else {
        // The entries stay: the next launch links these files again.
        context_.log.log(SystemLog::Level::error,
                         QStringLiteral("Failed to save: playlist links of %1 file(s)").arg(files.size()));
    }
    finishRun();
}

// The flag is down before the signal goes out, so a receiver that queues files can start a run
// directly. The call scheduled last then finds that run going and returns.
void FolderImportQueue::finishRun() {
    isImporting_ = false;
    importing_.clear();
    Q_EMIT runFinished();
    QTimer::singleShot(0, this, &FolderImportQueue::process);
}

}  // namespace corvanel
