#include "library/LibraryManager.h"

#include "library/AppManagedMedia.h"
#include "library/CloudImportHandler.h"
#include "library/LibraryImportStatus.h"
#include "library/PlaylistBatchUpdate.h"
#include "model/StoreStack.h"
#include "model/LocalizationManager.h"
#include "model/MetadataService.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/ShareImportPlaylistSnapshot.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/AppPaths.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace corvanel {
namespace {

LibraryManager*& installedManager() {
    static LibraryManager* manager = nullptr;
    return manager;
}

const QString kListedTracks = QStringLiteral("\"isArchived\" = 0");
const QString kLibraryOrder = QStringLiteral("\"displayOrder\" ASC, \"id\" ASC");
constexpr int kReloadSliceRows = 2000;

}  // namespace

LibraryManager::LibraryManager(std::shared_ptr<const MetadataService> metadataService, StoreStack* storeStack,
                               QObject* parent)
    : QObject(parent),
      metadataService_(metadataService ? std::move(metadataService) : std::make_shared<const MetadataService>()),
      storeStack_(storeStack ? storeStack : &StoreStack::shared()),
      localCloud_(std::make_unique<LocalCloudImportHandler>()),
      cloud_(localCloud_.get()),
      imports_(std::make_unique<LibraryImportStatus>()),
      readPool_(std::make_unique<QThreadPool>()),
      importQueue_(std::make_unique<SerialQueue>(kImportQueueLabel)),
      batchQueue_(std::make_unique<SerialQueue>(kPlaylistBatchQueueLabel)) {
    readPool_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
    connect(imports_.get(), &LibraryImportStatus::isImportingChanged, this, &LibraryManager::isImportingChanged);
    connect(imports_.get(), &LibraryImportStatus::progressChanged, this, &LibraryManager::importProgressChanged);
    connect(imports_.get(), &LibraryImportStatus::currentFileChanged, this,
            &LibraryManager::currentImportingFileChanged);
    connect(imports_.get(), &LibraryImportStatus::totalCountChanged, this,
            &LibraryManager::importingTotalCountChanged);
    loadTracks();
    migrateLegacyFavoritesPlaylist();
}

LibraryManager::~LibraryManager() {
    if (installedManager() == this)
        installedManager() = nullptr;
    // Runs still queued end early; the queues finish before the store goes.
    cancellation_.cancel();
    importQueue_.reset();
    batchQueue_.reset();
    readPool_->waitForDone();
}

LibraryManager& LibraryManager::shared() {
    if (!installedManager())
        installedManager() = new LibraryManager();  // lives for the process
    return *installedManager();
}

void LibraryManager::setShared(LibraryManager* manager) { installedManager() = manager; }

ModelContext& LibraryManager::viewContext() const { return storeStack_->persistentContainer().viewContext(); }

void LibraryManager::setCloudImportHandler(CloudImportHandler* handler) {
    cloud_ = handler ? handler : localCloud_.get();
}

// ---- published state ----

void LibraryManager::setTracks(std::vector<std::shared_ptr<Track>> tracks) {
    tracks_ = std::move(tracks);
    Q_EMIT tracksChanged();
}

void LibraryManager::setRefreshingRemotePlaylistIDs(const QSet<QUuid>& ids) {
    if (refreshingRemotePlaylistIDs_ == ids)
        return;
    refreshingRemotePlaylistIDs_ = ids;
    Q_EMIT refreshingRemotePlaylistIDsChanged();
}

void LibraryManager::resetImportState() { imports_->reset(); }

// ---- track list ----

void LibraryManager::loadTracks() {
    QString error;
    auto loaded = viewContext().fetch<Track>(FetchRequest{kListedTracks, {}, kLibraryOrder}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
        return;
    }
    ++reloadGeneration_;  // an older slice-by-slice reload must not overwrite this
    setTracks(std::move(loaded));
}

