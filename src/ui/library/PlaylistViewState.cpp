#include "ui/library/PlaylistViewState.h"

#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/RemoteSourceRefresher.h"

#include "library/LibraryManager.h"
#include "model/StoreStack.h"
#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "model/TrackSorting.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace corvanel {
namespace {

// The list's own order stands for the custom order; every other type sorts.
void sortListed(std::vector<std::shared_ptr<Track>>& tracks, SortType type, bool ascending) {
    if (type != SortType::customOrder)
        sortTracks(tracks, type, ascending);
}

QString diagnostic(const PlaylistIdentifier& id) {
    switch (id.kind()) {
        case PlaylistIdentifier::Kind::allTracks: return QStringLiteral("allTracks");
        case PlaylistIdentifier::Kind::custom:
            return QStringLiteral("custom(%1)").arg(id.uuid().toString(QUuid::WithoutBraces));
        case PlaylistIdentifier::Kind::musicLibraryAllSongs: return QStringLiteral("musicLibraryAllSongs");
        case PlaylistIdentifier::Kind::musicLibraryAlbum:
            return QStringLiteral("musicLibraryAlbum(%1)").arg(id.persistentID());
        case PlaylistIdentifier::Kind::musicLibraryArtist:
            return QStringLiteral("musicLibraryArtist(%1)").arg(id.persistentID());
        case PlaylistIdentifier::Kind::musicLibraryPlaylist:
            return QStringLiteral("musicLibraryPlaylist(%1)").arg(id.persistentID());
    }
    return QString();
}

QString nameOrUntitled(const Playlist& p) {
    return p.name().isEmpty() ? QStringLiteral("Untitled") : p.name();
}

}  // namespace

PlaylistViewState::PlaylistViewState(Services services, QObject* parent) : QObject(parent), services_(services) {
    if (!services_.defaults)
        services_.defaults = &UserDefaults::standard();
    if (!services_.localization)
        services_.localization = &LocalizationManager::shared();
    connect(services_.library, &LibraryManager::tracksChanged, this, &PlaylistViewState::libraryTracksChanged);
    search_ = new PlaylistSearchIndex(*services_.library, this);
}

PlaylistViewState::~PlaylistViewState() = default;

QString PlaylistViewState::text(const QString& key) const {
    return services_.localization->localizedString(key);
}

void PlaylistViewState::toast(int type, const QString& message) {
    services_.toasts->show(ToastType(type), message, 3.0);
}

void PlaylistViewState::rollback() {
    services_.library->storeStack().persistentContainer().viewContext().rollback();
}

// ---- lifecycle ----

void PlaylistViewState::loadPlaylistsAndRestoreSelection() {
    setPlaylists(services_.library->fetchPlaylists());
    syncPlaybackQueueWithSource();
    const QString stored = services_.defaults->stringValue(kSelectionKey, QStringLiteral("allTracks"));
    std::optional<PlaylistIdentifier> restored = PlaylistIdentifier::fromStorageString(stored);
    const bool customExists = restored && restored->kind() == PlaylistIdentifier::Kind::custom &&
                              playlistWithID(restored->uuid()) != nullptr;
    if (!customExists && !playlists_.empty() && !playlists_.front()->id().isNull())
        restored = PlaylistIdentifier::custom(playlists_.front()->id());
    selectPlaylist(restored);
}

void PlaylistViewState::handlePlaylistDidUpdate() {
    Console::print(QStringLiteral("[PlaylistView] 🔄 Received PlaylistDidUpdate notification"));
    setPlaylists(services_.library->fetchPlaylists());
    syncPlaybackQueueWithSource();
    const QString stored = services_.defaults->stringValue(kSelectionKey, QStringLiteral("allTracks"));
    if (const auto parsed = PlaylistIdentifier::fromStorageString(stored); parsed && parsed != selected_) {
        selectPlaylist(parsed);
        Console::print(QStringLiteral("[PlaylistView] 🔄 Switched to playlist from storage: ") + stored);
    }
    Q_EMIT sidebarRebuildRequested();
}

// ---- playlists and selection ----

void PlaylistViewState::setPlaylists(std::vector<std::shared_ptr<Playlist>> playlists) {
    playlists_ = std::move(playlists);
    invalidateShown();
    Q_EMIT playlistsChanged();
    Q_EMIT shownTracksChanged();
}

