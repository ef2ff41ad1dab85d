/*
 * Keeps track records in step with files that vanish or move on disk. Files that are gone pass
 * through one batch: a track whose own file went takes over a surviving copy or is archived, while
 * a track that merely lost copies drops them and may leave playlists. Files and folders that moved
 * get their location and bookmark rewritten on the same track, so its id stays the same. The steps
 * edit tracks and playlists in one shared view context, and the handlers save it. Reloading the
 * track list and announcing changed playlists come after a successful save, so listeners do not
 * act on edits that were not stored.
 */
#include "library/FolderTrackBookkeeping.h"

#include "library/ContentFingerprint.h"
#include "library/FolderArrivalChecks.h"
#include "library/FolderMonitor.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/TrackImporter.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/SystemLog.h"

#include <QDir>
#include <QFileInfo>

namespace corvanel {
namespace {

// The two forms a stored location may take for one file.
QStringList locationsOf(const QString& path) {
    // Stored locations are compared as text, so a lookup has to offer both spellings: the
    // importer's text for the file URL and the plain path.
    const QUrl url = QUrl::fromLocalFile(path);
    return {TrackImporter::locationText(url), path};
}

// The local file a stored location names, clean; absent for other locations.
std::optional<QString> localPathOf(const QString& location) {
    // A throwaway track does the parsing, so a location is read by the same rule as a real track's
    // file URL, whichever form it was stored in.
    Track probe;
    probe.setFileURLString(location);
    const std::optional<QUrl> url = probe.fileURL();
    if (!url || !url->isLocalFile())
        return std::nullopt;
    // Cleaned because callers compare the result as text with paths that went through cleanPath
    // too.
    return QDir::cleanPath(url->toLocalFile());
}

}  // namespace

FolderTrackBookkeeping::FolderTrackBookkeeping(FolderMonitor& monitor, StoreStack& storeStack,
                                               LibraryTrackList& trackList, LibraryTrackRemoval& trackRemoval)
    : monitor_(monitor), storeStack_(storeStack), trackList_(trackList), trackRemoval_(trackRemoval) {}

// Finds tracks by their own file only; a track that merely has the path among its copies is not
// returned. Archived tracks are left out, so a file whose track was archived counts as unknown
// here.
std::vector<std::shared_ptr<Track>> FolderTrackBookkeeping::listedTracksAt(const QStringList& paths) {
    std::vector<std::shared_ptr<Track>> found;
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const QString& path : paths) {
        const QStringList forms = locationsOf(path);
        auto tracks = view.fetch<Track>(FetchRequest{
            QStringLiteral("\"fileURLString\" IN (?1, ?2) AND \"isArchived\" = 0"), {forms[0], forms[1]}, {}, -1});
        found.insert(found.end(), tracks.begin(), tracks.end());
    }
    return found;
}

std::vector<std::shared_ptr<Track>> FolderTrackBookkeeping::listedTracksBelow(const QString& folderPath) {
    const QString folder = QDir::cleanPath(folderPath);
    // The closing slash keeps sibling folders out: below "/m/a" lies "/m/a/x.mp3", but not
    // "/m/ab/x.mp3".
    const QString urlPrefix = TrackImporter::locationText(QUrl::fromLocalFile(folder)) + QLatin1Char('/');
    const QString pathPrefix = folder + QLatin1Char('/');
    // Range scans on the location index: every text starting with the prefix.
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    // Each upper bound swaps the final slash for '0', the character right after it in ASCII. For
    // "/m/a/" the range runs up to, but not including, "/m/a0", which takes in every text that
    // begins with "/m/a/". One range covers the URL form, the other the plain path form.
    return view.fetch<Track>(FetchRequest{
        QStringLiteral("\"isArchived\" = 0 AND ((\"fileURLString\" >= ?1 AND \"fileURLString\" < ?2) OR "
                       "(\"fileURLString\" >= ?3 AND \"fileURLString\" < ?4))"),
        {urlPrefix, urlPrefix.chopped(1) + QLatin1Char('0'), pathPrefix, pathPrefix.chopped(1) + QLatin1Char('0')},
        {},
        -1});
}