QCoro::Task<> LibraryManager::reloadTracks() {
    const std::uint64_t generation = ++reloadGeneration_;
    slicedReloadGeneration_ = generation;
    QPointer<LibraryManager> self(this);
    std::vector<std::shared_ptr<Track>> loaded;
    std::optional<std::pair<qint32, QUuid>> after;
    for (;;) {
        FetchRequest request{kListedTracks, {}, kLibraryOrder, kReloadSliceRows};
        if (after) {
            request.predicate += QStringLiteral(" AND (\"displayOrder\" > ?1 OR (\"displayOrder\" = ?1 AND \"id\" > ?2))");
            request.arguments = {after->first, uuidText(after->second)};
        }
        QString error;
        auto slice = viewContext().fetch<Track>(request, &error);
        if (!error.isEmpty()) {
            Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
            co_return;
        }
        const bool last = int(slice.size()) < kReloadSliceRows;
        if (!slice.empty())
            after = std::make_pair(slice.back()->displayOrder(), slice.back()->id());
        loaded.insert(loaded.end(), std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end()));
        if (last)
            break;
        // Let the window draw between slices.
        QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turn;
        if (!self || generation != reloadGeneration_)
            co_return;
    }
    if (generation == reloadGeneration_) {
        slicedReloadGeneration_ = 0;
        setTracks(std::move(loaded));
    }
}

QCoro::Task<> LibraryManager::updateTracks(QSet<QUuid> trackIDs) {
    if (trackIDs.isEmpty())
        co_return;
    // A reload under way may have read these rows already: a new one reads
    // them as they are now.
    if (trackIDs.size() > kReloadSliceRows ||
        (slicedReloadGeneration_ != 0 && slicedReloadGeneration_ == reloadGeneration_)) {
        QCoro::Task<> reload = reloadTracks();
        co_await reload;
        co_return;
    }
    // A listed track is the view context's own object: its saves and the
    // merges of other contexts' saves have brought it up to date, so only
    // tracks not in the list (or with edits of their own) are read.
    std::vector<std::shared_ptr<Track>> changed;
    QSet<QUuid> unread = trackIDs;
    for (const auto& track : tracks_) {
        if (!trackIDs.contains(track->id()) || track->hasChanges() ||
            (!track->isDeleted() && !track->managedObjectContext()))
            continue;
        unread.remove(track->id());
        if (!track->isDeleted() && !track->isArchived())
            changed.push_back(track);
    }
    if (!unread.isEmpty()) {
        QJsonArray ids;
        for (const QUuid& id : unread)
            ids.append(uuidText(id));
        QString error;
        auto fetched = viewContext().fetch<Track>(
            // By the id's index: "+" keeps the planner off the archive flag's
            // index, which would walk every listed track.
            FetchRequest{QStringLiteral("\"id\" IN (SELECT value FROM json_each(?1)) AND +\"isArchived\" = 0"),
                         {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))}, {}},
            &error);
        if (!error.isEmpty()) {
            Console::print(QStringLiteral("❌ Failed to load tracks: ") + error);
            co_return;
        }
        changed.insert(changed.end(), std::make_move_iterator(fetched.begin()), std::make_move_iterator(fetched.end()));
    }
    // The list keeps the store's order: display order, then the id's text.
    const auto before = [](const Track& a, const Track& b) {
        if (a.displayOrder() != b.displayOrder())
            return a.displayOrder() < b.displayOrder();
        return uuidText(a.id()) < uuidText(b.id());
    };
    std::sort(changed.begin(), changed.end(), [&before](const auto& a, const auto& b) { return before(*a, *b); });
    std::vector<std::shared_ptr<Track>> merged;
    merged.reserve(tracks_.size() + changed.size());
    auto next = changed.begin();
    for (const auto& track : tracks_) {
        if (trackIDs.contains(track->id()))
            continue;
        while (next != changed.end() && before(**next, *track))
            merged.push_back(std::move(*next++));
        merged.push_back(track);
    }
    merged.insert(merged.end(), std::make_move_iterator(next), std::make_move_iterator(changed.end()));
    ++reloadGeneration_;  // an older slice-by-slice reload must not overwrite this
    setTracks(std::move(merged));
}

void LibraryManager::postTrackMetadataRefreshDidFail(const QUuid& trackID, const QUrl& fileURL) {
    NotificationCenter::defaultCenter().post(kTrackMetadataRefreshDidFail, this,
                                             {{kTrackIDKey, QVariant::fromValue(trackID)},
                                              {kFileURLKey, fileURL},
                                              {kFileNameKey, fileURL.fileName()}});
}