void PlaylistViewState::selectPlaylist(const std::optional<PlaylistIdentifier>& identifier) {
    if (identifier == selected_)
        return;
    selected_ = identifier;
    if (selected_)
        storeSelection(*selected_);
    invalidateShown();
    Q_EMIT selectionChanged();
    Q_EMIT shownTracksChanged();
    // The list is laid out first, then the playing row is pointed at.
    QTimer::singleShot(100, this, [this] { revealCurrentTrack(); });
    refreshRemoteSourceIfNeeded(false);
}

bool PlaylistViewState::selectedPlaylistIsRemote() const {
    const auto p = selectedCustomPlaylist();
    return p && (p->isOnlinePlaylist() || !p->podcastFeedURLString().isEmpty());
}

void PlaylistViewState::refreshRemoteSourceIfNeeded(bool force) {
    if (!selectedPlaylistIsRemote() || !services_.remote || refreshingRemote_)
        return;
    const auto p = selectedCustomPlaylist();
    const bool online = p->isOnlinePlaylist();
    refreshingRemote_ = true;
    Q_EMIT refreshingRemoteSourceChanged(true);
    QCoro::connect(services_.remote->refreshPlaylist(p->id(), force), this,
                   [this, force, online](const RemotePlaylistRefreshOutcome& outcome) {
                       refreshingRemote_ = false;
                       Q_EMIT refreshingRemoteSourceChanged(false);
                       using Kind = RemotePlaylistRefreshOutcome::Kind;
                       switch (outcome.kind) {
                       case Kind::refreshed:
                       case Kind::notModified:
                           reload(true);
                           break;
                       case Kind::skipped:
                           break;
                       case Kind::failed:
                           if (force)
                               toast(int(ToastType::error),
                                     text(online ? QStringLiteral("ios.onlinePlaylist.error.loadFailed")
                                                 : QStringLiteral("ios.podcast.fetchFailed")));
                           break;
                       }
                   });
}

void PlaylistViewState::storeSelection(const PlaylistIdentifier& identifier) {
    // UserDefaults writes the file on its own worker: no wait here.
    services_.defaults->setValue(kSelectionKey, identifier.storageString());
}

std::shared_ptr<Playlist> PlaylistViewState::playlistWithID(const QUuid& id) const {
    for (const auto& p : playlists_)
        if (p->id() == id)
            return p;
    return nullptr;
}

std::shared_ptr<Playlist> PlaylistViewState::selectedCustomPlaylist() const {
    if (!selected_ || selected_->kind() != PlaylistIdentifier::Kind::custom)
        return nullptr;
    return playlistWithID(selected_->uuid());
}

void PlaylistViewState::reload(bool rebuild) {
    setPlaylists(services_.library->fetchPlaylists());
    syncPlaybackQueueWithSource();
    if (rebuild)
        Q_EMIT sidebarRebuildRequested();
}

// ---- shown tracks ----

SortType PlaylistViewState::currentSortType() const {
    const auto p = selectedCustomPlaylist();
    if (!p)
        return SortType::customOrder;
    return fromRawValue<SortType>(p->sortType()).value_or(SortType::customOrder);
}

bool PlaylistViewState::currentSortAscending() const {
    const auto p = selectedCustomPlaylist();
    return p ? p->sortAscending() : true;
}

void PlaylistViewState::invalidateShown() {
    baseValid_ = false;
    invalidateOrder();
}

void PlaylistViewState::invalidateOrder() {
    sortedValid_ = false;
    filteredValid_ = false;
    search_->sortedTracksChanged();
}

void PlaylistViewState::libraryTracksChanged() {
    indexValid_ = false;
    search_->libraryTracksChanged();
    invalidateShown();
    Q_EMIT shownTracksChanged();
    syncPlaybackQueueWithSource();
}

const QHash<QUuid, std::shared_ptr<Track>>& PlaylistViewState::trackIndex() {
    if (!indexValid_) {
        index_.clear();
        const auto& all = services_.library->tracks();
        index_.reserve(qsizetype(all.size()));
        for (const auto& t : all)
            index_.insert(t->id(), t);
        indexValid_ = true;
    }
    return index_;
}

PlaylistViewState::Tracks PlaylistViewState::baseTracks(const PlaylistIdentifier& identifier) {
    Tracks list;
    if (identifier.kind() == PlaylistIdentifier::Kind::allTracks)
        return services_.library->tracks();
    if (identifier.kind() != PlaylistIdentifier::Kind::custom)
        return list;
    const auto p = playlistWithID(identifier.uuid());
    if (!p)
        return list;
    const auto& index = trackIndex();
    list.reserve(p->trackIDs().size());
    for (const QUuid& id : p->trackIDs())
        if (const auto it = index.constFind(id); it != index.constEnd())
            list.push_back(*it);
    return list;
}

