/*
 * Finds, creates and updates playlists through the store's view context. A change is set on the
 * playlist object and then saved at once, except in insertUnsavedPlaylist, which leaves the save
 * to its caller. Successful saves of a new playlist, a name or a last-used date also rewrite the
 * share-import snapshot; speed, play mode and last played track are not part of it and do not.
 * Store errors are printed to the console and reach the caller at most as an empty, null or false
 * result.
 */
#include "library/PlaylistCatalog.h"

#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/ShareImportPlaylistSnapshot.h"
#include "model/StoreStack.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace corvanel {

PlaylistCatalog::PlaylistCatalog(StoreStack& storeStack) : storeStack_(storeStack) {}

ModelContext& PlaylistCatalog::viewContext() const { return storeStack_.persistentContainer().viewContext(); }

// Builds the ORDER BY text for fetchPlaylists. With the setting on it reads "isPinned" DESC,
// "lastUsedDate" DESC, "createdDate" ASC, so the creation date only decides between lists with the
// same pin state and the same last use, including those never used.
QString PlaylistCatalog::playlistSortDescriptors() const {
    QString sort = QStringLiteral("\"isPinned\" DESC");
    // SQLite puts absent dates last when descending: never-used lists follow.
    if (SettingsManager::shared().playlistSortByRecentlyUsed())
        sort += QStringLiteral(", \"lastUsedDate\" DESC");
    return sort + QStringLiteral(", \"createdDate\" ASC");
}

std::vector<std::shared_ptr<Playlist>> PlaylistCatalog::fetchPlaylists() {
    QString error;
    auto playlists = viewContext().fetch<Playlist>(FetchRequest{{}, {}, playlistSortDescriptors()}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load playlists: ") + error);
        return {};
    }
    return playlists;
}

std::shared_ptr<Playlist> PlaylistCatalog::fetchMostRecentlyUsedPlaylist() {
    QString error;
    // The EXISTS condition leaves out playlists without tracks. Absent dates sort last, so a
    // never-used playlist is returned only when no playlist with tracks has a last-used date;
    // among those the newest wins, unlike the oldest-first order of fetchPlaylists.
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

std::shared_ptr<Playlist> PlaylistCatalog::insertUnsavedPlaylist(const QString& name) {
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

std::shared_ptr<Playlist> PlaylistCatalog::insertPlaylist(const QString& name) {
    auto playlist = insertUnsavedPlaylist(name);
    // This saves the whole view context, so other changes pending there are written, or refused,
    // together with the new playlist.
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

void PlaylistCatalog::createDefaultPlaylistIfNeeded() {
    const auto playlists = fetchPlaylists();
    if (playlists.empty()) {
        Console::print(QStringLiteral("📝 No playlists found, creating default playlist..."));
        createPlaylist(kDefaultPlaylistName);
        Console::print(QStringLiteral("✅ Created default playlist"));
    } else {
        // Reached with at least one playlist, whatever its name: the default is made only for an
        // empty list, not when a list called Default is absent.
        Console::print(
            QStringLiteral("ℹ️ Found %1 existing playlist(s), skip creating default").arg(playlists.size()));
    }
}

std::shared_ptr<Playlist> PlaylistCatalog::createPlaylist(const QString& name) { return insertPlaylist(name); }

std::shared_ptr<Playlist> PlaylistCatalog::fetchPlaylist(const QUuid& id) {
    QString error;
    auto found =
        viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, 1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to load playlist: ") + error);
        return nullptr;
    }
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<Playlist> PlaylistCatalog::findOrCreatePlaylist(const QString& name) {
    // The comparison is exact, including letter case, and the first match in display order wins
    // when several playlists share the name. The null test matters because Qt treats a null string
    // as equal to an empty one: an empty name would otherwise match an untitled playlist.
    for (auto& playlist : fetchPlaylists()) {
        if (!playlist->name().isNull() && playlist->name() == name)
            return playlist;
    }
    return insertPlaylist(name);
}

bool PlaylistCatalog::renamePlaylist(const QUuid& id, const QString& newName) {
    QString error;
    auto found =
        viewContext().fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(id)}, {}, -1}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("❌ Failed to rename playlist: ") + error);
        return false;
    }
    // An unknown id returns false without a console line, unlike a failed fetch or save.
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