std::optional<SecuredTrackFile> LibraryManager::resolvePendingImportFile(Track& track) {
    const std::optional<QUrl> stored = track.fileURL();
    if (!stored)
        return std::nullopt;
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
    if (started && resolution->stale) {
        FileBookmarks::regenerateStaleBookmark(track, resolved);
    } else if (!started) {
        Console::print(QStringLiteral("⚠️ Could not start file access for pending cloud import: ") +
                       resolved.fileName());
        if (resolution->stale)
            Console::print(QStringLiteral("⚠️ Pending cloud import bookmark is stale: ") + resolved.fileName());
    }
    return SecuredTrackFile{resolved, [lease, started] {
                                if (started)
                                    lease->stop();
                            }};
}

QCoro::Task<std::optional<TrackMetadata>> LibraryManager::metadataForEditSheet(std::shared_ptr<Track> track) {
    if (!track)
        co_return std::nullopt;
    const std::optional<SecuredTrackFile> file = resolvePendingImportFile(*track);
    if (!file)
        co_return std::nullopt;
    QCoro::Task<MetadataResult> reading = metadataService_->extractMetadataAsync(file->url);
    const MetadataResult result = co_await reading;
    std::optional<TrackMetadata> metadata;
    if (const auto* read = std::get_if<TrackMetadata>(&result))
        metadata = *read;
    else
        Console::print(QStringLiteral("⚠️ Failed to extract metadata for edit sheet: ") + file->url.fileName());
    file->stopAccessing();
    co_return metadata;
}

void LibraryManager::postTrackWasDeleted(const QUuid& trackID) {
    NotificationCenter::defaultCenter().post(kTrackWasDeleted, this, {{kTrackIDKey, QVariant::fromValue(trackID)}});
}

QString LibraryManager::titleOrUnknown(const Track& track) {
    return track.title().isNull() ? QStringLiteral("Unknown") : track.title();
}

// ---- favourites ----

std::shared_ptr<Playlist> LibraryManager::flaggedFavoritesPlaylist() {
    for (auto& playlist : fetchPlaylists()) {
        if (playlist->isFavoritesPlaylist())
            return playlist;
    }
    return nullptr;
}

std::shared_ptr<Playlist> LibraryManager::favoritesPlaylist() {
    if (auto flagged = flaggedFavoritesPlaylist())
        return flagged;
    Console::print(QStringLiteral("❤️ Creating Favorites playlist..."));
    auto playlist = createPlaylist(LocalizationManager::shared().localizedString(QStringLiteral(
        "playlist.favorites.defaultName")));
    if (!playlist->managedObjectContext())
        return nullptr;  // its save failed: there is no such playlist
    playlist->setIsFavoritesPlaylist(true);
    const SaveResult saved = viewContext().save();
    if (!saved.ok())
        Console::print(QStringLiteral("❌ Failed to flag Favorites playlist: ") + saved.error->description());
    return playlist;
}

bool LibraryManager::isFavorite(const Track& track) {
    const auto favorites = flaggedFavoritesPlaylist();
    return favorites && favorites->containsTrack(track.id());
}

void LibraryManager::addToFavorites(const std::shared_ptr<Track>& track) {
    const auto favorites = favoritesPlaylist();
    if (!favorites) {
        Console::print(QStringLiteral("❌ Failed to add track to Favorites: the Favorites playlist could not be created"));
        return;
    }
    if (favorites->containsTrack(track->id())) {
        Console::print(QStringLiteral("⚠️ Track already in Favorites: ") + LibraryManager::titleOrUnknown(*track));
        return;
    }
    favorites->addTrack(track->id());
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to add track to Favorites: ") + saved.error->description());
        return;
    }
    postFavoriteStatusChange(*track, true);
    Console::print(QStringLiteral("❤️ Added to Favorites: ") + LibraryManager::titleOrUnknown(*track));
    exportShareImportPlaylistSnapshot();  // the list's track count changed
}

void LibraryManager::removeFromFavorites(const std::shared_ptr<Track>& track) {
    const auto favorites = flaggedFavoritesPlaylist();
    if (!favorites)
        return;
    favorites->removeTrack(track->id());
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to remove from Favorites: ") + saved.error->description());
        return;
    }
    postFavoriteStatusChange(*track, false);
    Console::print(QStringLiteral("💔 Removed from Favorites: ") + LibraryManager::titleOrUnknown(*track));
    exportShareImportPlaylistSnapshot();
}