const PlaylistViewState::Tracks& PlaylistViewState::sortedTracks() {
    if (!sortedValid_) {
        if (!baseValid_) {
            base_ = selected_ ? baseTracks(*selected_) : Tracks{};
            baseValid_ = true;
            sortKeys_.clear();
            sortedRows_.clear();
        }
        const SortType type = currentSortType();
        std::vector<int> order;
        if (type == SortType::customOrder) {
            order.resize(base_.size());
            std::iota(order.begin(), order.end(), 0);
        } else {
            auto keys = sortKeys_.find(type);
            if (keys == sortKeys_.end())
                keys = sortKeys_.emplace(type, TrackSortKeys(base_, type)).first;
            order = keys->second.order(base_, currentSortAscending());
        }
        if (sortedRows_.size() == base_.size() && sorted_.size() == base_.size()) {
            // A re-sort of the same list: the shown tracks are moved into the
            // new order, so no track's count is touched (50,000 of them
            // scattered in memory cost more than the sort).
            std::vector<int> rowOfBase(base_.size());
            for (std::size_t row = 0; row < sortedRows_.size(); ++row)
                rowOfBase[std::size_t(sortedRows_[row])] = int(row);
            Tracks next(base_.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                next[i] = std::move(sorted_[std::size_t(rowOfBase[std::size_t(order[i])])]);
            sorted_ = std::move(next);
        } else {
            sorted_.clear();
            sorted_.reserve(base_.size());
            for (const int i : order)
                sorted_.push_back(base_[std::size_t(i)]);
        }
        sortedRows_ = std::move(order);
        sortedValid_ = true;
    }
    return sorted_;
}

const PlaylistViewState::Tracks& PlaylistViewState::filteredTracks() {
    if (filteredValid_)
        return searchText_.isEmpty() ? sortedTracks() : filtered_;
    const Tracks& sorted = sortedTracks();
    if (searchText_.isEmpty()) {
        // Without a search the shown list is the sorted one: no copy.
        filtered_.clear();
        search_->searchCleared();
        filteredValid_ = true;
        return sorted;
    }
    const std::vector<int>& rows = search_->matchingRows(sorted, PlaylistSearchFold::folded(searchText_));
    filtered_.clear();
    filtered_.reserve(rows.size());
    for (const int row : rows)
        filtered_.push_back(sorted[std::size_t(row)]);
    filteredValid_ = true;
    return filtered_;
}

void PlaylistViewState::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    filteredValid_ = false;
    Q_EMIT shownTracksChanged();
}

// ---- playing ----

void PlaylistViewState::playTrack(int row) {
    PlayerManager* player = services_.player;
    const Tracks shown = filteredTracks();
    if (!player || row < 0 || row >= int(shown.size()))
        return;
    player->setQueue(shown, row, selected_, false, std::nullopt);
    player->play();
    recordCurrentPlaybackSource();
}

void PlaylistViewState::recordCurrentPlaybackSource() {
    if (!selected_)
        return;
    source_ = PlaybackSource{*selected_, currentSortType(), currentSortAscending()};
    // The player got the shown rows; the first sync hands it the whole list.
    sourceNeedsWholeList_ = !searchText_.isEmpty();
    lastSourceIDs_.clear();
    for (const auto& t : sortedTracks())
        lastSourceIDs_.insert(t->id());
}

PlaylistViewState::Tracks PlaylistViewState::tracksForPlaybackSource(const PlaybackSource& source) {
    Tracks list = baseTracks(source.playlist);
    sortListed(list, source.sortType, source.sortAscending);
    return list;
}

void PlaylistViewState::syncPlaybackQueueWithSource() {
    PlayerManager* player = services_.player;
    if (!source_ || !player || !player->currentTrack())
        return;
    const Tracks fresh = tracksForPlaybackSource(*source_);
    QHash<QUuid, std::shared_ptr<Track>> freshByID;
    for (const auto& t : fresh)
        freshByID.insert(t->id(), t);
    Tracks merged;
    if (sourceNeedsWholeList_) {
        merged = fresh;
        sourceNeedsWholeList_ = false;
    } else {
        // The player's order stays (shuffle, moves, play-next): tracks gone
        // from the list leave, new ones join at the end.
        QSet<QUuid> placed;
        for (const auto& q : player->state().queue()) {
            const QUuid id = q->id();
            if (placed.contains(id))
                continue;
            if (const auto it = freshByID.constFind(id); it != freshByID.constEnd()) {
                merged.push_back(*it);
                placed.insert(id);
            } else if (!lastSourceIDs_.contains(id)) {
                merged.push_back(q);  // added to the queue by hand
                placed.insert(id);
            }
        }
        for (const auto& t : fresh)
            if (!placed.contains(t->id()))
                merged.push_back(t);
    }
    lastSourceIDs_.clear();
    for (const auto& t : fresh)
        lastSourceIDs_.insert(t->id());
    player->queueEditor().updateQueue(merged);
    Console::print(QStringLiteral("🔄 Synced playback queue from source %1 (%2 tracks)")
                       .arg(diagnostic(source_->playlist))
                       .arg(fresh.size()));
}