void FolderTrackBookkeeping::handleFileDeleted(const QUrl& url, const QSet<QUuid>& playlistIDs) {
    handleFilesGone({url}, playlistIDs);
}

// The files are handled as one set because the outcome depends on all of them: if a track's own
// file and one of its copies go together, that copy must not be picked as the survivor. The
// playlist ids are those fed by the folder the files went from.
void FolderTrackBookkeeping::handleFilesGone(const QList<QUrl>& urls, const QSet<QUuid>& playlistIDs) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths << QDir::cleanPath(url.toLocalFile());
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    std::vector<std::shared_ptr<Track>> tracks = listedTracksAt(paths);
    QSet<QUuid> own;
    for (const auto& track : tracks)
        own.insert(track->id());
    // A track whose own file went is kept out of this list even if copies of it went too, since
    // moving it to a survivor or archiving it already sheds those copies.
    std::vector<std::shared_ptr<Track>> copyOwners;
    for (const auto& track : listedTracksWithCopiesAmong(gone)) {
        if (!own.contains(track->id()))
            copyOwners.push_back(track);
    }
    // Nothing in the library refers to these files, so there is nothing to save, reload or
    // announce.
    if (tracks.empty() && copyOwners.empty()) {
        for (const QUrl& url : urls)
            monitor_.log().log(SystemLog::Level::debug,
                               QStringLiteral("Track not found in library for deleted file: %1")
                                   .arg(SystemLog::privateValue(url.fileName())));
        return;
    }
    // A track that stands for copies of its file too moves to one that is
    // still there and keeps its playlists; only the last copy's going takes
    // it out of the library.
    std::vector<std::shared_ptr<Track>> lastCopies;
    // Playlists to announce once the changes are stored. A moved track stays in its playlists, but
    // its file is now another one, so they count as changed as well.
    QSet<QUuid> touched;
    for (const auto& track : tracks) {
        if (moveToSurvivingCopy(*track, gone))
            touched += playlistIDs;
        else
            lastCopies.push_back(track);
    }
    // A copy that went is no longer the track's, nor is the track in the
    // going copy's folder any more unless another of its files lies there.
    for (const auto& track : copyOwners)
        touched += dropGoneCopies(*track, gone, playlistIDs);
    // Moves and dropped copies are saved before anything is archived. If that save fails, the
    // edits are rolled back and the method ends, with no track archived and no playlist announced.
    if (storeStack_.persistentContainer().viewContext().hasChanges()) {
        const SaveResult saved = storeStack_.persistentContainer().viewContext().save();
        if (!saved.ok()) {
            monitor_.log().log(SystemLog::Level::error,
                               QStringLiteral("Failed to save: %1").arg(saved.error->description()));
            storeStack_.persistentContainer().viewContext().rollback();
            return;
        }
        trackList_.loadTracks();
    }
    if (lastCopies.empty()) {
        if (!touched.isEmpty())
            monitor_.postPlaylistDidUpdate(touched);
        return;
    }
    // This call announces playlistIDs itself when the archive succeeds, which is why they are
    // subtracted from what is posted below.
    archiveTracks(lastCopies, playlistIDs);
    if (!(touched - playlistIDs).isEmpty())
        monitor_.postPlaylistDidUpdate(touched - playlistIDs);
}

std::vector<std::shared_ptr<Track>> FolderTrackBookkeeping::listedTracksWithCopiesAmong(const QSet<QString>& paths) {
    std::vector<std::shared_ptr<Track>> found;
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    // Few tracks stand for copies: they are read whole and matched here.
    const auto tracks = view.fetch<Track>(FetchRequest{
        QStringLiteral("\"isArchived\" = 0 AND \"copyFileURLStrings\" IS NOT NULL AND \"copyFileURLStrings\" <> ''"),
        {},
        {},
        -1});
    for (const auto& track : tracks) {
        for (const QString& location : track->copyLocations()) {
            if (const auto path = localPathOf(location); path && paths.contains(*path)) {
                found.push_back(track);
                // One match is enough; going on would list a track twice when two of its copies
                // went.
                break;
            }
        }
    }
    return found;
}