void LibraryManager::migrateLegacyFavoritesPlaylist() {
    const auto playlists = fetchPlaylists();
    for (const auto& playlist : playlists) {
        if (playlist->isFavoritesPlaylist())
            return;
    }
    for (const auto& playlist : playlists) {
        if (playlist->name().isNull() || playlist->name() != kLegacyFavoritesName)
            continue;
        playlist->setIsFavoritesPlaylist(true);
        const SaveResult saved = viewContext().save();
        if (saved.ok())
            Console::print(QStringLiteral("🔁 Migrated legacy Favorites playlist to isFavoritesPlaylist flag"));
        else
            Console::print(QStringLiteral("❌ Failed to migrate Favorites flag: ") + saved.error->description());
        return;
    }
}

void LibraryManager::postFavoriteStatusChange(const Track& track, bool isFavorite) {
    QVariantMap info{{kIsFavoriteKey, isFavorite}};
    if (!track.id().isNull())
        info.insert(kTrackIDKey, QVariant::fromValue(track.id()));
    NotificationCenter::defaultCenter().post(kFavoriteStatusDidChange, this, info);
}

// ---- playlists ----

QString LibraryManager::playlistSortDescriptors() const {
    QString sort = QStringLiteral("\"isPinned\" DESC");
    // SQLite puts absent dates last when descending: never-used lists follow.
    if (SettingsManager::shared().playlistSortByRecentlyUsed())
        sort += QStringLiteral(", \"lastUsedDate\" DESC");
    return sort + QStringLiteral(", \"createdDate\" ASC");
}

std::vector<std::shared_ptr<Playlist>> LibraryManager::fetchPlaylists() {
    QString error;
    auto playlists = viewContext().fetch<Playlist>(FetchRequest{{}, {}, playlistSortDescriptors()}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load playlists: ") + error);
        return {};
    }
    return playlists;
}

std::shared_ptr<Playlist> LibraryManager::fetchMostRecentlyUsedPlaylist() {
    QString error;
    auto found = viewContext().fetch<Playlist>(
        FetchRequest{QStringLiteral("EXISTS (SELECT 1 FROM \"PlaylistTrack\" WHERE \"PlaylistTrack\".\"playlistID\" "
                                    "= \"Playlist\".\"id\")"),
                     {},
                     QStringLiteral("\"lastUsedDate\" DESC, \"createdDate\" DESC"),
                     1},
        &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load most recently used playlist: ") + error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<Playlist> LibraryManager::insertUnsavedPlaylist(const QString& name) {
    auto playlist = viewContext().insertNew<Playlist>();
    playlist->setName(name);
    playlist->setCreatedDate(Clock::shared().now());
    playlist->setIsPinned(false);
    playlist->setLastUsedDate(std::nullopt);
    playlist->setIsSmartPlaylist(false);
    playlist->setSortType(QStringLiteral("customOrder"));
    playlist->setSortAscending(true);
    return playlist;
}

std::shared_ptr<Playlist> LibraryManager::insertPlaylist(const QString& name) {
    auto playlist = insertUnsavedPlaylist(name);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        // The failed save took the new playlist out again, so later saves of
        // the view context are not refused because of it.
        Console::print(QStringLiteral("❌ Failed to create playlist: ") + saved.error->description());
        return playlist;
    }
    Console::print(QStringLiteral("✅ Created playlist: ") + name);
    exportShareImportPlaylistSnapshot();
    return playlist;
}

void LibraryManager::createDefaultPlaylistIfNeeded() {
    const auto playlists = fetchPlaylists();
    if (playlists.empty()) {
        Console::print(QStringLiteral("📝 No playlists found, creating default playlist..."));
        createPlaylist(kDefaultPlaylistName);
        Console::print(QStringLiteral("✅ Created default playlist"));
    } else {
        Console::print(QStringLiteral("ℹ️ Found %1 existing playlist(s), skip creating default").arg(playlists.size()));
    }
}

std::shared_ptr<Playlist> LibraryManager::createPlaylist(const QString& name) { return insertPlaylist(name); }

std::shared_ptr<Playlist> LibraryManager::fetchPlaylist(const QUuid& id) {
    QString error;
    auto found = viewContext().fetch<Playlist>(
        FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, 1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load playlist: ") + error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<Playlist> LibraryManager::findOrCreatePlaylist(const QString& name) {
    for (auto& playlist : fetchPlaylists()) {
        if (!playlist->name().isNull() && playlist->name() == name)
            return playlist;
    }
    return insertPlaylist(name);
}

bool LibraryManager::renamePlaylist(const QUuid& id, const QString& newName) {
    QString error;
    auto found = viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to rename playlist: ") + error);
        return false;
    }
    if (found.empty())
        return false;
    found.front()->setName(newName);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to rename playlist: ") + saved.error->description());
        return false;
    }
    Console::print(QStringLiteral("✏️ Renamed playlist to: ") + newName);
    exportShareImportPlaylistSnapshot();
    return true;
}

