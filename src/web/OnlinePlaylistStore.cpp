/*
 * Brings a stored online playlist and its tracks in line with a freshly parsed list of entries.
 * refresh puts the work on one serial queue with a background context of its own, where apply
 * matches entries to tracks by stream identifier, stages deletions, updates or adds tracks and
 * saves. Only after a successful save are the deletions finished, and the callbacks run later,
 * back in the awaiting coroutine. Depending on a flag of the playlist, a refresh either mirrors
 * the whole list or just updates the tracks already there.
 */
#include "web/OnlinePlaylistStore.h"

#include "library/LibraryManager.h"
#include "library/LibraryTrackRemoval.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "podcasts/PodcastFeedURL.h"
#include "podcasts/TrackChangeRecorder.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace corvanel {
namespace {

// One queue serves every store in the process, so refreshes do not overlap. It is created on first
// use and never deleted, which keeps it usable during static destruction.
SerialQueue& storeQueue() {
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.corvanel.online-playlist-store"));
    return *queue;
}

QString orNull(const std::optional<QString>& text) { return text ? *text : QString(); }

// Writes each field that comes from the entry, absent ones as a null string, so a value that has
// left the list does not linger on a kept track. Duration, added date and play count are left
// alone and survive a refresh.
void applyEntry(Track& track, const M3UPlaylistEntry& entry, int order) {
    track.setTitle(entry.name);
    track.setArtist(orNull(entry.groupTitle));
    track.setGenre(orNull(entry.groupTitle));
    track.setFileURLString(absoluteString(entry.mediaURL));
    track.setDisplayOrder(qint32(order));
    track.setIsLiveStream(true);
    track.setStreamIdentifier(entry.identifier);
    // The logo text is read as an address only here; one that does not parse clears the artwork
    // like a missing one.
    const std::optional<QUrl> logo = entry.logoURL();
    track.setRemoteArtworkURLString(logo ? absoluteString(*logo) : QString());
    track.setRemoteStreamUserAgent(orNull(entry.userAgent));
    track.setRemoteStreamReferrer(orNull(entry.referrer));
}

std::shared_ptr<Track> makeStreamTrack(ModelContext& context, const M3UPlaylistEntry& entry, int order,
                                       const QDateTime& addedDate) {
    auto track = context.insertNew<Track>();
    track->setDuration(0);
    track->setAddedDate(addedDate);
    track->setPlayCount(0);
    applyEntry(*track, entry, order);
    return track;
}

// The tracks of `playlist` leaving it (not in `staying`) that another
// playlist also holds. With nothing pending in the unit of work the stored
// lists are the lists: one query finds the other holders; else each track
// is asked on its own.
QSet<QUuid> heldElsewhere(ModelContext& context, const Playlist& playlist,
                          const std::vector<std::shared_ptr<Track>>& current, const QSet<QUuid>& staying) {
    // May also hold tracks that are not leaving, since the query path adds the full track list of
    // each holder. Callers should test only leaving tracks against it.
    QSet<QUuid> held;
    QJsonArray leaving;
    for (const auto& track : current) {
        if (!staying.contains(track->id()))
            leaving.append(uuidText(track->id()));
    }
    if (leaving.isEmpty())
        return held;
    if (!context.hasChanges()) {
        QString error;
        const QString list = QString::fromUtf8(QJsonDocument(leaving).toJson(QJsonDocument::Compact));
        const auto holders = context.fetch<Playlist>(
            FetchRequest{QStringLiteral("\"id\" <> ?1 AND \"id\" IN (SELECT \"playlistID\" FROM \"PlaylistTrack\" "
                                        "WHERE \"trackID\" IN (SELECT value FROM json_each(?2)))"),
                         {uuidText(playlist.id()), list}, {}, -1},
            &error);
        // A failed query is not fatal: control falls through to the loop below, which asks track
        // by track.
        if (error.isEmpty()) {
            for (const auto& holder : holders) {
                for (const QUuid& id : holder->trackIDs())
                    held.insert(id);
            }
            return held;
        }
    }
    for (const auto& track : current) {
        if (staying.contains(track->id()))
            continue;
        for (const QUuid& holder : context.playlistIDsContaining(track->id())) {
            if (holder != playlist.id())
                held.insert(track->id());
        }
    }
    return held;
}

}  // namespace

