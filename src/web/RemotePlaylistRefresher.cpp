/*
 * Loads online playlists over HTTP, stores their entries and tells the track list which tracks
 * changed; podcast subscriptions go to the PodcastLibrary held here. The refresh of one online
 * playlist also serves the pass over due playlists, the refresh by id and the creation of a
 * playlist, so its guards hold on those paths too. Two things are shared between calls: the
 * library's set of running playlist ids, which turns away a second refresh of the same playlist,
 * and changedTracks_, which gathers saved track ids until an updateTracks call takes them.
 */
#include "web/RemotePlaylistRefresher.h"

#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"
#include "platform/notify/Console.h"
#include "podcasts/PodcastFeedURL.h"
#include "podcasts/TrackChangeRecorder.h"
#include "web/OnlinePlaylistLoader.h"
#include "web/OnlinePlaylistStore.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace corvanel {

RemotePlaylistRefresher::RemotePlaylistRefresher(LibraryManager& library, HttpSession& session)
    : library_(library), session_(session), podcasts_(library, session) {}

QCoro::Task<RemotePlaylistRefreshOutcome> RemotePlaylistRefresher::refreshOnlinePlaylist(
    std::shared_ptr<Playlist> playlist, bool force, QDateTime now, qint64 maximumBytes, int maximumEntries) {
    // Skipped means there was nothing to do, failed that the playlist could not be refreshed.
    // createOnlinePlaylist treats both alike and deletes its new playlist.
    if (!playlist || !playlist->onlinePlaylistIsRefreshable())
        co_return RemotePlaylistRefreshOutcome::skipped();
    if (playlist->id().isNull())
        co_return RemotePlaylistRefreshOutcome::failed();
    const QUrl source(playlist->onlinePlaylistSourceURLString());
    if (playlist->onlinePlaylistSourceURLString().isEmpty() || !source.isValid())
        co_return RemotePlaylistRefreshOutcome::failed();
    // msecsTo counts milliseconds, so the interval becomes 21,600,000: a playlist updated 5 h 59
    // min ago is skipped, one updated exactly 6 hours ago is loaded. One without an update time is
    // due.
    if (!force && playlist->onlinePlaylistUpdatedAt() &&
        playlist->onlinePlaylistUpdatedAt()->msecsTo(now) < qint64(kRefreshIntervalSeconds * 1000))
        co_return RemotePlaylistRefreshOutcome::skipped();
    const QUuid id = playlist->id();
    QSet<QUuid> running = library_.refreshingRemotePlaylistIDs();
    // No co_await stands between this test and the insert, so no other refresh on the main thread
    // can slip in between them.
    if (running.contains(id))
        co_return RemotePlaylistRefreshOutcome::skipped();
    running.insert(id);
    library_.setRefreshingRemotePlaylistIDs(running);
    // Turns null if the library is destroyed while this coroutine is suspended; the end guard, the
    // deletion callback and the list update test it.
    QPointer<LibraryManager> library(&library_);
    // Frees the id on each way out, early co_return and exception included. It reads the set
    // afresh instead of restoring the earlier copy, because refreshes of other playlists may have
    // added or removed their ids during the waits.
    struct EndRefresh {
        QPointer<LibraryManager> library;
        QUuid id;
        ~EndRefresh() {
            if (!library)
                return;
            QSet<QUuid> ids = library->refreshingRemotePlaylistIDs();
            if (ids.remove(id))
                library->setRefreshingRemotePlaylistIDs(ids);
        }
    } endRefresh{library, id};

    M3UPlaylistParser::Result loaded;
    try {
        QCoro::Task<M3UPlaylistParser::Result> loading =
            OnlinePlaylistLoader::load(source, session_, maximumBytes, maximumEntries);
        loaded = co_await loading;
    } catch (const std::exception&) {
        // The store has not been asked for anything yet, so a failed load leaves the stored
        // entries as they were.
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    OnlinePlaylistStore store(library_.storeStack(), library_.trackRemoval().coverageRemover());
    OnlinePlaylistRefreshResult result;
    // Filled by reference from the second callback. That works because this frame stays alive
    // while the store is awaited.
    QSet<QUuid> changed;
    try {
        QCoro::Task<OnlinePlaylistRefreshResult> storing = store.refresh(
            id, std::move(loaded.first),
            [library](const QList<QUuid>& deleted) {
                for (const QUuid& trackID : deleted) {
                    if (library)
                        library->postTrackWasDeleted(trackID);
                }
            },
            [&changed](const QSet<QUuid>& ids) { changed = ids; });
        result = co_await storing;
    } catch (const std::exception&) {
        co_return RemotePlaylistRefreshOutcome::failed();
    }
    // Kept even when the list is not updated now: with reloadsTracks_ false the ids wait for the
    // single update that ends refreshDueRemotePlaylists.
    changedTracks_.unite(changed);
    if (library && reloadsTracks_) {
        // The exchange empties the member before the wait, so ids added by another refresh
        // meanwhile stay for the next update.
        QCoro::Task<> update = library->trackList().updateTracks(std::exchange(changedTracks_, {}));
        co_await update;
    }
    co_return RemotePlaylistRefreshOutcome::refreshed(result);
}

QCoro::Task<> RemotePlaylistRefresher::refreshDueRemotePlaylists(QDateTime now) {
    // Candidates, not yet tested for age: the 6 hours are checked by the refresh calls, which get
    // force as false. Ids are kept instead of playlists because each one is fetched again after
    // the waits before it.
    std::vector<QUuid> due;
    for (const auto& playlist : library_.playlistCatalog().fetchPlaylists()) {
        if (playlist->id().isNull())
            continue;
        if (playlist->isOnlinePlaylist() || podcasts_.podcastFeedURL(*playlist))
            due.push_back(playlist->id());
    }
    QPointer<LibraryManager> library(&library_);
    // One republication of the track list at the end, not one per playlist:
    // each is a read of the whole library.
    reloadsTracks_ = false;
    podcasts_.setReloadsTracksAfterSave(false);
    // What the subscriptions' saves touch; online playlists add theirs.
    TrackChangeRecorder viewChanges(library_.storeStack().persistentContainer().viewContext());
    bool changed = false;
    for (const QUuid& id : due) {
        // Earlier turns may have waited long enough for the library to go away or the playlist to
        // be deleted.
        if (!library)
            co_return;
        std::shared_ptr<Playlist> playlist = library_.playlistCatalog().fetchPlaylist(id);
        if (!playlist)
            continue;
        if (playlist->isOnlinePlaylist()) {
            QCoro::Task<RemotePlaylistRefreshOutcome> refreshing =
                refreshOnlinePlaylist(playlist, false, now, OnlinePlaylistLoader::kMaximumBytes,
                                      OnlinePlaylistLoader::kMaximumEntries);
            const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
            // Skipped and failed playlists do not count, so a pass that refreshed nothing makes no
            // list update.
            changed = changed || outcome.kind == RemotePlaylistRefreshOutcome::Kind::refreshed;
        } else if (const std::optional<QUrl> feed = podcasts_.podcastFeedURL(*playlist)) {
            QCoro::Task<RemotePlaylistRefreshOutcome> refreshing =
                podcasts_.refreshPodcastSubscription(playlist, *feed, false, now);
            const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
            changed = changed || outcome.kind == RemotePlaylistRefreshOutcome::Kind::refreshed;
        }
    }
    reloadsTracks_ = true;
    podcasts_.setReloadsTracksAfterSave(true);
    changedTracks_.unite(viewChanges.take());
    if (library && changed) {
        QCoro::Task<> update = library->trackList().updateTracks(std::exchange(changedTracks_, {}));
        co_await update;
    }
}

QCoro::Task<RemotePlaylistRefreshOutcome> RemotePlaylistRefresher::refreshPlaylist(QUuid playlistID, bool force) {
    std::shared_ptr<Playlist> playlist = library_.playlistCatalog().fetchPlaylist(playlistID);
    if (!playlist)
        co_return RemotePlaylistRefreshOutcome::failed();
    const QDateTime now = Clock::shared().now();
    // The online flag is tested before the feed, as in refreshDueRemotePlaylists, so both take the
    // same route for the same playlist.
    if (playlist->isOnlinePlaylist()) {
        QCoro::Task<RemotePlaylistRefreshOutcome> refreshing = refreshOnlinePlaylist(
            playlist, force, now, OnlinePlaylistLoader::kMaximumBytes, OnlinePlaylistLoader::kMaximumEntries);
        const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
        co_return outcome;
    }
    const std::optional<QUrl> feed = podcasts_.podcastFeedURL(*playlist);
    if (!feed)
        co_return RemotePlaylistRefreshOutcome::skipped();
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshing =
        podcasts_.refreshPodcastSubscription(playlist, *feed, force, now);
    const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
    co_return outcome;
}

QCoro::Task<std::optional<QUuid>> RemotePlaylistRefresher::createOnlinePlaylist(QUrl url, bool importsAll) {
    if (!isWebURL(url))
        co_return std::nullopt;
    // A path ending in top.40.m3u gives the name top.40, since only the last suffix goes. A path
    // ending in a slash gives no name, and the host stands in.
    QString name = QFileInfo(url.path()).completeBaseName();
    if (name.trimmed().isEmpty())
        name = url.host();
    ModelContext& view = library_.storeStack().persistentContainer().viewContext();
    std::shared_ptr<Playlist> playlist = library_.playlistCatalog().createPlaylist(name);
    if (!playlist || !playlist->managedObjectContext())
        co_return std::nullopt;
    // The source and the refreshable flag must be set before the first refresh, which fails
    // without the one and skips without the other.
    playlist->setIsOnlinePlaylist(true);
    playlist->setOnlinePlaylistSourceURLString(absoluteString(url));
    playlist->setOnlinePlaylistImportsAll(importsAll);
    playlist->setOnlinePlaylistIsRefreshable(true);
    if (!view.save().ok()) {
        // Drops the pending changes, so that a later save of the view context does not write this
        // playlist after all.
        view.rollback();
        co_return std::nullopt;
    }
    // Read before the wait, so that the playlist can be deleted by id if the first refresh stores
    // nothing.
    const QUuid id = playlist->id();
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshing = refreshOnlinePlaylist(
        playlist, true, Clock::shared().now(), OnlinePlaylistLoader::kMaximumBytes, OnlinePlaylistLoader::kMaximumEntries);
    const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
    if (outcome.kind != RemotePlaylistRefreshOutcome::Kind::refreshed) {
        // Nothing could be loaded: no empty playlist is left behind.
        library_.trackRemoval().deletePlaylist(id);
        co_return std::nullopt;
    }
    co_return id;
}

}  // namespace corvanel