void LibraryManager::markPlaylistUsed(const std::shared_ptr<Playlist>& playlist, const QDateTime& date) {
    playlist->setLastUsedDate(date);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to update playlist last used date: ") + saved.error->description());
        return;
    }
    exportShareImportPlaylistSnapshot();
}

void LibraryManager::updatePlaylistPlaybackSpeed(const QUuid& id, double speed) {
    const auto playlist = fetchPlaylist(id);
    if (!playlist || playlist->playbackSpeed() == speed)
        return;
    playlist->setPlaybackSpeed(speed);
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist playback speed: ") + saved.error->description());
}

void LibraryManager::updatePlaylistPlayMode(const QUuid& id, PlayMode mode) {
    const auto playlist = fetchPlaylist(id);
    if (!playlist)
        return;
    const PlayMode stored = fromRawValue<PlayMode>(playlist->playModeRaw()).value_or(PlayMode::sequential);
    if (stored == mode)
        return;
    playlist->setPlayModeRaw(rawValue(mode));
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist play mode: ") + saved.error->description());
}

void LibraryManager::updatePlaylistLastPlayedTrack(const QUuid& id, const std::optional<QUuid>& trackID) {
    const auto playlist = fetchPlaylist(id);
    const QUuid value = trackID.value_or(QUuid());
    if (!playlist || playlist->lastPlayedTrackID() == value)
        return;
    playlist->setLastPlayedTrackID(value);
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist last played track: ") + saved.error->description());
}

// ---- share-import snapshot ----

QString LibraryManager::shareImportPlaylistSnapshotPath() {
    const QString folder = AppPaths::dataDir();
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(ShareImportPlaylistSnapshot::kFileName));
}

void LibraryManager::exportShareImportPlaylistSnapshot() {
    const QString path = shareImportPlaylistSnapshotPath();
    if (path.isEmpty())
        return;
    // Counted in the store, so that lists not in memory are not loaded just
    // to be counted; a list with unsaved changes counts as it is in memory.
    QHash<QUuid, qint64> stored;
    if (Database* db = viewContext().database()) {
        try {
            Statement counts = db->prepare(
                QStringLiteral("SELECT playlistID, count(*) FROM PlaylistTrack GROUP BY playlistID"));
            while (counts.step())
                stored.insert(SqlTraits<QUuid>::read(counts, 0), counts.int64At(1));
        } catch (const StoreException& e) {
            Console::print(QStringLiteral("❌ Failed to export share import playlist snapshot: ") +
                           e.error().description());
            return;
        }
    }
    QList<ShareImportPlaylistSnapshot> records;
    QString untitled;
    for (const auto& playlist : fetchPlaylists()) {
        if (playlist->id().isNull())
            continue;
        QString name = playlist->name();
        if (name.isNull()) {
            if (untitled.isNull())
                untitled = LocalizationManager::shared().localizedString(QStringLiteral("playlist.contextMenu.untitled"));
            name = untitled;
        }
        const qint64 count = playlist->hasChanges() ? playlist->trackCount() : stored.value(playlist->id());
        records << ShareImportPlaylistSnapshot{playlist->id(), name, count};
    }
    QString error;
    if (!AppPaths::ensureDir(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());
    } else {
        // Written to a temporary file that then replaces the old one: readers
        // never see half a file, and a failure leaves the old one as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(ShareImportPlaylistSnapshot::encode(records)) < 0 ||
            !file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty())
        Console::print(QStringLiteral("❌ Failed to export share import playlist snapshot: ") + error);
}

// ---- membership ----

bool LibraryManager::addTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist) {
    playlist->addTrack(track->id());
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to add track to playlist: ") + saved.error->description());
        return false;
    }
    Console::print(QStringLiteral("➕ Added track to playlist"));
    exportShareImportPlaylistSnapshot();
    return true;
}

