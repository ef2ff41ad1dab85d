/*
 * Provides the refresher the playlist view uses outside tests, by passing each request on to a
 * RemotePlaylistRefresher bound to one library. A single instance is shared until another library
 * is asked for.
 */
#include "ui/library/RemoteSourceRefresher.h"

#include "library/LibraryManager.h"
#include "platform/net/HttpSession.h"
#include "web/RemotePlaylistRefresher.h"

#include <QPointer>
#include <memory>

namespace corvanel {
namespace {

class LibraryRemoteSourceRefresher final : public RemoteSourceRefresher {
public:
    explicit LibraryRemoteSourceRefresher(LibraryManager& library)
        : library_(&library), refresher_(library, HttpSession::shared()) {}
    QCoro::Task<RemotePlaylistRefreshOutcome> refreshPlaylist(QUuid playlistID, bool force) override {
        // Instances outlive their library, and the guarded pointer then reads null: the refresh
        // ends as failed without touching it.
        if (!library_)
            co_return RemotePlaylistRefreshOutcome::failed();
        QCoro::Task<RemotePlaylistRefreshOutcome> refreshing = refresher_.refreshPlaylist(playlistID, force);
        const RemotePlaylistRefreshOutcome outcome = co_await refreshing;
        co_return outcome;
    }
    bool serves(const LibraryManager& library) const { return library_ == &library; }

private:
    QPointer<LibraryManager> library_;
    RemotePlaylistRefresher refresher_;
};

}  // namespace

RemoteSourceRefresher& RemoteSourceRefresher::standard(LibraryManager& library) {
    // Refreshes under way keep the old one: it is never destroyed.
    static LibraryRemoteSourceRefresher* instance = nullptr;
    // Asking for library A twice gives the same object; asking for B next makes a new one, which
    // replaces A's for later calls.
    if (!instance || !instance->serves(library))
        instance = new LibraryRemoteSourceRefresher(library);
    return *instance;
}

}  // namespace corvanel
