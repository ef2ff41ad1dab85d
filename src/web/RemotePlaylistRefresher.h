#pragma once

#include "podcasts/PodcastLibrary.h"
#include "podcasts/RemotePlaylistRefreshOutcome.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace corvanel {

class HttpSession;
class LibraryManager;
class Playlist;

// Keeps the playlists fed from the internet current: online M3U playlists
// and podcast subscriptions, each at most every 6 hours unless forced, one
// refresh of a playlist at a time (the library's refreshingRemotePlaylistIDs).
// Main thread.
class RemotePlaylistRefresher {
public:
    static constexpr double kRefreshIntervalSeconds = 21600;

    RemotePlaylistRefresher(LibraryManager& library, HttpSession& session);

    QCoro::Task<RemotePlaylistRefreshOutcome> refreshOnlinePlaylist(std::shared_ptr<Playlist> playlist, bool force,
                                                                    QDateTime now, qint64 maximumBytes,
                                                                    int maximumEntries);
    // Every online playlist and subscription that is due, one after another.
    QCoro::Task<> refreshDueRemotePlaylists(QDateTime now);
    // The playlist screen's refresh of one playlist: online playlists through
    // their loader, others through their feed; a playlist that cannot be
    // fetched is `failed`, one without feed `skipped`.
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshPlaylist(QUuid playlistID, bool force);
    // A new online playlist mirroring `url`, refreshed at once (forced). The
    // playlist is kept only when that first refresh stored something; absent
    // otherwise.
    QCoro::Task<std::optional<QUuid>> createOnlinePlaylist(QUrl url, bool importsAll);

    PodcastLibrary& podcasts() { return podcasts_; }

private:
    LibraryManager& library_;
    HttpSession& session_;
    PodcastLibrary podcasts_;
    bool reloadsTracks_ = true;
    QSet<QUuid> changedTracks_;  // saved, not yet in the library's list
};

}  // namespace corvanel
