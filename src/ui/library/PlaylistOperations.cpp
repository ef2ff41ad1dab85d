/*
 * Carries out the playlist commands of the library view. Each command checks its arguments, passes
 * the change to one of the library's or the player's editors, and reports through a toast where it
 * has something to say. Commands that reach the library then reload the view state, even when the
 * change failed, so that the lists match what is stored. The selection also belongs to the view
 * state and is changed after the reload, when the playlist list is fresh.
 */
#include "ui/library/PlaylistOperations.h"
#include "library/PlaylistTrackEditor.h"
#include "library/PlaylistCatalog.h"
#include "library/LibraryTrackRemoval.h"

#include "ui/library/PlaylistRowHighlight.h"
#include "ui/library/PlaylistViewState.h"

#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/StoreStack.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"
#include "player/PlayerQueueEditor.h"

#include <QFileInfo>

namespace corvanel {
namespace {

// Used for messages only; the playlist's stored name stays empty.
QString nameOrUntitled(const Playlist& p) { return p.name().isEmpty() ? QStringLiteral("Untitled") : p.name(); }

// The text that names why a song did not go to the Trash.
QString trashFailureKey(LibraryTrackRemoval::TrashFailure::Cause cause) {
    using Cause = LibraryTrackRemoval::TrashFailure::Cause;
    // There is no default label, so a compiler with switch warnings on can point out a new cause.
    // The cause "other", and a value outside the enum, end at the general text below.
    switch (cause) {
        case Cause::noFile:
            return QStringLiteral("toast.moveToTrash.error.noFile");
        case Cause::permissionDenied:
            return QStringLiteral("toast.moveToTrash.error");
        case Cause::readOnlyDisk:
            return QStringLiteral("toast.moveToTrash.error.readOnly");
        case Cause::diskFull:
            return QStringLiteral("toast.moveToTrash.error.diskFull");
        case Cause::trashUnusable:
            return QStringLiteral("toast.moveToTrash.error.trash");
        case Cause::notSaved:
            return QStringLiteral("toast.moveToTrash.error.notSaved");
        case Cause::other:
            break;
    }
    return QStringLiteral("toast.moveToTrash.error.other");
}

}  // namespace

PlaylistOperations::PlaylistOperations(LibraryManager& library, PlayerManager* player, PlaylistViewState& state)
    : library_(library), player_(player), state_(state) {}

// Rolls back the shared view context first, which discards every unsaved change in it and not just
// the last one. Call it only after a change was refused, before reloading the lists.
void PlaylistOperations::failed() {
    library_.storeStack().persistentContainer().viewContext().rollback();
    state_.toast(int(ToastType::error), state_.text(QStringLiteral("common.error")));
}

// Without a track or a player it returns silently, with no toast, since nothing was queued. The
// playlists are untouched, so no reload follows.
void PlaylistOperations::playNext(const std::shared_ptr<Track>& track) {
    if (!track || !player_)
        return;
    player_->queueEditor().playNextInQueue(track);
    state_.toast(int(ToastType::success), state_.text(QStringLiteral("toast.playNext.success")));
}

// The playlist is looked up by its ID at the moment of the call, so one that is no longer listed
// makes this a no-op without a reload.
void PlaylistOperations::removeTrackFromPlaylist(const QUuid& playlistID, const std::shared_ptr<Track>& track) {
    const auto playlist = state_.playlistWithID(playlistID);
    if (!playlist || !track)
        return;
    library_.playlistEditor().removeTrack(track, playlist);
    state_.reload();
}

void PlaylistOperations::addTrackToPlaylist(const std::shared_ptr<Track>& track,
                                            const std::shared_ptr<Playlist>& playlist) {
    if (!track || !playlist)
        return;
    const QString name = nameOrUntitled(*playlist);
    // A playlist takes a track once: a second request changes nothing in the store, warns, and
    // skips the reload.
    if (playlist->containsTrack(track->id())) {
        Console::print(QStringLiteral("⚠️ Track '%1' is already in playlist '%2'")
                           .arg(LibraryManager::titleOrUnknown(*track), name));
        state_.toast(int(ToastType::warning),
                     LocalizationManager::fillPlaceholders(state_.text(QStringLiteral("toast.addToPlaylist.duplicate")),
                                                           {name}));
        // The row is pointed out only if the playlist on screen is the one that already holds the
        // track; in another list the mark would concern the wrong row or none.
        const auto selected = state_.selectedPlaylist();
        if (selected && selected->kind() == PlaylistIdentifier::Kind::custom && selected->uuid() == playlist->id())
            state_.rowHighlight().pointAt(track->id());
        return;
    }
    // A refused add is rolled back before the reload, or the lists could be read from values that
    // were never stored.
    if (!library_.playlistEditor().addTrack(track, playlist)) {
        failed();
        state_.reload();
        return;
    }
    Console::print(QStringLiteral("✅ Added '%1' to playlist '%2'").arg(LibraryManager::titleOrUnknown(*track), name));
    state_.toast(int(ToastType::success), LocalizationManager::fillPlaceholders(
                                              state_.text(QStringLiteral("toast.addToPlaylist.success")), {name}));
    state_.reload();
}

// Returns whether the catalog accepted the name. The name is passed on as given, without the
// trimming that createPlaylist does.
bool PlaylistOperations::renamePlaylist(const std::shared_ptr<Playlist>& playlist, const QString& name) {
    if (!playlist)
        return false;
    const bool ok = library_.playlistCatalog().renamePlaylist(playlist->id(), name);
    if (!ok)
        failed();
    state_.reload(true);
    return ok;
}

bool PlaylistOperations::clearPlaylist(const std::shared_ptr<Playlist>& playlist) {
    if (!playlist)
        return false;
    // The playlist itself stays; the editor is asked by ID to empty it, and a refusal goes through
    // the same rollback and error toast as a rename.
    const bool ok = library_.playlistEditor().clearPlaylist(playlist->id());
    if (!ok)
        failed();
    state_.reload(true);
    return ok;
}

void PlaylistOperations::moveTrackToTrash(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    // The result is a failure or nothing, so an engaged optional means the track could not be
    // moved. The reload below runs in both cases, and success has no toast of its own.
    if (const auto failure = library_.trackRemoval().moveTrackToTrash(track)) {
        // The library's English words go to the log; the person reads the cause in their language.
        Console::print(QStringLiteral("❌ Failed to move track to trash: ") + failure->message);
        state_.toast(int(ToastType::error), state_.text(trashFailureKey(failure->cause)));
    }
    state_.reload();
}

// Trims the name before it is stored, so "  Jazz " becomes "Jazz". A blank name returns null
// without a toast, while a refusal by the store returns null with one.
std::shared_ptr<Playlist> PlaylistOperations::createPlaylist(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    auto created = library_.playlistCatalog().createPlaylist(trimmed);
    // An object without a context is not held by the store, so it counts as a refusal just like a
    // null result.
    if (!created || !created->managedObjectContext()) {
        state_.toast(int(ToastType::error), state_.text(QStringLiteral("common.error")));
        state_.reload(true);
        return nullptr;
    }
    // The reload comes first so that the new playlist is listed by the time it is selected.
    state_.reload(true);
    state_.selectPlaylist(PlaylistIdentifier::custom(created->id()));
    return created;
}

bool PlaylistOperations::deletePlaylist(const QUuid& id) {
    const auto result = library_.trackRemoval().deletePlaylist(id);
    // When the deletion fails, the first error the library reports is shown, or the general text
    // if it reports none.
    if (!result.deletedPlaylist)
        state_.toast(int(ToastType::error),
                     result.errors.isEmpty() ? state_.text(QStringLiteral("common.error")) : result.errors.front());
    state_.reload(true);
    // Read after the reload, which may itself have changed the selection. If the given playlist is
    // still selected, the first listed playlist takes its place, or all tracks when the list is
    // empty.
    const auto selected = state_.selectedPlaylist();
    if (selected && selected->kind() == PlaylistIdentifier::Kind::custom && selected->uuid() == id) {
        if (!state_.playlists().empty())
            state_.selectPlaylist(PlaylistIdentifier::custom(state_.playlists().front()->id()));
        else
            state_.selectPlaylist(PlaylistIdentifier::allTracks());
    }
    return result.deletedPlaylist;
}

// The checks run from cheap to costly: URL and stream first, then the extension, and the disk
// last.
std::optional<QUrl> PlaylistOperations::shareableFileURL(const Track& track) {
    const std::optional<QUrl> url = track.fileURL();
    if (!url || !url->isLocalFile() || track.isLiveStream())
        return std::nullopt;
    const QString path = url->toLocalFile();
    // Lower-cased so that "Song.MP3" is looked up as "mp3"; suffix() takes just the part after the
    // last dot.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!MediaFormats::supportedAudioExtensions().contains(extension))
        return std::nullopt;
    // Existence alone is not enough: a folder named "live.mp3" passes the extension check and is
    // stopped by isFile().
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return url;
}

}  // namespace corvanel
