/*
 * Runs a refresh of the selected remote playlist and turns its outcome into a reload, a toast or
 * nothing. The request starts a coroutine and returns; the result arrives later in a callback on
 * this object. The refreshing flag spans that time, turns further requests away, and is announced
 * by signal at both ends.
 */
#include "ui/library/PlaylistRemoteRefresh.h"

#include "ui/library/PlaylistViewState.h"
#include "ui/library/RemoteSourceRefresher.h"

#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "web/PodcastSubscriptionModel.h"

namespace corvanel {

PlaylistRemoteRefresh::PlaylistRemoteRefresh(PlaylistViewState& state, RemoteSourceRefresher* refresher)
    : state_(state), refresher_(refresher) {}

bool PlaylistRemoteRefresh::selectedPlaylistIsRemote() const {
    const auto p = state_.selectedCustomPlaylist();
    // Either mark is enough: the online flag or a non-empty feed address. No selected custom
    // playlist counts as not remote.
    return p && (p->isOnlinePlaylist() || !p->podcastFeedURLString().isEmpty());
}

void PlaylistRemoteRefresh::refreshRemoteSourceIfNeeded(bool force) {
    if (!selectedPlaylistIsRemote() || !refresher_ || refreshing_)
        return;
    const auto p = state_.selectedCustomPlaylist();
    // Read now because the selection may change before the answer comes; the failure text must fit
    // the playlist that was asked for.
    const bool online = p->isOnlinePlaylist();
    // Set before the coroutine starts, since it may run some way, or even finish, before the call
    // returns.
    refreshing_ = true;
    Q_EMIT refreshingRemoteSourceChanged(true);
    QCoro::connect(refresher_->refreshPlaylist(p->id(), force), this,
                   [this, force, online](const RemotePlaylistRefreshOutcome& outcome) {
                       // Cleared before the signal and the reload, so code that reacts to either
                       // can start a new refresh.
                       refreshing_ = false;
                       Q_EMIT refreshingRemoteSourceChanged(false);
                       using Kind = RemotePlaylistRefreshOutcome::Kind;
                       switch (outcome.kind) {
                           case Kind::refreshed:
                               state_.reload(true);
                               // Like a failure, told when the refresh was asked for.
                               if (const auto cut = PodcastSubscriptionModel::feedCutMessage(outcome.cutAfterEpisodes);
                                   cut && force)
                                   state_.toast(int(ToastType::warning), *cut);
                               break;
                           case Kind::notModified:
                               state_.reload(true);
                               break;
                           // A skipped refresh brought nothing new, so there is neither a reload
                           // nor a toast.
                           case Kind::skipped:
                               break;
                           case Kind::failed:
                               // An unforced refresh fails silently, as nobody asked for it; the
                               // list keeps what it had.
                               if (force)
                                   state_.toast(
                                       int(ToastType::error),
                                       state_.text(online ? QStringLiteral("ios.onlinePlaylist.error.loadFailed")
                                                          : QStringLiteral("ios.podcast.refreshFailed")));
                               break;
                       }
                   });
}

}  // namespace corvanel