void PlaylistViewState::revealCurrentTrack() {
    PlayerManager* player = services_.player;
    if (!player || !player->currentTrack())
        return;
    const QUuid id = player->currentTrack()->id();
    const Tracks& shown = filteredTracks();
    if (std::none_of(shown.begin(), shown.end(), [&](const auto& t) { return t->id() == id; }))
        return;
    highlighted_ = id;
    Q_EMIT highlightedTrackChanged(id);  // also for the same id: the list scrolls again
}

void PlaylistViewState::highlightTrack(const QUuid& id) {
    highlighted_ = id;
    const quint64 generation = ++highlightGeneration_;
    Q_EMIT highlightedTrackChanged(id);
    Clock::shared().schedule(3.0, this, [this, generation] {
        if (generation != highlightGeneration_ || !highlighted_)
            return;
        highlighted_.reset();
        Q_EMIT highlightedTrackChanged(QUuid());
    });
}

// ---- sort order and reordering ----

bool PlaylistViewState::selectSortType(SortType type) {
    const auto p = selectedCustomPlaylist();
    if (!p)
        return false;
    if (currentSortType() == type) {
        p->setSortAscending(!p->sortAscending());
    } else {
        p->setSortType(rawValue(type));
        p->setSortAscending(type != SortType::dateAdded);
    }
    bool ok = true;
    if (ModelContext* context = p->managedObjectContext()) {
        const SaveResult saved = context->save();
        if (!saved.ok()) {
            context->rollback();
            ok = false;
            Console::print(QStringLiteral("❌ Failed to save sort order: ") + saved.error->description());
            toast(int(ToastType::error), saved.error->description());
        }
    }
    if (!ok) {
        reload();
        return false;
    }
    // The stored playlist is the object in hand: no fetch of every playlist
    // (a 50,000-track list costs more to fetch than to sort).
    invalidateOrder();
    Q_EMIT playlistsChanged();
    Q_EMIT shownTracksChanged();
    syncPlaybackQueueWithSource();
    return true;
}

PlaylistViewState::ReorderResult PlaylistViewState::reorder(const QUuid& draggedTrackID,
                                                            const std::optional<QUuid>& targetTrackID) {
    const auto p = selectedCustomPlaylist();
    if (!p || draggedTrackID.isNull())
        return ReorderResult::refused;
    const Tracks& shown = sortedTracks();
    std::vector<QUuid> order;
    order.reserve(shown.size());
    for (const auto& t : shown)
        order.push_back(t->id());
    const auto from = std::find(order.begin(), order.end(), draggedTrackID);
    if (from == order.end())
        return ReorderResult::refused;
    if (targetTrackID && std::find(order.begin(), order.end(), *targetTrackID) == order.end())
        return ReorderResult::refused;
    if (targetTrackID == draggedTrackID)
        return ReorderResult::unchanged;
    std::vector<QUuid> moved = order;
    moved.erase(moved.begin() + (from - order.begin()));
    auto at = moved.begin();
    if (targetTrackID)
        at = std::find(moved.begin(), moved.end(), *targetTrackID) + 1;
    moved.insert(at, draggedTrackID);
    if (moved == order)
        return ReorderResult::unchanged;
    // Members the library does not list (archived) keep their place at the end.
    const QSet<QUuid> listed(moved.begin(), moved.end());
    for (const QUuid& id : p->trackIDs())
        if (!listed.contains(id))
            moved.push_back(id);
    p->setTrackIDs(moved);
    p->setSortType(rawValue(SortType::customOrder));
    p->setSortAscending(true);
    if (ModelContext* context = p->managedObjectContext()) {
        const SaveResult saved = context->save();
        if (!saved.ok()) {
            context->rollback();
            Console::print(QStringLiteral("❌ Failed to save: ") + saved.error->description());
            toast(int(ToastType::error), saved.error->description());
            reload();
            return ReorderResult::failed;
        }
    }
    Console::print(QStringLiteral("✅ Reordered custom playlist tracks"));
    reload();
    return ReorderResult::moved;
}