// Removes the gone copies from the track, then takes it out of those playlists that none of its
// remaining files feeds. Say the gone copy's folder fed P and Q, and the track's own file lies in
// a folder that feeds Q: stillFed holds Q, so the track leaves P and the result is {P}. The edits
// stay unsaved; the caller saves them.
QSet<QUuid> FolderTrackBookkeeping::dropGoneCopies(Track& track, const QSet<QString>& gonePaths,
                                                   const QSet<QUuid>& playlistIDs) {
    QStringList kept;
    QStringList keptPaths;
    for (const QString& location : track.copyLocations()) {
        const auto path = localPathOf(location);
        if (path && gonePaths.contains(*path)) {
            monitor_.log().log(SystemLog::Level::info,
                               QStringLiteral("Removed a copy of %1: %2")
                                   .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(track)),
                                        SystemLog::privateValue(*path)));
            continue;
        }
        // A location that is not a local file cannot be matched against the gone paths, so it
        // stays with the track, but it does not count as feeding a playlist.
        kept << location;
        if (path)
            keptPaths << *path;
    }
    track.setCopyLocations(kept);
    // The playlists fed by the folders that still hold one of its files.
    if (const auto own = track.fileURL(); own && own->isLocalFile())
        keptPaths << QDir::cleanPath(own->toLocalFile());
    // Collected over all remaining files, the track's own included, before any playlist is
    // touched: a single file in a feeding folder is enough to keep the track there.
    QSet<QUuid> stillFed;
    for (const QString& path : keptPaths) {
        // A file on a disk not mounted still feeds its folder's playlists.
        if (gonePaths.contains(path) || monitor_.fileAvailability(path) == FileBookmark::Availability::gone)
            continue;
        // A file outside the watched folders adds nothing, as no folder's playlists depend on it.
        if (const auto folder = monitor_.monitoredFolderPath(path))
            stillFed += monitor_.folderConfigs().value(*folder).playlistIDs;
    }
    QSet<QUuid> left;
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const QUuid& id : playlistIDs - stillFed) {
        // Playlists that no longer exist or do not hold the track are skipped, so the result names
        // only those that really changed.
        const auto playlist = view.object<Playlist>(id);
        if (!playlist || !playlist->containsTrack(track.id()))
            continue;
        playlist->removeTrack(track.id());
        left.insert(id);
        monitor_.log().log(SystemLog::Level::debug,
                           QStringLiteral("Removed %1 from Playlist(%2)")
                               .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(track)),
                                    SystemLog::privateValue(playlist->name().isNull() ? QStringLiteral("Unknown")
                                                                                      : playlist->name())));
    }
    return left;
}

// Returns the first copy, in stored order, that can take the place of the track's own file. The
// result is the location text as stored, not the cleaned path, so that moveToSurvivingCopy can
// recognise it in the copy list by plain comparison.
std::optional<QString> FolderTrackBookkeeping::survivingCopy(const Track& track, const QSet<QString>& gonePaths) {
    const QString fingerprint = track.contentFingerprint();
    // Without a fingerprint there is no way to tell whether a copy still has the track's content,
    // so none is accepted.
    if (fingerprint.isEmpty())
        return std::nullopt;
    for (const QString& location : track.copyLocations()) {
        const std::optional<QString> path = localPathOf(location);
        if (!path || gonePaths.contains(*path))
            continue;
        // A file that became a track of its own meanwhile stays that track's.
        if (!listedTracksAt({*path}).empty())
            continue;
        // Still there and still the same content.
        if (ContentFingerprint::computeForPath(*path) == fingerprint)
            return location;
    }
    return std::nullopt;
}

