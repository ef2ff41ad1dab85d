/*
 * Imports files and folders as tracks. run expands the list, loads a snapshot of known locations
 * and fingerprints, then handles the files in order while a bounded window of reads goes ahead on
 * the pool. A file is matched to an existing track, revived from the archive, handed to the cloud
 * handler, prepared as a new row or skipped. Prepared rows go in chunks to a serial saving queue
 * with its own context, and run folds the results into the outcomes once that queue has drained.
 * The lookup maps belong to run's thread; pool readers use only the options and the locked sidecar
 * index.
 */
#include "library/TrackImporter.h"

#include "library/CloudImportHandler.h"
#include "library/ContentFingerprint.h"
#include "library/MediaFileExpansion.h"
#include "library/FileBookmarks.h"
#include "model/StoreStack.h"
#include "model/DiskFull.h"
#include "model/LearningEntities.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/DirectoryListing.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "transcription/SidecarSubtitleParser.h"
#include "transcription/SubtitleTrackOption.h"
#include "transcription/TimedSubtitleLine.h"

#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <algorithm>
#include <deque>
#include <limits>

namespace corvanel {
namespace {

// Only a null title is replaced; an empty but non-null one is kept as it is.
QString titleOrUnknown(const QString& title) { return title.isNull() ? QStringLiteral("Unknown") : title; }

// A year that does not fit 16 bits is stored as 0, the same as no year, because a plain cast would
// wrap: 40000 would become -25536.
qint16 storedYear(const std::optional<int>& year) {
    if (!year || *year < std::numeric_limits<qint16>::min() || *year > std::numeric_limits<qint16>::max())
        return 0;
    return qint16(*year);
}

}  // namespace

// Which folders hold subtitle files, so that a folder of thousands of media
// files is listed once rather than once per file.
class TrackImporter::SidecarIndex {
public:
    // Called by the pool's readers as well as run's thread. It compares names only, so true means
    // a subtitle file is worth looking for: for the media base "song", the listed bases "song" and
    // "song.en" match, while "songs" does not.
    bool mayHaveSidecar(const QString& mediaPath) {
        const QFileInfo media(mediaPath);
        const QString folder = media.absolutePath();
        QStringList bases;
        {
            // The folder is listed while the lock is held, so readers that meet the same new
            // folder wait for one listing instead of each making their own. The list is then
            // copied out, which lets the comparison below run unlocked.
            QMutexLocker lock(&mutex_);
            auto it = subtitleBasesByFolder_.constFind(folder);
            if (it == subtitleBasesByFolder_.constEnd())
                it = subtitleBasesByFolder_.insert(folder, listSubtitleBases(folder));
            bases = *it;
        }
        if (bases.isEmpty())
            return false;
        const QString base = media.completeBaseName();
        const QString tagged = base + QLatin1Char('.');
        for (const QString& candidate : bases) {
            if (candidate == base || candidate.startsWith(tagged))
                return true;
        }
        return false;
    }

private:
    static QStringList listSubtitleBases(const QString& folder) {
        QStringList bases;
        const auto entries = DirectoryListing::list(folder);
        // A folder that cannot be listed gives an empty list, which the caller caches like any
        // other, so it is not tried again by this index.
        if (!entries)
            return bases;
        const QStringList& extensions = SidecarSubtitleParser::sidecarSubtitleExtensions();
        for (const DirectoryEntry& entry : *entries) {
            const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
            // Requiring dot > 0 leaves out names without a dot and names whose only dot comes
            // first. Only the last extension is cut, so a language tag before it stays in the
            // base.
            if (dot > 0 && extensions.contains(entry.name.mid(dot + 1).toLower()))
                bases << entry.name.left(dot);
        }
        return bases;
    }