// The first entry with an identifier wins and the order is kept: a, b, a gives a, b. Without this,
// one track could land twice in the playlist's order.
std::vector<M3UPlaylistEntry> OnlinePlaylistStore::uniqueEntries(const std::vector<M3UPlaylistEntry>& entries) {
    std::vector<M3UPlaylistEntry> unique;
    QSet<QString> seen;
    for (const M3UPlaylistEntry& entry : entries) {
        if (seen.contains(entry.identifier))
            continue;
        seen.insert(entry.identifier);
        unique.push_back(entry);
    }
    return unique;
}

OnlinePlaylistRefreshResult OnlinePlaylistStore::apply(ModelContext& context, const QUuid& playlistID,
                                                       const std::vector<M3UPlaylistEntry>& entries,
                                                       std::vector<std::shared_ptr<Track>>* deleted) {
    const std::vector<M3UPlaylistEntry> unique = uniqueEntries(entries);
    QString error;
    auto found = context.fetch<Playlist>(FetchRequest{QStringLiteral("\"id\" = ?1"), {uuidText(playlistID)}, {}, 1},
                                         &error);
    if (!error.isEmpty())
        throw OnlinePlaylistStoreError(OnlinePlaylistStoreError::Code::saveFailed);
    if (found.empty())
        throw OnlinePlaylistStoreError(OnlinePlaylistStoreError::Code::playlistNotFound);
    const std::shared_ptr<Playlist> playlist = found.front();
    if (!playlist->isOnlinePlaylist())
        throw OnlinePlaylistStoreError(OnlinePlaylistStoreError::Code::notOnlinePlaylist);
    const std::vector<std::shared_ptr<Track>> current = context.tracks(*playlist);
    // An empty list does not wipe a playlist that has tracks. When both are empty the refresh goes
    // on and just records the time.
    if (unique.empty() && !current.empty())
        throw OnlinePlaylistStoreError(OnlinePlaylistStoreError::Code::noEntries);

    // Tracks without an identifier are left out, and of several sharing one the first is taken.
    // When the whole list is imported, the ones left out match no entry and so leave the playlist.
    QHash<QString, std::shared_ptr<Track>> byIdentifier;
    for (const auto& track : current) {
        if (!track->streamIdentifier().isEmpty() && !byIdentifier.contains(track->streamIdentifier()))
            byIdentifier.insert(track->streamIdentifier(), track);
    }
    // Which tracks go, and whether another playlist holds them, is asked
    // before anything changes: a query over pending changes costs as much as
    // the changes.
    std::vector<std::shared_ptr<Track>> toDelete;
    // Only a playlist that mirrors its list deletes tracks; for the other kind toDelete stays
    // empty.
    if (playlist->onlinePlaylistImportsAll()) {
        QSet<QUuid> staying;
        // Matches the same way as the update loop further down, so a track staged for deletion is
        // never one that loop updates.
        for (const M3UPlaylistEntry& entry : unique) {
            if (const auto it = byIdentifier.constFind(entry.identifier); it != byIdentifier.constEnd())
                staying.insert((*it)->id());
        }
        const QSet<QUuid> elsewhere = heldElsewhere(context, *playlist, current, staying);
        for (const auto& track : current) {
            if (!staying.contains(track->id()) && !elsewhere.contains(track->id()))
                toDelete.push_back(track);
        }
    }
    // Staged before the kept tracks change: each deletion would otherwise
    // walk every pending change.
    if (!toDelete.empty())
        LibraryTrackRemoval::stageTrackDeletion(context, toDelete);
    const QDateTime now = Clock::shared().now();
    OnlinePlaylistRefreshResult result;
    std::vector<QUuid> newOrder;
    std::vector<std::shared_ptr<Track>> dropped;
    // With tracks a, b and entries b, c: b is updated at position 0, c is added at position 1 and
    // a is dropped, so each of the three counts is 1.
    if (playlist->onlinePlaylistImportsAll()) {
        QSet<QUuid> kept;
        int i = 0;
        for (const M3UPlaylistEntry& entry : unique) {
            if (const auto it = byIdentifier.constFind(entry.identifier); it != byIdentifier.constEnd()) {
                applyEntry(**it, entry, i);
                newOrder.push_back((*it)->id());
                kept.insert((*it)->id());
                ++result.updatedCount;
            } else {
                auto track = makeStreamTrack(context, entry, i, now);
                newOrder.push_back(track->id());
                kept.insert(track->id());
                ++result.addedCount;
            }
            ++i;
        }
        // Dropped tracks include those another playlist holds. They count as removed and leave
        // this playlist's order, but are not deleted, so removedCount can exceed the number of
        // deletions.
        for (const auto& track : current) {
            if (!kept.contains(track->id()))
                dropped.push_back(track);
        }
        result.removedCount = int(dropped.size());
    } else {
        // The pointers refer into unique, which must not change while this table is in use.
        QHash<QString, const M3UPlaylistEntry*> entryByIdentifier;
        for (const M3UPlaylistEntry& entry : unique)
            entryByIdentifier.insert(entry.identifier, &entry);
        int i = 0;
        // The current tracks keep their order and none is added or removed; entries without a
        // track are ignored. Tracks sharing an identifier are all updated from the same entry.
        for (const auto& track : current) {
            const auto it = track->streamIdentifier().isEmpty() ? entryByIdentifier.constEnd()
                                                                 : entryByIdentifier.constFind(track->streamIdentifier());
            if (it != entryByIdentifier.constEnd()) {
                applyEntry(*track, **it, i);
                ++result.updatedCount;
            } else {
                // No entry matches, so the track keeps its old data and only its position is
                // rewritten.
                track->setDisplayOrder(qint32(i));
            }
            newOrder.push_back(track->id());
            ++i;
        }
    }
    playlist->setTrackIDs(newOrder);
    playlist->setOnlinePlaylistUpdatedAt(now);

    const SaveResult saved = context.save();
    if (!saved.ok()) {
        Console::print(QStringLiteral("❌ Failed to save online playlist: ") + saved.error->description());
        throw OnlinePlaylistStoreError(OnlinePlaylistStoreError::Code::saveFailed);
    }
    // Filled only once the save has succeeded, so the caller never finishes a deletion that was
    // not stored.
    if (deleted)
        *deleted = std::move(toDelete);
    return result;
}