// ---- list operations ----

void PlaylistViewState::playNext(const std::shared_ptr<Track>& track) {
    if (!track || !services_.player)
        return;
    services_.player->queueEditor().playNextInQueue(track);
    toast(int(ToastType::success), text(QStringLiteral("toast.playNext.success")));
}

void PlaylistViewState::removeTrackFromPlaylist(const QUuid& playlistID, const std::shared_ptr<Track>& track) {
    const auto playlist = playlistWithID(playlistID);
    if (!playlist || !track)
        return;
    services_.library->removeTrack(track, playlist);
    reload();
}

void PlaylistViewState::addTrackToPlaylist(const std::shared_ptr<Track>& track,
                                           const std::shared_ptr<Playlist>& playlist) {
    if (!track || !playlist)
        return;
    const QString name = nameOrUntitled(*playlist);
    if (playlist->containsTrack(track->id())) {
        Console::print(QStringLiteral("⚠️ Track '%1' is already in playlist '%2'")
                           .arg(LibraryManager::titleOrUnknown(*track), name));
        toast(int(ToastType::warning),
              LocalizationManager::fillPlaceholders(text(QStringLiteral("toast.addToPlaylist.duplicate")), {name}));
        if (selected_ && selected_->kind() == PlaylistIdentifier::Kind::custom && selected_->uuid() == playlist->id()) {
            highlighted_ = track->id();
            Q_EMIT highlightedTrackChanged(track->id());
        }
        return;
    }
    if (!services_.library->addTrack(track, playlist)) {
        rollback();
        toast(int(ToastType::error), text(QStringLiteral("common.error")));
        reload();
        return;
    }
    Console::print(QStringLiteral("✅ Added '%1' to playlist '%2'").arg(LibraryManager::titleOrUnknown(*track), name));
    toast(int(ToastType::success),
          LocalizationManager::fillPlaceholders(text(QStringLiteral("toast.addToPlaylist.success")), {name}));
    reload();
}

bool PlaylistViewState::renamePlaylist(const std::shared_ptr<Playlist>& playlist, const QString& name) {
    if (!playlist)
        return false;
    const bool ok = services_.library->renamePlaylist(playlist->id(), name);
    if (!ok) {
        rollback();
        toast(int(ToastType::error), text(QStringLiteral("common.error")));
    }
    reload(true);
    return ok;
}

bool PlaylistViewState::clearPlaylist(const std::shared_ptr<Playlist>& playlist) {
    if (!playlist)
        return false;
    const bool ok = services_.library->clearPlaylist(playlist->id());
    if (!ok) {
        rollback();
        toast(int(ToastType::error), text(QStringLiteral("common.error")));
    }
    reload(true);
    return ok;
}

void PlaylistViewState::moveTrackToTrash(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    if (const std::optional<QString> message = services_.library->moveTrackToTrash(track)) {
        Console::print(QStringLiteral("❌ Failed to move track to trash: ") + *message);
        // The library's own words: a fixed "Permission denied" misleads.
        toast(int(ToastType::error), *message);
    }
    reload();
}

std::shared_ptr<Playlist> PlaylistViewState::createPlaylist(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    auto created = services_.library->createPlaylist(trimmed);
    if (!created || !created->managedObjectContext()) {
        toast(int(ToastType::error), text(QStringLiteral("common.error")));
        reload(true);
        return nullptr;
    }
    reload(true);
    selectPlaylist(PlaylistIdentifier::custom(created->id()));
    return created;
}

bool PlaylistViewState::deletePlaylist(const QUuid& id) {
    const auto result = services_.library->deletePlaylist(id);
    if (!result.deletedPlaylist)
        toast(int(ToastType::error), result.errors.isEmpty() ? text(QStringLiteral("common.error")) : result.errors.front());
    reload(true);
    if (selected_ && selected_->kind() == PlaylistIdentifier::Kind::custom && selected_->uuid() == id) {
        if (!playlists_.empty())
            selectPlaylist(PlaylistIdentifier::custom(playlists_.front()->id()));
        else
            selectPlaylist(PlaylistIdentifier::allTracks());
    }
    return result.deletedPlaylist;
}

std::optional<QUrl> PlaylistViewState::shareableFileURL(const Track& track) {
    const std::optional<QUrl> url = track.fileURL();
    if (!url || !url->isLocalFile() || track.isLiveStream())
        return std::nullopt;
    const QString path = url->toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!MediaFormats::supportedAudioExtensions().contains(extension))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return url;
}

}  // namespace corvanel