    QMutex mutex_;
    QHash<QString, QStringList> subtitleBasesByFolder_;
};

// What one read brings back. It starts out as an error, and bookmark, fingerprint and segments are
// filled in only when the metadata could be read.
struct TrackImporter::FileRead {
    MetadataResult metadata = MetadataError{};
    // The cover, when another reader was reducing it as this file was read.
    std::optional<PendingArtwork> pendingArtwork;
    std::optional<QByteArray> bookmark;
    std::optional<QString> fingerprint;
    QList<TimedSegment> sidecarSegments;
};

// The decision taken for a file before its turn. The future is set only when there is a pool; a
// Kind::read without one makes importTrack read the file itself.
struct TrackImporter::Planned {
    enum class Kind { unsupported, known, download, read } kind = Kind::read;
    std::optional<QFuture<FileRead>> read;
};

// This exact text is both the key of the location map and the value stored in fileURLString, so a
// change to the encoding would stop stored rows from matching.
QString TrackImporter::locationText(const QUrl& url) { return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)); }

QString TrackImporter::locationPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

TrackImporter::TrackImporter(PersistentContainer& container, Options options)
    : container_(container), options_(std::move(options)), sidecars_(std::make_unique<SidecarIndex>()) {}

// Defined here because destroying sidecars_ needs the complete SidecarIndex type, which this file
// defines.
TrackImporter::~TrackImporter() = default;

// May run on several pool threads at once, so it must not touch the maps or contexts that run's
// thread uses. An unreadable file returns early, which saves the fingerprint and subtitle work.
TrackImporter::FileRead TrackImporter::readFile(const QUrl& url) const {
    FileRead read;
    read.metadata = options_.metadataService->extractMetadata(url, &read.pendingArtwork);
    const auto* metadata = std::get_if<TrackMetadata>(&read.metadata);
    if (!metadata)
        return read;
    read.bookmark = FileBookmarks::make(url, metadata->title);
    read.fingerprint = ContentFingerprint::compute(url);
    read.sidecarSegments = readSidecarSegments(url);
    return read;
}

QList<TimedSegment> TrackImporter::readSidecarSegments(const QUrl& url) const {
    // Most folders hold no subtitle files: nothing is read for them.
    if (!url.isLocalFile() || !sidecars_->mayHaveSidecar(url.toLocalFile()))
        return {};
    return readSidecarSegments(url, options_.subtitlePreference, options_.appLanguage);
}

QList<TimedSegment> TrackImporter::readSidecarSegments(const QUrl& url, const QString& subtitlePreference,
                                                       const QString& appLanguage) {
    if (!url.isLocalFile())
        return {};
    const QList<SidecarSubtitleParser::SidecarFile> files = SidecarSubtitleParser::findSidecarFiles(url);
    const QList<SubtitleTrackOption> options = SidecarSubtitleParser::sidecarTrackOptions(files);
    // Options are tried in the order given, and the first one that belongs to a found file
    // decides. If that file yields no lines the search ends there with nothing, rather than moving
    // on to a less preferred file.
    for (const SubtitleTrackOption& option : SubtitleTrackOption::availableOptions(options, subtitlePreference, appLanguage)) {
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const auto& f) { return SidecarSubtitleParser::optionID(f) == option.id; });
        if (file == files.end())
            continue;
        const QList<TimedSubtitleLine> lines = SidecarSubtitleParser::readSidecarLines(*file);
        if (!lines.isEmpty())
            return TimedSubtitleLine::timedSegments(lines, std::nullopt);
        break;
    }
    return {};
}