void PlaylistCatalog::markPlaylistUsed(const std::shared_ptr<Playlist>& playlist, const QDateTime& date) {
    playlist->setLastUsedDate(date);
    const SaveResult saved = viewContext().save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to update playlist last used date: ") + saved.error->description());
        return;
    }
    // The snapshot lists playlists in fetchPlaylists order, which depends on the last-used date
    // when that setting is on, so a new date can change the file although names and counts stay
    // the same.
    exportShareImportPlaylistSnapshot();
}

void PlaylistCatalog::updatePlaylistPlaybackSpeed(const QUuid& id, double speed) {
    const auto playlist = fetchPlaylist(id);
    // An unchanged speed returns before the save, so repeated calls with the same value do not
    // write to the store.
    if (!playlist || playlist->playbackSpeed() == speed)
        return;
    playlist->setPlaybackSpeed(speed);
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist playback speed: ") + saved.error->description());
}

void PlaylistCatalog::updatePlaylistPlayMode(const QUuid& id, PlayMode mode) {
    const auto playlist = fetchPlaylist(id);
    if (!playlist)
        return;
    // A stored value that matches no mode counts as sequential. Asking for sequential on such a
    // playlist therefore changes nothing and leaves the stored value as it is.
    const PlayMode stored = fromRawValue<PlayMode>(playlist->playModeRaw()).value_or(PlayMode::sequential);
    if (stored == mode)
        return;
    playlist->setPlayModeRaw(rawValue(mode));
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist play mode: ") + saved.error->description());
}

void PlaylistCatalog::updatePlaylistLastPlayedTrack(const QUuid& id, const std::optional<QUuid>& trackID) {
    const auto playlist = fetchPlaylist(id);
    // No track is stored as the null UUID, so clearing a playlist that has no last played track
    // compares equal and skips the save.
    const QUuid value = trackID.value_or(QUuid());
    if (!playlist || playlist->lastPlayedTrackID() == value)
        return;
    playlist->setLastPlayedTrackID(value);
    if (const SaveResult saved = viewContext().save(); !saved.ok())
        Console::print(QStringLiteral("❌ Failed to update playlist last played track: ") + saved.error->description());
}

// ---- share-import snapshot ----

QString PlaylistCatalog::shareImportPlaylistSnapshotPath() {
    // An empty result means there is no data folder; exportShareImportPlaylistSnapshot then
    // returns without writing or printing.
    const QString folder = AppPaths::dataDir();
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(ShareImportPlaylistSnapshot::kFileName));
}

// Rewrites the whole snapshot from the current state: track counts are read from the store, joined
// by id with the playlists from fetchPlaylists, and the encoded records replace the file. It has
// to run after the save it reflects, because the counts of unchanged playlists come from saved
// rows.
void PlaylistCatalog::exportShareImportPlaylistSnapshot() {
    const QString path = shareImportPlaylistSnapshotPath();
    if (path.isEmpty())
        return;
    // Counted in the store, so that lists not in memory are not loaded just
    // to be counted; a list with unsaved changes counts as it is in memory.
    QHash<QUuid, qint64> stored;
    if (Database* db = viewContext().database()) {
        try {
            Statement counts =
                db->prepare(QStringLiteral("SELECT playlistID, count(*) FROM PlaylistTrack GROUP BY playlistID"));
            while (counts.step())
                stored.insert(SqlTraits<QUuid>::read(counts, 0), counts.int64At(1));
        } catch (const StoreException& e) {
            Console::print(QStringLiteral("❌ Failed to export share import playlist snapshot: ") +
                           e.error().description());
            // Leaving here keeps the previous file, where going on would write wrong counts of
            // zero.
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
            // The localized title is looked up once, at the first playlist without a name, and
            // reused for the others. A name that is empty but not null is exported as it is.
            if (untitled.isNull())
                untitled =
                    LocalizationManager::shared().localizedString(QStringLiteral("playlist.contextMenu.untitled"));
            name = untitled;
        }
        // Playlists without tracks have no row in the grouped query, and value() gives 0 for a
        // missing key. A playlist with 3 saved tracks and 1 more added but not saved has changes,
        // so it counts 4 from memory instead of 3.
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
        // The tests run in order and stop at the first failure, so commit is reached only after a
        // successful open and write.
        if (!file.open(QIODevice::WriteOnly) || file.write(ShareImportPlaylistSnapshot::encode(records)) < 0 ||
            !file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty())
        Console::print(QStringLiteral("❌ Failed to export share import playlist snapshot: ") + error);
}

}  // namespace corvanel
