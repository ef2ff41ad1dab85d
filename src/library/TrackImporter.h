#pragma once

#include "model/ManagedObject.h"
#include "model/MetadataService.h"
#include "platform/dispatch/Cancellation.h"
#include "transcription/TimedSegment.h"

#include <QHash>
#include <QList>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace corvanel {

class CloudImportHandler;
class ModelContext;
class PersistentContainer;
class SerialQueue;
class Track;
class LearningSegment;

// Where a run stands, reported after each file.
struct ImportProgress {
    int completed = 0;  // files handled so far
    int pending = 0;    // of them, placeholders waiting for a download
    int total = 0;
    QString nextFileName;  // the file handled next ("" after the last)
};

// What one run did.
struct TrackImportResult {
    QList<QUrl> files;  // the media files the given URLs expanded to
    // Files that now have a track because of this run: new rows that were
    // saved, archived tracks brought back, placeholders of cloud files.
    int imported = 0;
    int pending = 0;  // of those, placeholders
    int skipped = 0;
    std::vector<QUuid> importedTrackIDs;  // those tracks, in file order
    // Per file: the library track that stands for it after the run (a track
    // found already present included); null when none.
    std::vector<QUuid> fileTrackIDs;
    // Per file, why it got no track of its own: its tags could not be read
    // (a damaged or mislabelled file), or it holds the same content as
    // another file, whose track stands for it.
    enum class FileNote : quint8 { none, unreadable, sameContent };
    std::vector<FileNote> fileNotes;
    int unreadable = 0;  // files noted unreadable
    // Why new rows could not be saved at all (a full disk), when that happened.
    std::optional<ModelError> saveError;
};

// Turns media files into library tracks: refuses unsupported files and files
// already in the library (by location, or by content fingerprint when the
// listed track's file is still there: the track then keeps the copy's
// location), brings archived tracks back by content
// fingerprint, makes placeholders of cloud files, and otherwise reads tags,
// bookmark, fingerprint and sidecar subtitles and prepares a new row. New
// rows (with their study segments) are saved in chunks; rows that fail
// validation are dropped and the rest saved. Steps that save on their own
// (a revival, segments of a track already present, a placeholder) save only
// their own rows.
//
// A run blocks: it is made and run on one worker thread, where it opens its
// own store connections. File reading is spread over `readPool`.
class TrackImporter {
public:
    struct Options {
        const MetadataService* metadataService = nullptr;  // required
        CloudImportHandler* cloud = nullptr;               // required
        QString subtitlePreference = QStringLiteral("auto");
        QString appLanguage = QStringLiteral("auto");
        QThreadPool* readPool = nullptr;  // null: files are read on the run's thread
        int saveChunkSize = 250;
        // Print "📂 Expanded N items to M audio files" after expansion.
        bool announceExpansion = false;
        std::function<void(int total)> expanded;                // run's thread
        std::function<void(const ImportProgress&)> progress;    // run's thread
        CancellationToken cancellation;
    };

    TrackImporter(PersistentContainer& container, Options options);
    ~TrackImporter();
    TrackImporter(const TrackImporter&) = delete;
    TrackImporter& operator=(const TrackImporter&) = delete;

    TrackImportResult run(const QList<QUrl>& urls);

    // The stored location of a new row: the URL's full text ("file:///...").
    static QString locationText(const QUrl& url);
    // The same location as a plain path, the other form a stored row may hold.
    static QString locationPath(const QUrl& url);

    // The lines of the subtitle file next to a local media file that the
    // preference selects (the first one giving lines); none when there is none.
    static QList<TimedSegment> readSidecarSegments(const QUrl& url, const QString& subtitlePreference,
                                                   const QString& appLanguage);
    // Stores those lines as the track's study segments, unless the track has
    // some already, and saves `context`. On the context's thread.
    static void persistSidecarSubtitles(ModelContext& context, const QUuid& trackID, const QUrl& url,
                                        const QString& subtitlePreference, const QString& appLanguage);

private:
    struct FileRead;
    struct Planned;
    struct PreparedRow {
        std::shared_ptr<Track> track;
        std::vector<std::shared_ptr<LearningSegment>> segments;
        int fileIndex = 0;
        QString fileName;
    };
    class SidecarIndex;
    enum class Outcome { imported, pending, skipped };

    FileRead readFile(const QUrl& url) const;
    QList<TimedSegment> readSidecarSegments(const QUrl& url) const;
    Planned plan(int index);
    Outcome importTrack(int index, Planned& planned);
    std::optional<QUuid> existingTrackID(const QUrl& url) const;
    Outcome importLocalFile(int index, const FileRead& read);
    std::optional<QUuid> reviveArchivedTrack(const QString& fingerprint, const QUrl& url,
                                             const std::optional<QByteArray>& bookmark);
    std::optional<QUuid> prepareTrackForBatchSave(int index, const FileRead& read);
    void persistSidecarSubtitles(const QUuid& trackID, const QUrl& url);
    static void storeSidecarSegments(ModelContext& context, const QList<TimedSegment>& segments, const QUuid& trackID,
                                     const QUrl& url);
    void batchSave();
    void saveChunk(const std::vector<PreparedRow>& rows);
    void loadLibrarySnapshot();
    void remember(const QUrl& url, const QUuid& id);
    void forget(const QUrl& url);
    std::optional<QUuid> trackWithSameContent(const QString& fingerprint) const;
    void recordCopies();

    PersistentContainer& container_;
    Options options_;
    std::unique_ptr<SidecarIndex> sidecars_;
    std::unique_ptr<ModelContext> lookup_;  // reads and the small units that save at once
    // The saving thread and its context; new rows go there a chunk at a time.
    std::unique_ptr<SerialQueue> saver_;
    std::unique_ptr<ModelContext> batch_;
    QSemaphore chunksInFlight_{2};
    struct ChunkOutcome {
        int fileIndex;
        bool saved;
    };
    std::vector<ChunkOutcome> savedRows_;  // written by the saving thread only
    std::optional<ModelError> saveError_;  // the same
    QHash<QString, QUuid> trackIDByLocation_;  // stored location text -> listed track
    struct ContentOwner {
        QUuid id;
        QString location;  // stored location of a track listed before the run; empty for this run's own
    };
    QHash<QString, ContentOwner> trackByFingerprint_;  // listed tracks and this run's new ones
    QSet<QUuid> preparedTrackIDs_;             // new rows of this run
    // Files merged into a track by their content: track -> their locations.
    QHash<QUuid, QStringList> copiesFound_;
    std::vector<PreparedRow> prepared_;
    qint64 nextDisplayOrder_ = 0;
    QList<QUrl> files_;
    std::vector<Outcome> outcomes_;
    std::vector<QUuid> fileTrackIDs_;
    std::vector<TrackImportResult::FileNote> fileNotes_;
};

}  // namespace corvanel
