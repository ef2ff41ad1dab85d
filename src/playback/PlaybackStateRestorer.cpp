/*
 * Rebuilds the player's queue from the track id and the list context kept in the settings.
 * restorePlaybackState() looks up the track in the library, loads the list it was played from and
 * hands the host that list, the queue and the start index. If the track, the context or the list
 * cannot be used, restoreRecentPlaylist() tries the most recently used playlist, then the saved
 * track alone through restoreSingleTrack(), and at last clears the saved values. All results go to
 * the host, and without one nothing is restored.
 */
#include "playback/PlaybackStateRestorer.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "model/TrackSorting.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/StartupPlaybackSnapshot.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

#include <QThread>
#include <QCoreApplication>
#include <algorithm>

namespace corvanel {
namespace {

const QString kLastPlayedPlaylistIDKey = QStringLiteral("lastPlayedPlaylistID");


// Falls back both for a missing track and for one whose id is the null UUID, so the log lines need
// no checks of their own.
QString idOr(const std::shared_ptr<Track>& track, const QString& fallback) {
    return track && !track->id().isNull() ? uuidText(track->id()) : fallback;
}

// Tests isNull(), not isEmpty(): a title that is set but empty is returned as it is, and only an
// unset one gives the fallback.
QString titleOr(const std::shared_ptr<Track>& track, const QString& fallback) {
    return track && !track->title().isNull() ? track->title() : fallback;
}

// The object's address in hex. Log lines with equal UUIDs but different addresses show that two
// Track objects stand for the same track.
QString objectIdentity(const void* object) {
    return QStringLiteral("0x") + QString::number(quintptr(object), 16);
}

// `ok` tells two empty results apart: false means the playlist belongs to no context and could not
// be read, true with an empty list means the context returned no tracks.
std::vector<std::shared_ptr<Track>> playlistTracks(const Playlist& playlist, bool* ok) {
    ModelContext* context = playlist.managedObjectContext();
    *ok = context != nullptr;
    if (!context)
        return {};
    return context->tracks(playlist);
}

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

PlaybackStateRestorer::PlaybackStateRestorer(PlaybackStateRestorerHost* host, SettingsManager& settings,
                                             UserDefaults* defaults)
    : host_(host), settings_(settings), defaults_(defaults) {}

UserDefaults& PlaybackStateRestorer::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standard(); }

void PlaybackStateRestorer::restorePlaybackState(LibraryManager& libraryManager) {
    PlaybackStateRestorerHost* host = host_;
    if (!host)
        return;
    Console::print(QStringLiteral("🔄 [TASK-71] Starting to restore playback state..."));
    const auto savedID = settings_.lastPlayedTrackID();
    // Without a saved id not even the recent playlist is tried, and the host stays as it is.
    if (!savedID) {
        Console::print(QStringLiteral("⚠️ [TASK-71] No lastPlayedTrackID found in settings"));
        return;
    }
    Console::print(QStringLiteral("📖 [TASK-71] Found lastPlayedTrackID: ") + uuidText(*savedID));

    std::shared_ptr<Track> track;
    for (const auto& t : libraryManager.tracks()) {
        if (t && !t->id().isNull() && t->id() == *savedID) {
            track = t;
            break;
        }
    }
    if (!track) {
        Console::print(QStringLiteral("❌ [TASK-71] Track not found in library for ID: ") + uuidText(*savedID));
        // The saved track is gone, so null is passed: if there is no recent playlist either, the
        // saved values are cleared.
        restoreRecentPlaylist(nullptr, libraryManager);
        return;
    }
    Console::print(QStringLiteral("✅ [TASK-71] Found track: ") + titleOr(track, QStringLiteral("Unknown")));
    Console::print(QStringLiteral("🔍 [TASK-71] Track object ID (memory): ") + objectIdentity(track.get()));
    Console::print(QStringLiteral("🔍 [TASK-71] Track UUID: ") + idOr(track, QStringLiteral("nil")));

    std::optional<QString> contextText = settings_.lastPlayedPlaylistID();
    bool fromSnapshot = false;
    // The snapshot is consulted only when the settings hold no context at all. A text that is
    // present but cannot be parsed does not lead here; it goes to noContext() further down.
    if (!contextText) {
        const auto snapshot = StartupPlaybackSnapshot::load(defaults());
        if (snapshot && snapshot->playlistID) {
            contextText = snapshot->playlistID;
            fromSnapshot = true;
        }
    }
    const auto noContext = [&] {
        Console::print(QStringLiteral("⚠️ [TASK-71] No playlist context found, restoring the most recently used playlist"));
        restoreRecentPlaylist(track, libraryManager);
    };
    if (!contextText)
        return noContext();
    const auto identifier = PlaylistIdentifier::fromStorageString(*contextText);
    if (!identifier)
        return noContext();
    if (fromSnapshot) {
        // Written back only after the text has been parsed, so a snapshot value that cannot be
        // read is never stored as the context.
        defaults().setValue(kLastPlayedPlaylistIDKey, *contextText);
        Console::print(QStringLiteral("💾 [TASK-71] Recovered lastPlayedPlaylistID from startup snapshot: ") +
                       *contextText);
    }
    Console::print(QStringLiteral("📖 [TASK-71] Found lastPlayedPlaylistID: ") + *contextText);
    // Set before the list is loaded. If loading fails, the fallback to a recent playlist sets that
    // playlist's identifier in its place.
    host->setOriginalPlaylistIdentifier(identifier);

    std::vector<std::shared_ptr<Track>> list;
    // A branch that cannot supply tracks leaves `list` empty, and the check after the switch turns
    // that into the fallback.
    switch (identifier->kind()) {
    case PlaylistIdentifier::Kind::custom: {
        const QUuid playlistID = identifier->uuid();
        Console::print(QStringLiteral("📖 [TASK-71] Looking for custom playlist with ID: ") + uuidText(playlistID));
        const auto playlists = libraryManager.playlistCatalog().fetchPlaylists();
        Console::print(QStringLiteral("📖 [TASK-71] Found %1 playlists in library").arg(playlists.size()));
        std::shared_ptr<Playlist> playlist;
        for (const auto& p : playlists) {
            if (p && p->id() == playlistID) {
                playlist = p;
                break;
            }
        }
        if (!playlist) {
            Console::print(QStringLiteral("❌ [TASK-71] Playlist not found with ID: ") + uuidText(playlistID));
            break;
        }
        Console::print(QStringLiteral("📖 [TASK-71] Found playlist: ") +
                       (playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name()));
        const QString sortType = playlist->sortType();
        const bool ascending = playlist->sortAscending();
        Console::print(QStringLiteral("📖 [TASK-71] Playlist sort settings: type=%1, ascending=%2")
                           .arg(sortType.isNull() ? QStringLiteral("nil") : sortType,
                                ascending ? QStringLiteral("true") : QStringLiteral("false")));
        bool ok = false;
        list = playlistTracks(*playlist, &ok);
        if (!ok) {
            Console::print(QStringLiteral("❌ [TASK-71] Failed to cast playlist tracks to [Track]"));
            list.clear();
        } else {
            Console::print(QStringLiteral("📖 [TASK-71] Playlist has %1 tracks").arg(list.size()));
            if (!list.empty()) {
                const auto& first = list.front();
                Console::print(QStringLiteral("🔍 [TASK-71] Sample track from playlist: title='%1', id=%2")
                                   .arg(titleOr(first, QStringLiteral("nil")), idOr(first, QStringLiteral("nil"))));
                Console::print(QStringLiteral("🔍 [TASK-71] Sample track object ID (memory): ") +
                               objectIdentity(first.get()));
            }
        }
        // Sorting comes before the index is looked up, because the index must fit the final order.
        // A null type and "customOrder" keep the order as loaded, and so does a name that matches
        // no SortType.
        if (!sortType.isNull() && sortType != QLatin1String("customOrder")) {
            if (const auto type = fromRawValue<SortType>(sortType))
                sortTracks(list, *type, ascending);
            Console::print(QStringLiteral("✅ [TASK-71] Applied sort: type=%1, ascending=%2")
                               .arg(sortType, ascending ? QStringLiteral("true") : QStringLiteral("false")));
        }
        break;
    }
    case PlaylistIdentifier::Kind::allTracks:
        list = libraryManager.tracks();
        Console::print(QStringLiteral("📖 [TASK-71] Using all tracks: %1 tracks").arg(list.size()));
        break;
    default:
        Console::print(QStringLiteral("⚠️ [TASK-71] Music Library sources not supported on Linux"));
        break;
    }

    if (list.empty()) {
        Console::print(QStringLiteral("❌ [TASK-71] playlistTracks is empty, aborting restore"));
        restoreRecentPlaylist(track, libraryManager);
        return;
    }
    Console::print(QStringLiteral("🔍 [TASK-71] Searching for trackID %1 in playlist with %2 tracks")
                       .arg(uuidText(*savedID))
                       .arg(list.size()));
    QStringList firstIDs;
    // Reads at most five entries, and those without an id are left out: a list of 3 with one null
    // id prints 2.
    for (std::size_t i = 0; i < std::min<std::size_t>(5, list.size()); ++i) {
        if (list[i] && !list[i]->id().isNull())
            firstIDs << QLatin1Char('"') + uuidText(list[i]->id()) + QLatin1Char('"');
    }
    Console::print(QStringLiteral("🔍 [TASK-71] First 5 track IDs in playlist: [") + firstIDs.join(QStringLiteral(", ")) +
                   QLatin1Char(']'));

    // -1 stands for not found. Tracks are matched by id and not by pointer, so a list that holds a
    // different object for the saved track still gives a hit. If the track is listed twice, the
    // first entry wins.
    int index = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] && !list[i]->id().isNull() && list[i]->id() == *savedID) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        Console::print(QStringLiteral("❌ [TASK-71] Track not found in playlist"));
        Console::print(QStringLiteral("🔍 [TASK-71] Track we're looking for: title='%1', id=%2")
                           .arg(titleOr(track, QStringLiteral("nil")), uuidText(*savedID)));
        Console::print(QStringLiteral("🔍 [TASK-71] Checking if any track has matching title..."));
        // For the log only: a track with the same title is reported but not used as a replacement.
        for (const auto& t : list) {
            if (t && t->title() == track->title()) {
                Console::print(QStringLiteral("⚠️ [TASK-71] Found track with same title but different ID: ") +
                               idOr(t, QStringLiteral("nil")));
                break;
            }
        }
        restoreRecentPlaylist(track, libraryManager);
        return;
    }
    Console::print(QStringLiteral("📖 [TASK-71] Track found at index %1 in playlist").arg(index));

    const PlayMode mode = host->effectivePlayMode();
    // A copy, so that shuffling leaves `list` in its own order for setOriginalPlaylistTracks()
    // below.
    std::vector<std::shared_ptr<Track>> queue = list;
    int start = index;
    if (mode == PlayMode::shuffle) {
        host->shuffleTracks(queue);
        const auto found = std::find_if(queue.begin(), queue.end(), [&](const std::shared_ptr<Track>& t) {
            return t && !t->id().isNull() && t->id() == *savedID;
        });
        // Swapping the saved track to the front keeps each track in the queue once: with C saved,
        // a shuffle to D A C B becomes C A D B. The start index is then 0, since `index` belongs
        // to the unshuffled list.
        if (found != queue.end())
            std::iter_swap(queue.begin(), found);
        start = 0;
    }
    host->setOriginalPlaylistTracks(list);
    // The restored context is kept as the last played list; restoring is not a use of it.
    host->setCurrentTrack(queue, start, identifier, false);

    const auto current = host->currentTrack();
    Console::print(QStringLiteral("✅ [TASK-71] Restored queue with %1 tracks, startIndex: %2").arg(queue.size()).arg(start));
    Console::print(QStringLiteral("   Current track after setQueue: %1, playMode: %2")
                       .arg(titleOr(current, QStringLiteral("None")), rawValue(host->effectivePlayMode())));
    Console::print(QStringLiteral("   Current track ID: ") + idOr(current, QStringLiteral("None")));
    Console::print(QStringLiteral("   Current index: %1").arg(host->currentIndex()));
    Console::print(QStringLiteral("   Is on main thread: ") + (onMainThread() ? QStringLiteral("true") : QStringLiteral("false")));
}

