#pragma once

#include <QObject>

namespace corvanel {

class PlaylistViewState;
class RemoteSourceRefresher;

// Fetches the selected podcast or online playlist again, one refresh at a
// time. Main thread only.
class PlaylistRemoteRefresh : public QObject {
    Q_OBJECT
public:
    // A null refresher: remote lists are never refreshed.
    PlaylistRemoteRefresh(PlaylistViewState& state, RemoteSourceRefresher* refresher);

    void setRemoteRefresher(RemoteSourceRefresher* refresher) { refresher_ = refresher; }
    // The selected list is a podcast or online playlist.
    bool selectedPlaylistIsRemote() const;
    // Refreshes the selected remote list (a request while one runs is
    // dropped). A forced failure says so.
    void refreshRemoteSourceIfNeeded(bool force);
    bool isRefreshingRemoteSource() const { return refreshing_; }

Q_SIGNALS:
    void refreshingRemoteSourceChanged(bool refreshing);

private:
    PlaylistViewState& state_;
    RemoteSourceRefresher* refresher_;
    bool refreshing_ = false;
};

}  // namespace corvanel