// Fills the maps once so that each file is checked in memory instead of by a query. Archived
// tracks are left out here and are looked for by reviveArchivedTrack.
void TrackImporter::loadLibrarySnapshot() {
    Database* db = lookup_->database();
    if (!db)
        return;
    try {
        Statement listed = db->prepare(
            QStringLiteral("SELECT \"id\", \"fileURLString\", \"contentFingerprint\" FROM \"Track\" "
                           "WHERE \"isArchived\" = 0 AND \"fileURLString\" IS NOT NULL"));
        while (listed.step()) {
            const QString location = listed.textAt(1);
            const QUuid id = SqlTraits<QUuid>::read(listed, 0);
            // The first row read for a location keeps it, and the same goes for fingerprints
            // below. The query has no ORDER BY, so which of several duplicates comes first is not
            // fixed.
            if (!trackIDByLocation_.contains(location))
                trackIDByLocation_.insert(location, id);
            if (!listed.isNull(2)) {
                const QString fingerprint = listed.textAt(2);
                if (!fingerprint.isEmpty() && !trackByFingerprint_.contains(fingerprint))
                    trackByFingerprint_.insert(fingerprint, ContentOwner{id, location});
            }
        }
        // Archived rows count here too, so new tracks are placed after all stored ones: a maximum
        // of 41 makes the next order 42. An empty table gives NULL and leaves nextDisplayOrder_ as
        // it was.
        Statement last = db->prepare(QStringLiteral("SELECT max(\"displayOrder\") FROM \"Track\""));
        if (last.step() && !last.isNull(0))
            nextDisplayOrder_ = last.int64At(0) + 1;
    } catch (const StoreException& e) {
        // Every file is then checked as new; the save still refuses nothing
        // it should not, and the user sees why.
        Console::print(QStringLiteral("❌ Failed to check track existence: ") + e.error().description());
    }
}

std::optional<QUuid> TrackImporter::existingTrackID(const QUrl& url) const {
    auto it = trackIDByLocation_.constFind(locationText(url));
    // The second lookup finds rows whose stored text is a plain path rather than an encoded URL.
    if (it == trackIDByLocation_.constEnd())
        it = trackIDByLocation_.constFind(locationPath(url));
    if (it == trackIDByLocation_.constEnd())
        return std::nullopt;
    return *it;
}

void TrackImporter::remember(const QUrl& url, const QUuid& id) { trackIDByLocation_.insert(locationText(url), id); }

void TrackImporter::forget(const QUrl& url) { trackIDByLocation_.remove(locationText(url)); }

std::optional<QUuid> TrackImporter::trackWithSameContent(const QString& fingerprint) const {
    const auto it = trackByFingerprint_.constFind(fingerprint);
    if (it == trackByFingerprint_.constEnd())
        return std::nullopt;
    // An empty location marks a track revived or prepared during this run, whose file has just
    // been read, so no check on disk is made for it.
    if (!it->location.isEmpty()) {
        // A listed track whose file has gone (moved while Kavio was closed)
        // does not stand for the file found now: that file is imported.
        Track stored;
        // A scratch track in no context, used only to turn the stored text into a URL by the same
        // rule as real tracks.
        stored.setFileURLString(it->location);
        const std::optional<QUrl> file = stored.fileURL();
        if (!file || !file->isLocalFile() || !QFileInfo::exists(file->toLocalFile()))
            return std::nullopt;
    }
    return it->id;
}