void LibraryManager::startPlaylistBatch(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                                        std::optional<int> position, std::function<void()> completion) {
    if (trackIDs.empty()) {
        if (completion)
            completion();
        return;
    }
    PersistentContainer* container = &storeStack_->persistentContainer();
    QPointer<LibraryManager> self(this);
    batchQueue_->async([container, self, trackIDs, playlistID, position, completion = std::move(completion)] {
        bool saved = false;
        {
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            saved = PlaylistBatchUpdate::apply(*context, playlistID, trackIDs, position);
        }
        runOnMain([self, saved, completion] {
            if (!self)
                return;
            if (saved)
                self->exportShareImportPlaylistSnapshot();
            if (completion)
                completion();
        });
    });
}

void LibraryManager::batchAddTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID,
                                    std::function<void()> completion) {
    startPlaylistBatch(trackIDs, playlistID, std::nullopt, std::move(completion));
}

void LibraryManager::batchAddTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                    const std::shared_ptr<Playlist>& playlist, std::function<void()> completion) {
    std::vector<QUuid> ids;
    ids.reserve(tracks.size());
    for (const auto& track : tracks)
        ids.push_back(track->id());
    startPlaylistBatch(ids, playlist->id(), std::nullopt, std::move(completion));
}

void LibraryManager::batchInsertTracks(const std::vector<QUuid>& trackIDs, const QUuid& playlistID, int position,
                                       std::function<void()> completion) {
    startPlaylistBatch(trackIDs, playlistID, position, std::move(completion));
}

void LibraryManager::removeTrack(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist) {
    const QUuid current = currentTrackIDProvider_ ? currentTrackIDProvider_() : QUuid();
    const bool isCurrent = !current.isNull() && current == track->id();
    Console::print(QStringLiteral("⚠️ Removing %1 track from playlist: %2")
                       .arg(isCurrent ? QStringLiteral("current") : QStringLiteral("non-current"),
                            LibraryManager::titleOrUnknown(*track)));
    playlist->removeTrack(track->id());
    bool archived = false;
    std::optional<QString> managedFile;
    if (viewContext().playlistIDsContaining(track->id()).empty()) {
        managedFile = AppManagedMedia::appManagedMediaPath(*track);
        track->setIsArchived(true);
        track->setArchivedAt(Clock::shared().now());
        archived = true;
        Console::print(QStringLiteral("🗄️ Auto-archived orphaned track and reclaimed app-managed file: ") +
                       LibraryManager::titleOrUnknown(*track));
    }
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to remove track from playlist: ") + saved.error->description());
        return;
    }
    // Only once the track is archived for good: a failed save must not
    // leave a listed track without its file.
    if (managedFile)
        QFile::remove(*managedFile);
    loadTracks();
    exportShareImportPlaylistSnapshot();
    Console::print(QStringLiteral("➖ Removed track from playlist"));
    // Any archived track leaves the player's queue, current or not.
    if (archived)
        postTrackWasDeleted(track->id());
}

bool LibraryManager::clearPlaylist(const QUuid& playlistID) {
    QString error;
    auto found =
        viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(playlistID)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to clear playlist: ") + error);
        return false;
    }
    if (found.empty()) {
        Console::print(QStringLiteral("❌ Playlist not found"));
        return false;
    }
    const auto& playlist = found.front();
    Console::print(QStringLiteral("🗑️ Clearing %1 tracks from playlist: %2")
                       .arg(playlist->trackCount())
                       .arg(playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name()));
    const std::vector<QUuid> cleared = playlist->trackIDs();
    playlist->setTrackIDs({});
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to clear playlist: ") + saved.error->description());
        return false;
    }
    Console::print(QStringLiteral("✅ Playlist cleared successfully"));
    exportShareImportPlaylistSnapshot();
    if (folderMonitoringRemover_)
        folderMonitoringRemover_(playlistID);
    cleanupOrphanedTracks(cleared);
    return true;
}

// ---- import ----

QCoro::Task<TrackImportResult> LibraryManager::importFiles(QList<QUrl> urls) {
    return runImport(std::move(urls), false);
}