// When it returns false the track is unchanged, and the caller counts it among those to archive.
// When it returns true the new location is set but not yet saved.
bool FolderTrackBookkeeping::moveToSurvivingCopy(Track& track, const QSet<QString>& gonePaths) {
    const std::optional<QString> copy = survivingCopy(track, gonePaths);
    if (!copy)
        return false;
    // The copies that went with the track's own file are no longer its.
    QStringList others;
    // The chosen copy leaves the list too, as it becomes the track's own file. With copies B, C
    // and D, where B went and C was chosen, only D remains.
    for (const QString& location : track.copyLocations()) {
        const std::optional<QString> path = localPathOf(location);
        if (location != *copy && !(path && gonePaths.contains(*path)))
            others << location;
    }
    track.setCopyLocations(others);
    track.setFileURLString(*copy);
    // The URL is present here: survivingCopy returns only locations that localPathOf could read as
    // a local file, and that reading uses the same fileURL call.
    const QString path = track.fileURL()->toLocalFile();
    if (const auto bookmark = FileBookmark::create(path))
        track.setBookmarkData(*bookmark);
    monitor_.log().log(SystemLog::Level::info,
                       QStringLiteral("Moved %1 to a copy of its file: %2")
                           .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(track)),
                                SystemLog::privateValue(path)));
    return true;
}

// Takes tracks with no surviving copy out of the library, as one batch with one result. If
// archiving fails, the method ends before the playlists are announced.
void FolderTrackBookkeeping::archiveTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                           const QSet<QUuid>& playlistIDs) {
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const auto& track : tracks) {
        monitor_.log().log(SystemLog::Level::info,
                           QStringLiteral("Found track to delete: %1")
                               .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(*track))));
        for (const QUuid& id : playlistIDs) {
            if (const auto playlist = view.object<Playlist>(id)) {
                monitor_.log().log(
                    SystemLog::Level::debug,
                    QStringLiteral("Removed %1 from Playlist(%2)")
                        .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(*track)),
                             SystemLog::privateValue(playlist->name().isNull() ? QStringLiteral("Unknown")
                                                                               : playlist->name())));
            }
        }
    }
    // Archived rather than deleted: the same file put back brings the track
    // (with its id and play count) back through its fingerprint. None of its
    // copies is left to stand for.
    for (const auto& track : tracks)
        track->setCopyLocations({});
    // The copy lists have to be emptied before this call, since nothing after it here saves the
    // context.
    if (!trackRemoval_.archiveTracks(tracks)) {
        monitor_.log().log(SystemLog::Level::error,
                           QStringLiteral("Failed to delete track: the archive could not be saved"));
        return;
    }
    for (const auto& track : tracks)
        monitor_.log().log(SystemLog::Level::info,
                           QStringLiteral("Deleted track from library: %1")
                               .arg(SystemLog::privateValue(LibraryManager::titleOrUnknown(*track))));
    monitor_.postPlaylistDidUpdate(playlistIDs);
    monitor_.log().log(SystemLog::Level::debug, QStringLiteral("Sent track deletion notifications"));
}

// Adds every track to every playlist that still exists; ids without a playlist are passed over.
// Saving is left to the caller.
void FolderTrackBookkeeping::linkTracks(const std::vector<std::shared_ptr<Track>>& tracks,
                                        const QSet<QUuid>& playlistIDs) {
    ModelContext& view = storeStack_.persistentContainer().viewContext();
    for (const QUuid& id : playlistIDs) {
        if (const auto playlist = view.object<Playlist>(id)) {
            for (const auto& track : tracks)
                playlist->addTrack(track->id());
        }
    }
}