void PlaybackStateRestorer::restoreRecentPlaylist(const std::shared_ptr<Track>& fallbackTrack,
                                                  LibraryManager& libraryManager) {
    PlaybackStateRestorerHost* host = host_;
    if (!host)
        return;
    const auto playlist = libraryManager.playlistCatalog().fetchMostRecentlyUsedPlaylist();
    // A playlist with a null id is treated like none, because the identifier built from it could
    // not name it.
    if (playlist && !playlist->id().isNull()) {
        const auto identifier = PlaylistIdentifier::custom(playlist->id());
        host->setOriginalPlaylistIdentifier(identifier);
        bool ok = false;
        std::vector<std::shared_ptr<Track>> list = playlistTracks(*playlist, &ok);
        // Starts at the first entry unless the playlist's own last played track is still in it.
        // That may be a different track from `fallbackTrack`, which is not searched for here.
        int start = 0;
        const QUuid lastPlayed = playlist->lastPlayedTrackID();
        if (!lastPlayed.isNull()) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i] && list[i]->id() == lastPlayed) {
                    start = int(i);
                    break;
                }
            }
        }
        std::vector<std::shared_ptr<Track>> queue = list;
        // As in restorePlaybackState(), the remembered track is swapped to the front. If none is
        // remembered or it is no longer in the list, the queue starts with whatever the shuffle
        // put first.
        if (host->effectivePlayMode() == PlayMode::shuffle) {
            host->shuffleTracks(queue);
            if (!lastPlayed.isNull()) {
                const auto found = std::find_if(queue.begin(), queue.end(), [&](const std::shared_ptr<Track>& t) {
                    return t && t->id() == lastPlayed;
                });
                if (found != queue.end())
                    std::iter_swap(queue.begin(), found);
            }
            start = 0;
        }
        host->setOriginalPlaylistTracks(list);
        host->setCurrentTrack(queue, start, identifier, false);
        Console::print(QStringLiteral("✅ [TASK-71] Restored recent playlist '%1' with %2 tracks")
                           .arg(playlist->name().isNull() ? QStringLiteral("Unknown") : playlist->name())
                           .arg(queue.size()));
        return;
    }
    if (fallbackTrack) {
        restoreSingleTrack(fallbackTrack, QStringLiteral("no recently used non-empty playlist"));
        return;
    }
    // Neither a playlist nor a track is left. Clearing both saved values keeps the next restore
    // from searching for the same missing track; it then ends at the check for a saved id.
    settings_.setLastPlayedTrackID(std::nullopt);
    defaults().remove(kLastPlayedPlaylistIDKey);
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.restore.empty"),
                                              QStringLiteral("PlaybackStateRestorer"),
                                              QStringLiteral("no saved track or non-empty playlist"));
}

// The fallback for a known track without a usable list: a queue of one entry, started at index 0,
// with no playlist identifier. `reason` goes only to the log.
void PlaybackStateRestorer::restoreSingleTrack(const std::shared_ptr<Track>& track, const QString& reason) {
    Console::print(QStringLiteral("⚠️ [TASK-71] Restoring single track and clearing playlist context: ") + reason);
    if (PlaybackStateRestorerHost* host = host_)
        host->setQueue({track}, 0, std::nullopt, false, std::nullopt);
    Console::print(QStringLiteral("✅ [TASK-71] Restored single track: ") + titleOr(track, QStringLiteral("Unknown")));
}

}  // namespace corvanel
