#pragma once

#include "podcasts/RemotePlaylistRefreshOutcome.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

namespace corvanel {

class LibraryManager;

// Refreshes a podcast playlist from its feed or an online playlist from its
// address for the playlist view. Tests script it. Main thread.
class RemoteSourceRefresher {
public:
    virtual ~RemoteSourceRefresher() = default;
    // `force` ignores the six-hour interval.
    virtual QCoro::Task<RemotePlaylistRefreshOutcome> refreshPlaylist(QUuid playlistID, bool force) = 0;

    // The process-lived refresher over the library's own (network through
    // the shared session), made for `library` on first use.
    static RemoteSourceRefresher& standard(LibraryManager& library);
};

}  // namespace corvanel