// The track keeps the locations of the files merged into it, so that it can
// move to one of them when its own file goes.
void TrackImporter::recordCopies() {
    // Has to run after the saving queue has finished, since a copy may belong to a track created
    // in this run, which lookup_ can find only once its row is stored.
    for (auto it = copiesFound_.cbegin(); it != copiesFound_.cend(); ++it) {
        const auto track = lookup_->object<Track>(it.key());
        if (!track)
            continue;  // its new row could not be saved
        QStringList locations = track->copyLocations();
        for (const QString& copy : it.value())
            if (copy != track->fileURLString())
                locations << copy;
        track->setCopyLocations(locations);
    }
    if (!lookup_->hasChanges())
        return;
    if (const SaveResult saved = lookup_->save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to record copies of tracks: ") + saved.error->description());
}

// Decides what a file needs without changing the maps. Known files are ruled out before the cloud
// check, and files that need a download before a read is queued. Files ahead of this one may still
// add its location, so importTrack looks it up again.
TrackImporter::Planned TrackImporter::plan(int index) {
    Planned planned;
    const QUrl& url = files_[index];
    if (!MediaFileExpansion::hasMediaExtension(url.fileName())) {
        planned.kind = Planned::Kind::unsupported;
    } else if (existingTrackID(url)) {
        planned.kind = Planned::Kind::known;
    } else if (options_.cloud->needsDownload(url)) {
        planned.kind = Planned::Kind::download;
    } else if (options_.readPool) {
        planned.read = QtConcurrent::run(options_.readPool, [this, url] { return readFile(url); });
    }
    return planned;
}

// Blocks the caller until the reads and saves are done. Cancelling stops the loop between files:
// rows already prepared are still saved, and files not reached are reported as skipped. Use one
// importer per run, since savedRows_ and copiesFound_ are not cleared at the start and their
// entries refer to this run's files.
TrackImportResult TrackImporter::run(const QList<QUrl>& urls) {
    TrackImportResult result;
    files_ = MediaFileExpansion::expandToMediaFiles(urls);
    result.files = files_;
    if (options_.announceExpansion)
        Console::print(QStringLiteral("📂 Expanded %1 items to %2 audio files").arg(urls.size()).arg(files_.size()));
    if (options_.expanded)
        options_.expanded(int(files_.size()));
    // An empty list returns before any context or saving thread is made.
    const int total = int(files_.size());
    if (total == 0)
        return result;

    lookup_ = container_.newBackgroundContext();
    // New rows are saved on a thread of their own while the next files are
    // read; its context is made and dropped there.
    saver_ = std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.library-import.save"));
    saver_->sync([this] { batch_ = container_.newBackgroundContext(); });
    loadLibrarySnapshot();
    outcomes_.assign(size_t(total), Outcome::skipped);
    fileTrackIDs_.assign(size_t(total), QUuid());
    fileNotes_.assign(size_t(total), TrackImportResult::FileNote::none);

    // Bounds how many finished reads can pile up in memory. A pool of 8 threads looks 32 files
    // ahead and a pool of 1 looks 4 ahead; with no pool it is 0, so each file is planned just
    // before its turn.
    const int lookAhead = options_.readPool ? std::max(4, 4 * options_.readPool->maxThreadCount()) : 0;
    std::deque<Planned> window;
    int planned = 0;
    int pending = 0;
    for (int i = 0; i < total; ++i) {
        if (options_.cancellation.isCancelled())
            break;
        // One entry is pushed for each file and one is popped each turn, so the front of the
        // window is file i. Planning at least up to i also means the window is not empty when its
        // front is taken.
        while (planned < total && planned <= i + lookAhead)
            window.push_back(plan(planned++));
        Planned current = std::move(window.front());
        window.pop_front();
        const Outcome outcome = importTrack(i, current);
        outcomes_[size_t(i)] = outcome;
        if (outcome == Outcome::pending)
            ++pending;
        if (int(prepared_.size()) >= options_.saveChunkSize)
            batchSave();
        // Progress counts files handled, not rows saved: chunks may still be waiting for the disk
        // when the last call reports i + 1 equal to total. That last call carries an empty next
        // file name.
        if (options_.progress)
            options_.progress(ImportProgress{i + 1, pending, total,
                                             i + 1 < total ? files_[i + 1].fileName() : QString()});
    }
    // Reads still running use this object.
    for (Planned& p : window) {
        if (p.read)
            p.read->waitForFinished();
    }
    // The order matters. The last, usually short, chunk is queued first; the sync then waits
    // behind the queued chunks and drops the context on its own thread. Only after that can
    // savedRows_ and saveError_ be read here without a lock.
    batchSave();
    saver_->sync([this] { batch_.reset(); });
    saver_.reset();
    recordCopies();
    result.saveError = saveError_;
    QSet<QUuid> unsaved;
    // New rows have counted as skipped until now. The ones that reached the store become imported,
    // and the others lose the track id they were given when prepared.
    for (const ChunkOutcome& saved : savedRows_) {
        if (saved.saved) {
            outcomes_[size_t(saved.fileIndex)] = Outcome::imported;
        } else {
            unsaved.insert(fileTrackIDs_[size_t(saved.fileIndex)]);
            fileTrackIDs_[size_t(saved.fileIndex)] = QUuid();
        }
    }
    // Copies of a file whose new row could not be saved have no track either.
    if (!unsaved.isEmpty())
        for (QUuid& id : fileTrackIDs_)
            if (unsaved.contains(id))
                id = QUuid();

    // A pending download counts as imported too, so imported plus skipped equals total. With 10
    // files, of which 6 are saved, 1 is pending and 3 match existing tracks, this gives imported
    // 7, pending 1 and skipped 3.
    for (int i = 0; i < total; ++i) {
        const Outcome outcome = outcomes_[size_t(i)];
        if (outcome == Outcome::skipped) {
            ++result.skipped;
            continue;
        }
        ++result.imported;
        if (outcome == Outcome::pending)
            ++result.pending;
        result.importedTrackIDs.push_back(fileTrackIDs_[size_t(i)]);
    }
    result.fileTrackIDs = fileTrackIDs_;
    result.fileNotes = fileNotes_;
    result.unreadable = int(std::count(fileNotes_.begin(), fileNotes_.end(), TrackImportResult::FileNote::unreadable));
    lookup_.reset();
    return result;
}

// Runs on run's thread in list order, which makes the first of two files with the same content the
// track and the later one its copy.
TrackImporter::Outcome TrackImporter::importTrack(int index, Planned& planned) {
    const QUrl& url = files_[index];
    if (planned.kind == Planned::Kind::unsupported) {
        Console::print(QStringLiteral("Unsupported format: ") + MediaFormats::pathExtension(url));
        return Outcome::skipped;
    }
    // Looked up again because an earlier file in this run may have taken the location after the
    // plan was made. A read already started is waited for and its result is not used.
    if (const std::optional<QUuid> existing = existingTrackID(url)) {
        if (planned.read)
            planned.read->waitForFinished();
        // A row of this run not saved yet already carries its segments.
        if (!preparedTrackIDs_.contains(*existing))
            persistSidecarSubtitles(*existing, url);
        Console::print(QStringLiteral("Track already exists: ") + locationPath(url));
        fileTrackIDs_[size_t(index)] = *existing;
        return Outcome::skipped;
    }
    if (planned.kind == Planned::Kind::known) {
        // Was present when planned but its row was dropped since.
        planned.kind = options_.cloud->needsDownload(url) ? Planned::Kind::download : Planned::Kind::read;
    }
    if (planned.kind == Planned::Kind::download) {
        const std::optional<QUuid> created = options_.cloud->createPendingDownloadTrack(url, *lookup_);
        // The handler saves its own row; anything it left unsaved is undone
        // so it cannot ride along with a later save.
        if (lookup_->hasChanges())
            lookup_->rollback();
        if (!created)
            return Outcome::skipped;
        remember(url, *created);
        fileTrackIDs_[size_t(index)] = *created;
        return Outcome::pending;
    }
    // Blocks until the pool has finished this file, or reads it right here when no future was
    // made.
    FileRead read = planned.read ? planned.read->result() : readFile(url);
    // The readers went on with other files; the track waits here for its cover.
    if (read.pendingArtwork) {
        if (auto* metadata = std::get_if<TrackMetadata>(&read.metadata))
            metadata->artworkData = read.pendingArtwork->get();
        read.pendingArtwork.reset();
    }
    return importLocalFile(index, read);
}

// Tries a listed track with the same content, then an archived one, then a new row. Without a
// fingerprint the first two cannot be tested, so the file goes straight to a new row.
TrackImporter::Outcome TrackImporter::importLocalFile(int index, const FileRead& read) {
    const QUrl& url = files_[index];
    if (!std::holds_alternative<TrackMetadata>(read.metadata)) {
        Console::print(QStringLiteral("Failed to extract metadata from: ") + locationPath(url));
        fileNotes_[size_t(index)] = TrackImportResult::FileNote::unreadable;
        return Outcome::skipped;
    }
    if (read.fingerprint) {
        // A copy of a listed song (or of a file earlier in this run) is that
        // song: no second track.
        if (const std::optional<QUuid> original = trackWithSameContent(*read.fingerprint)) {
            Console::print(QStringLiteral("Track already exists with the same content: ") + locationPath(url));
            fileTrackIDs_[size_t(index)] = *original;
            fileNotes_[size_t(index)] = TrackImportResult::FileNote::sameContent;
            copiesFound_[*original] << locationText(url);
            return Outcome::skipped;
        }
        if (const std::optional<QUuid> revived = reviveArchivedTrack(*read.fingerprint, url, read.bookmark)) {
            remember(url, *revived);
            trackByFingerprint_.insert(*read.fingerprint, ContentOwner{*revived, QString()});
            fileTrackIDs_[size_t(index)] = *revived;
            return Outcome::imported;
        }
    }
    // A new row counts as imported once its chunk has been saved.
    if (!prepareTrackForBatchSave(index, read))
        fileNotes_[size_t(index)] = TrackImportResult::FileNote::unreadable;
    return Outcome::skipped;
}

// Brings an archived track back under its old id and points it at the new file. It is saved at
// once through lookup_ rather than with a chunk, so the caller can report it as imported straight
// away.
std::optional<QUuid> TrackImporter::reviveArchivedTrack(const QString& fingerprint, const QUrl& url,
                                                        const std::optional<QByteArray>& bookmark) {
    // Several archived tracks may share a fingerprint; the one archived last is taken.
    const auto found = lookup_->fetch<Track>(
        FetchRequest{QStringLiteral("\"contentFingerprint\" = ?1 AND \"isArchived\" = 1"), {fingerprint},
                     QStringLiteral("\"archivedAt\" DESC"), 1});
    if (found.empty())
        return std::nullopt;
    const std::shared_ptr<Track>& track = found.front();
    track->setIsArchived(false);
    track->setArchivedAt(std::nullopt);
    track->setFileURLString(locationText(url));
    // Without a new bookmark the old one is cleared. Readers that prefer a bookmark to the stored
    // URL could otherwise be led back to the earlier file.
    track->setBookmarkData(bookmark.value_or(QByteArray()));
    const SaveResult saved = lookup_->save();
    if (!saved.ok()) {
        // The failed unit is discarded whole, so the file does not end up
        // with two tracks: it gets a new row instead.
        Console::print(QStringLiteral("❌ Failed to revive archived track: ") + saved.error->description());
        return std::nullopt;
    }
    Console::print(QStringLiteral("♻️ Revived archived track by fingerprint: ") + titleOrUnknown(track->title()));
    return track->id();
}

// Builds a row and enters it in the maps before it is saved, so that later files of this run with
// the same location or content find it. The metadata must hold a TrackMetadata, which
// importLocalFile checks first, since std::get throws otherwise.
std::optional<QUuid> TrackImporter::prepareTrackForBatchSave(int index, const FileRead& read) {
    const QUrl& url = files_[index];
    const TrackMetadata& metadata = std::get<TrackMetadata>(read.metadata);
    // The negated comparison also refuses NaN, which a test for duration <= 0 would let through.
    if (!(metadata.duration > 0)) {
        Console::print(QStringLiteral("⚠️ Skipping track with invalid duration: %1 (duration: %2)")
                           .arg(metadata.title)
                           .arg(metadata.duration));
        return std::nullopt;
    }
    // Not in any context yet: the saving thread takes it into its own.
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setTitle(metadata.title);
    track->setArtist(metadata.artist.value_or(QString()));
    track->setAlbum(metadata.album.value_or(QString()));
    track->setDuration(metadata.duration);
    track->setGenre(metadata.genre.value_or(QString()));
    track->setYear(storedYear(metadata.year));
    track->setFileURLString(locationText(url));
    track->setAddedDate(Clock::shared().now());
    track->setPlayCount(0);
    track->setArtworkData(metadata.artworkData.value_or(QByteArray()));
    if (read.bookmark) {
        track->setBookmarkData(*read.bookmark);
        Console::print(QStringLiteral("📌 Created file bookmark for: ") + metadata.title);
    }
    if (read.fingerprint)
        track->setContentFingerprint(*read.fingerprint);
    // Clamped to 2147483647 so that a large order cannot wrap to a negative one. The number is
    // used up even if the row is refused later, which leaves a gap but no duplicate.
    track->setDisplayOrder(qint32(std::min<qint64>(nextDisplayOrder_, std::numeric_limits<qint32>::max())));
    ++nextDisplayOrder_;

    // The file index travels with the row so that saveChunk can report the result back to the
    // right file. The name is copied for the saving thread's log, which then needs no access to
    // files_.
    PreparedRow row{track, {}, index, url.fileName()};
    for (qsizetype i = 0; i < read.sidecarSegments.size(); ++i) {
        const TimedSegment& s = read.sidecarSegments[i];
        auto segment = std::make_shared<LearningSegment>();
        segment->setId(QUuid::createUuid());
        segment->setTrackID(track->id());
        segment->setOrder(qint32(std::min<qsizetype>(i, std::numeric_limits<qint32>::max())));
        segment->setStartTime(s.start);
        segment->setEndTime(s.end);
        segment->setText(s.text);
        segment->setTranslation(s.translation.value_or(QString()));
        row.segments.push_back(std::move(segment));
    }
    prepared_.push_back(std::move(row));
    preparedTrackIDs_.insert(track->id());
    remember(url, track->id());
    if (read.fingerprint)
        trackByFingerprint_.insert(*read.fingerprint, ContentOwner{track->id(), QString()});
    fileTrackIDs_[size_t(index)] = track->id();
    Console::print(QStringLiteral("✅ Prepared track for batch save: ") + metadata.title);
    return track->id();
}

void TrackImporter::persistSidecarSubtitles(const QUuid& trackID, const QUrl& url) {
    // Most folders hold no subtitle files: nothing is read for them.
    if (url.isLocalFile() && sidecars_->mayHaveSidecar(url.toLocalFile()))
        persistSidecarSubtitles(*lookup_, trackID, url, options_.subtitlePreference, options_.appLanguage);
}

// Takes context and preferences as arguments and does not go through the sidecar index, so it
// repeats the media and local file checks for callers that have not made them.
void TrackImporter::persistSidecarSubtitles(ModelContext& context, const QUuid& trackID, const QUrl& url,
                                            const QString& subtitlePreference, const QString& appLanguage) {
    if (!MediaFileExpansion::hasMediaExtension(url.fileName()) || !url.isLocalFile())
        return;
    const QList<TimedSegment> segments = readSidecarSegments(url, subtitlePreference, appLanguage);
    if (!segments.isEmpty())
        storeSidecarSegments(context, segments, trackID, url);
}

void TrackImporter::storeSidecarSegments(ModelContext& context, const QList<TimedSegment>& segments,
                                         const QUuid& trackID, const QUrl& url) {
    QString error;
    // The limit of 1 is enough to learn whether any segment exists. A failed count has to be told
    // apart from 0, or a second set of segments could be added to the track.
    const int existing = context.count<LearningSegment>(
        FetchRequest{QStringLiteral("\"trackID\" = ?1"), {QVariant::fromValue(trackID)}, {}, 1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to persist sidecar subtitles: ") + error);
        return;
    }
    if (existing > 0)
        return;  // a track that has study segments keeps them
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto segment = context.insertNew<LearningSegment>();
        segment->setTrackID(trackID);
        segment->setOrder(qint32(std::min<qsizetype>(i, std::numeric_limits<qint32>::max())));
        segment->setStartTime(segments[i].start);
        segment->setEndTime(segments[i].end);
        segment->setText(segments[i].text);
        segment->setTranslation(segments[i].translation.value_or(QString()));
    }
    // Saves the whole context, so other changes the caller left pending in it go to the store as
    // well.
    const SaveResult saved = context.save();
    if (saved.ok())
        Console::print(QStringLiteral("✅ Persisted %1 sidecar subtitle segments: %2").arg(segments.size()).arg(url.fileName()));
    else
        Console::print(QStringLiteral("❌ Failed to persist sidecar subtitles: ") + saved.error->description());
}

// Hands the prepared rows to the saving thread. preparedTrackIDs_ keeps their ids, because a row
// may still be waiting in the queue and importTrack must not store its segments a second time.
void TrackImporter::batchSave() {
    if (prepared_.empty())
        return;
    auto rows = std::make_shared<std::vector<PreparedRow>>(std::move(prepared_));
    // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared before being
    // filled again.
    prepared_.clear();
    // At most two chunks wait for the disk, so memory stays bounded when
    // saving is slower than reading.
    chunksInFlight_.acquire();
    saver_->async([this, rows] {
        saveChunk(*rows);
        // Released whether or not the rows were saved; without it a later batchSave would block in
        // acquire.
        chunksInFlight_.release();
    });
}

// Runs on the saving thread and tries the chunk as one unit first. If 1 row of 100 is refused,
// that save fails as a whole, then 100 single saves follow and 99 rows are kept.
void TrackImporter::saveChunk(const std::vector<PreparedRow>& rows) {
    const auto insertRow = [this](const PreparedRow& row) {
        batch_->insert(row.track);
        for (const auto& segment : row.segments)
            batch_->insert(segment);
    };
    std::vector<bool> saved(rows.size(), false);
    for (const PreparedRow& row : rows)
        insertRow(row);
    const SaveResult all = batch_->save();
    if (all.ok()) {
        Console::print(QStringLiteral("✅ Batch saved %1 tracks").arg(rows.size()));
        saved.assign(rows.size(), true);
    } else if (isDiskFull(*all.error)) {
        // No row is invalid: retrying them one by one would only fail again
        // and call them invalid. The rows stay unsaved and the run says why.
        Console::print(QStringLiteral("❌ Failed to batch save: %1").arg(all.error->description()));
        // Keeps the first such error for the result. Later chunks are still tried, and succeed if
        // space has been freed by then.
        if (!saveError_)
            saveError_ = *all.error;
    } else {
        // A failed save writes nothing and leaves the context empty. Each row
        // is tried again on its own: the ones the store refuses (invalid
        // values, a constraint) are dropped, the rest is saved.
        Console::print(QStringLiteral("❌ Failed to batch save: %1 — dropping invalid objects and retrying")
                           .arg(all.error->description()));
        ModelError lastError = *all.error;
        int dropped = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            insertRow(rows[i]);
            const SaveResult one = batch_->save();
            if (one.ok()) {
                saved[i] = true;
                continue;
            }
            ++dropped;
            lastError = *one.error;
            Console::print(QStringLiteral("⚠️ Dropped invalid imported object: ") + one.error->localizedDescription());
        }
        const int kept = int(rows.size()) - dropped;
        // When no row was kept and the last error came from SQLite, the log gives that error in
        // place of a count of dropped rows.
        if (kept == 0 && lastError.domain == QLatin1String("SQLite"))
            Console::print(QStringLiteral("❌ Batch save still failing after validation pass: ") +
                           lastError.description());
        else
            Console::print(QStringLiteral("⚠️ Saved %1/%2 imported tracks after dropping %3 invalid")
                               .arg(kept)
                               .arg(rows.size())
                               .arg(dropped));
    }
    // Every row gets an entry, saved or not, because run needs the failed ones to clear their
    // track ids.
    for (size_t i = 0; i < rows.size(); ++i) {
        // Read by the run's thread once the saving thread has finished.
        savedRows_.push_back({rows[i].fileIndex, saved[i]});
        if (saved[i] && !rows[i].segments.empty())
            Console::print(QStringLiteral("✅ Persisted %1 sidecar subtitle segments: %2")
                               .arg(rows[i].segments.size())
                               .arg(rows[i].fileName));
    }
}

}  // namespace corvanel