QCoro::Task<TrackImportResult> LibraryManager::runImport(QList<QUrl> urls, bool announceExpansion) {
    imports_->beginRun();
    QPointer<LibraryManager> self(this);

    TrackImporter::Options options;
    options.metadataService = metadataService_.get();
    options.cloud = cloud_;
    options.subtitlePreference = SettingsManager::shared().subtitleTrackPreference();
    options.appLanguage = SettingsManager::shared().appLanguage();
    options.readPool = readPool_.get();
    options.saveChunkSize = saveChunkSize_;
    options.announceExpansion = announceExpansion;
    options.cancellation = cancellation_;
    options.expanded = imports_->expandedReporter();
    options.progress = imports_->progressReporter();

    PersistentContainer* container = &storeStack_->persistentContainer();
    // The metadata service is shared so that a queued run never outlives it.
    std::shared_ptr<const MetadataService> metadata = metadataService_;
    // The future is made outside the co_await expression: the compiler
    // destroys temporaries of such an expression twice.
    QFuture<TrackImportResult> finished =
        runOnQueue<TrackImportResult>(*importQueue_, [container, options, metadata, urls] {
            TrackImporter importer(*container, options);
            return importer.run(urls);
        });
    TrackImportResult result = co_await finished;
    if (!self)
        co_return result;
    imports_->applyReports();
    if (result.files.isEmpty()) {
        imports_->endRun();
        co_return result;
    }
    if (result.imported >= 1) {
        QCoro::Task<> reload = reloadTracks();
        co_await reload;
        if (!self)
            co_return result;
        exportShareImportPlaylistSnapshot();
    }
    // Files waiting for downloads: the cloud side ends the state.
    imports_->endRun(result.pending < 1);
    if (result.pending >= 1)
        cloud_->finishImport(result.pending, int(result.files.size()));
    co_return result;
}

// Per given URL its track, null where the file could not be imported;
// several files of one content share their track.
QCoro::Task<std::vector<std::shared_ptr<Track>>> LibraryManager::importOpenedFiles(QList<QUrl> urls) {
    std::vector<std::shared_ptr<Track>> result(size_t(urls.size()));
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && MediaFileExpansion::hasMediaExtension(url.fileName()))
            kept << url;
    }
    if (kept.isEmpty())
        co_return result;
    QPointer<LibraryManager> self(this);
    QCoro::Task<TrackImportResult> importing = importFiles(kept);
    const TrackImportResult run = co_await importing;
    if (!self)
        co_return result;
    QHash<QString, QUuid> trackByPath;
    for (qsizetype i = 0; i < run.files.size(); ++i) {
        const QString path = QDir::cleanPath(run.files[i].toLocalFile());
        if (!run.fileTrackIDs[size_t(i)].isNull() && !trackByPath.contains(path))
            trackByPath.insert(path, run.fileTrackIDs[size_t(i)]);
    }
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        if (!url.isLocalFile())
            continue;
        const QUuid id = trackByPath.value(QDir::cleanPath(url.toLocalFile()));
        if (id.isNull())
            continue;
        const auto track = viewContext().object<Track>(id);
        if (track && !track->isArchived())
            result[size_t(i)] = track;
    }
    co_return result;
}

QCoro::Task<PlaylistImportResult> LibraryManager::importFilesAndAddToPlaylist(QList<QUrl> urls,
                                                                             std::shared_ptr<Playlist> playlist,
                                                                             std::optional<int> at) {
    QPointer<LibraryManager> self(this);
    const QUuid playlistID = playlist->id();
    QCoro::Task<TrackImportResult> importing = runImport(std::move(urls), true);
    const TrackImportResult run = co_await importing;
    if (!self)
        co_return {};
    const PlaylistImport::Plan plan = PlaylistImport::plan(run, playlist->trackIDs());
    PlaylistImportResult result{int(plan.addTrackIDs.size()), plan.duplicateCount, plan.firstDuplicateTrackID};
    if (plan.addTrackIDs.empty()) {
        result.addedCount = 0;
        co_return result;
    }
    QCoro::Task<> adding = addTracksAndWait(plan.addTrackIDs, playlistID, at);
    co_await adding;
    co_return result;
}

QCoro::Task<> LibraryManager::addTracksAndWait(std::vector<QUuid> trackIDs, QUuid playlistID, std::optional<int> at) {
    // Only the completion holds the promise: should it never run (the
    // manager is gone), the promise dies and the wait ends.
    std::function<void()> completion;
    QFuture<void> finished;
    {
        auto done = std::make_shared<QPromise<void>>();
        finished = done->future();
        done->start();
        completion = [done] { done->finish(); };
    }
    if (at)
        batchInsertTracks(trackIDs, playlistID, *at, std::move(completion));
    else
        batchAddTracks(trackIDs, playlistID, std::move(completion));
    co_await finished;
}

}  // namespace corvanel
