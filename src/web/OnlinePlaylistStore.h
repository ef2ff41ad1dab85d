#pragma once

#include "podcasts/RemotePlaylistRefreshOutcome.h"
#include "web/M3UPlaylistParser.h"

#include <QSet>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <vector>

namespace corvanel {

class StoreStack;
class ModelContext;
class Track;

class OnlinePlaylistStoreError : public std::exception {
public:
    // `noEntries`: an answer without a single entry for a playlist that has
    // tracks (an HLS variant list, an error page): refused, so a bad answer
    // never empties the playlist and deletes its tracks with their plays.
    enum class Code { noSelectedEntries, playlistNotFound, notOnlinePlaylist, noEntries, saveFailed };
    explicit OnlinePlaylistStoreError(Code code) : code_(code) {}
    Code code() const { return code_; }
    const char* what() const noexcept override { return "OnlinePlaylistStore.StoreError"; }

private:
    Code code_;
};

// Mirrors loaded entries into an online playlist's live-stream tracks. Each
// refresh is one unit of work on a background context of its own, on a
// worker thread: everything is saved, or nothing. Tracks dropped from an
// import-all playlist that no other playlist holds go through the library's
// deletion routine, and "TrackWasDeleted" is posted for each. Main thread.
class OnlinePlaylistStore {
public:
    // `coverageRemover` drops a deleted track's transcription coverage.
    explicit OnlinePlaylistStore(StoreStack& storeStack, std::function<void(const QUuid&)> coverageRemover = {})
        : storeStack_(storeStack), coverageRemover_(std::move(coverageRemover)) {}

    // Throws OnlinePlaylistStoreError. `onDeleted` runs on the main thread
    // with the ids of deleted tracks after the save, then `onTracksChanged`
    // with every track the save inserted, changed or deleted.
    QCoro::Task<OnlinePlaylistRefreshResult> refresh(QUuid playlistID, std::vector<M3UPlaylistEntry> entries,
                                                     std::function<void(const QList<QUuid>&)> onDeleted = {},
                                                     std::function<void(const QSet<QUuid>&)> onTracksChanged = {});

    // The work itself, in `context` (any thread); exposed for tests.
    static OnlinePlaylistRefreshResult apply(ModelContext& context, const QUuid& playlistID,
                                             const std::vector<M3UPlaylistEntry>& entries,
                                             std::vector<std::shared_ptr<Track>>* deleted);
    static std::vector<M3UPlaylistEntry> uniqueEntries(const std::vector<M3UPlaylistEntry>& entries);

private:
    StoreStack& storeStack_;
    std::function<void(const QUuid&)> coverageRemover_;
};

}  // namespace corvanel