QCoro::Task<OnlinePlaylistRefreshResult> OnlinePlaylistStore::refresh(
    QUuid playlistID, std::vector<M3UPlaylistEntry> entries, std::function<void(const QList<QUuid>&)> onDeleted,
    std::function<void(const QSet<QUuid>&)> onTracksChanged) {
    struct Outcome {
        OnlinePlaylistRefreshResult result;
        std::optional<OnlinePlaylistStoreError::Code> error;
        QList<QUuid> deleted;
        QSet<QUuid> changed;
    };
    // The container and the remover are taken out here so that the queued work does not use this
    // store. The container is held by plain pointer and must outlive that work.
    PersistentContainer* container = &storeStack_.persistentContainer();
    const std::function<void(const QUuid&)> coverageRemover = coverageRemover_;
    QFuture<Outcome> work = runOnQueue<Outcome>(storeQueue(), [container, playlistID, entries = std::move(entries),
                                                               coverageRemover] {
        Outcome outcome;
        std::vector<std::shared_ptr<Track>> deleted;
        try {
            // The context and the recorder end with this block, while the shared pointers in
            // deleted keep the tracks for the steps after it.
            const std::unique_ptr<ModelContext> context = container->newBackgroundContext();
            TrackChangeRecorder changes(*context);
            outcome.result = apply(*context, playlistID, entries, &deleted);
            outcome.changed = changes.take();
        } catch (const OnlinePlaylistStoreError& error) {
            outcome.error = error.code();
            return outcome;
        }
        // Still on the store queue, after the save; a failed apply has already returned above.
        LibraryTrackRemoval::finishTrackDeletion(deleted, false, coverageRemover);
        for (const auto& track : deleted)
            outcome.deleted << track->id();
        return outcome;
    });
    Outcome outcome = co_await work;
    // The view context has taken in the save once the main loop turned.
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    if (outcome.error)
        throw OnlinePlaylistStoreError(*outcome.error);
    // Deletions are reported before changes, and neither callback is called with an empty set.
    if (onDeleted && !outcome.deleted.isEmpty())
        onDeleted(outcome.deleted);
    if (onTracksChanged && !outcome.changed.isEmpty())
        onTracksChanged(outcome.changed);
    co_return outcome.result;
}

}  // namespace corvanel