// Follows a file that was renamed or moved, so that its track keeps its identity instead of being
// removed and imported again. Playlists change only when the file enters a different watched
// folder.
void FolderTrackBookkeeping::handleFileMoved(const QString& fromPath, const QString& toPath) {
    const auto tracks = listedTracksAt({fromPath});
    const auto folder = monitor_.monitoredFolderPath(toPath);
    // No track has this as its own file, so at its new place it is treated as an arrival and
    // queued with the playlists of the watched folder there. Outside the watched folders it is
    // ignored.
    if (tracks.empty()) {
        if (folder)
            monitor_.arrivals().scheduleDelayedImport(QUrl::fromLocalFile(toPath),
                                                      monitor_.folderConfigs().value(*folder).playlistIDs);
        return;
    }
    const QUrl to = QUrl::fromLocalFile(toPath);
    for (const auto& track : tracks) {
        track->setFileURLString(TrackImporter::locationText(to));
        if (const auto bookmark = FileBookmark::create(toPath))
            track->setBookmarkData(*bookmark);
    }
    QSet<QUuid> touched;
    const auto oldFolder = monitor_.monitoredFolderPath(fromPath);
    // A move within one watched folder leaves the playlists alone. So does a move out of all
    // watched folders, where no new folder is found: the track follows its file and stays in its
    // playlists.
    if (folder && folder != oldFolder) {
        // Into another watched folder: its playlists take the track, the old
        // folder's (when it feeds none of them) let it go.
        const QSet<QUuid> newIDs = monitor_.folderConfigs().value(*folder).playlistIDs;
        linkTracks(tracks, newIDs);
        touched += newIDs;
        if (oldFolder) {
            ModelContext& view = storeStack_.persistentContainer().viewContext();
            // Subtracting the new ids keeps the track in playlists both folders feed. If the old
            // folder feeds P and Q and the new one Q and R, the track is linked to Q and R and
            // taken out of P alone, and all three are announced.
            for (const QUuid& id : monitor_.folderConfigs().value(*oldFolder).playlistIDs - newIDs) {
                if (const auto playlist = view.object<Playlist>(id)) {
                    for (const auto& track : tracks)
                        playlist->removeTrack(track->id());
                    touched.insert(id);
                }
            }
        }
    }
    // One save covers the new location and the playlist changes together. The list is reloaded and
    // the playlists announced only when it succeeds.
    const SaveResult saved = storeStack_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        monitor_.log().log(SystemLog::Level::error,
                           QStringLiteral("Failed to save: %1").arg(saved.error->description()));
        return;
    }
    monitor_.log().log(SystemLog::Level::info,
                       QStringLiteral("Moved track: %1 -> %2")
                           .arg(SystemLog::privateValue(fromPath), SystemLog::privateValue(toPath)));
    trackList_.loadTracks();
    if (!touched.isEmpty())
        monitor_.postPlaylistDidUpdate(touched);
}

// Gives each track below a moved folder its new path, keeping the layout beneath the folder.
// Playlist membership is not changed here, and unlike a single file's move, a folder without known
// tracks queues no import.
void FolderTrackBookkeeping::handleFolderMoved(const QString& fromPath, const QString& toPath) {
    // Cleaning strips a trailing slash. The path arithmetic below needs that, as it expects the
    // part after the folder to begin with a slash.
    const QString from = QDir::cleanPath(fromPath);
    const QString to = QDir::cleanPath(toPath);
    const auto tracks = listedTracksBelow(from);
    if (tracks.empty())
        return;
    for (const auto& track : tracks) {
        const auto url = track->fileURL();
        if (!url || !url->isLocalFile())
            continue;
        // The cut is made on the decoded local path, because the stored text may be a URL of
        // another length. With from "/m/Old" (6 characters) and to "/m/New", the file
        // "/m/Old/a/1.mp3" leaves "/a/1.mp3" and becomes "/m/New/a/1.mp3".
        const QString newPath = to + url->toLocalFile().mid(from.size());
        track->setFileURLString(TrackImporter::locationText(QUrl::fromLocalFile(newPath)));
        if (const auto bookmark = FileBookmark::create(newPath))
            track->setBookmarkData(*bookmark);
    }
    // Saved once after the loop, so the whole folder is stored in one go rather than track by
    // track.
    const SaveResult saved = storeStack_.persistentContainer().viewContext().save();
    if (!saved.ok()) {
        monitor_.log().log(SystemLog::Level::error,
                           QStringLiteral("Failed to save: %1").arg(saved.error->description()));
        return;
    }
    monitor_.log().log(SystemLog::Level::info,
                       QStringLiteral("Moved %1 track(s) with their folder").arg(tracks.size()));
    trackList_.loadTracks();
}

}  // namespace corvanel
