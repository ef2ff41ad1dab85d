/*
 * Keeps the fetched playlists and the selected one, and turns library signals into cache resets,
 * signals of its own and queue syncs. Each handler follows one order: the new state is stored, the
 * listing's cached rows are dropped where they are out of date, and then the signals go out,
 * because a slot may read the rows at once. The stored selection key carries the choice from one
 * run to the next and into the update notification. A snapshot of what the sidebar shows is
 * compared with each library change to leave out those it would not show.
 */
#include "ui/library/PlaylistViewState.h"
#include "library/PlaylistCatalog.h"

#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"

#include <QTimer>

namespace corvanel {
namespace {

// Runs while services_ is initialised, before the parts that are built from it, so text() and the
// selection storage can use these two pointers unchecked. The library has no fallback here and is
// dereferenced straight away by the constructor.
PlaylistViewState::Services withDefaults(PlaylistViewState::Services services) {
    if (!services.defaults)
        services.defaults = &UserDefaults::standard();
    if (!services.localization)
        services.localization = &LocalizationManager::shared();
    return services;
}

}  // namespace

PlaylistViewState::PlaylistViewState(Services services, QObject* parent)
    : QObject(parent),
      services_(withDefaults(services)),
      listing_(*services_.library, *this),
      orderEditor_(*this),
      queueSync_(services_.player, *this),
      rowHighlight_(services_.player, listing_),
      remoteRefresh_(*this, services_.remote),
      operations_(*services_.library, services_.player, *this) {
    // Connected in the constructor's body, when every part exists, so no handler can reach a part
    // that is not yet built.
    connect(services_.library, &LibraryManager::tracksChanged, this, &PlaylistViewState::libraryTracksChanged);
    connect(&orderEditor_, &PlaylistOrderEditor::sortChanged, this, &PlaylistViewState::sortChanged);
    connect(services_.library, &LibraryManager::playlistsChanged, this, &PlaylistViewState::libraryPlaylistsChanged);
    connect(services_.library, &LibraryManager::playlistTracksChanged, this,
            &PlaylistViewState::libraryPlaylistTracksChanged);
}

PlaylistViewState::~PlaylistViewState() = default;

QString PlaylistViewState::text(const QString& key) const {
    return services_.localization->localizedString(key);
}

// `type` must be the number of a ToastType value: the cast accepts any int.
void PlaylistViewState::toast(int type, const QString& message) {
    services_.toasts->show(ToastType(type), message, 3.0);
}

// ---- lifecycle ----

void PlaylistViewState::loadPlaylistsAndRestoreSelection() {
    setPlaylists(services_.library->playlistCatalog().fetchPlaylists());
    queueSync_.syncPlaybackQueueWithSource();
    const QString stored = services_.defaults->stringValue(kSelectionKey, QStringLiteral("allTracks"));
    std::optional<PlaylistIdentifier> restored = PlaylistIdentifier::fromStorageString(stored);
    // A stored custom playlist counts if it is still among those just fetched, which is why the
    // playlists are set first. Any other stored choice gives way to the first playlist. With
    // "allTracks" stored and two playlists, the first is selected; with no playlists, the parsed
    // value stands.
    const bool customExists = restored && restored->kind() == PlaylistIdentifier::Kind::custom &&
                              playlistWithID(restored->uuid()) != nullptr;
    if (!customExists && !playlists_.empty() && !playlists_.front()->id().isNull())
        restored = PlaylistIdentifier::custom(playlists_.front()->id());
    selectPlaylist(restored);
}

void PlaylistViewState::handlePlaylistDidUpdate() {
    Console::print(QStringLiteral("[PlaylistView] 🔄 Received PlaylistDidUpdate notification"));
    setPlaylists(services_.library->playlistCatalog().fetchPlaylists());
    queueSync_.syncPlaybackQueueWithSource();
    const QString stored = services_.defaults->stringValue(kSelectionKey, QStringLiteral("allTracks"));
    // Text that does not parse leaves the selection as it is, and so does a stored choice that is
    // already selected.
    if (const auto parsed = PlaylistIdentifier::fromStorageString(stored); parsed && parsed != selected_) {
        selectPlaylist(parsed);
        Console::print(QStringLiteral("[PlaylistView] 🔄 Switched to playlist from storage: ") + stored);
    }
    Q_EMIT sidebarRebuildRequested();
}

// ---- playlists and selection ----

void PlaylistViewState::setPlaylists(std::vector<std::shared_ptr<Playlist>> playlists) {
    // The snapshot is renewed together with the playlists, so the next library change is compared
    // with what was last announced. Signals are sent here even when nothing differs, unlike in
    // libraryPlaylistsChanged().
    playlists_ = std::move(playlists);
    listed_ = listedOf(playlists_);
    listing_.invalidateShown();
    Q_EMIT playlistsChanged();
    Q_EMIT shownTracksChanged();
}

void PlaylistViewState::selectPlaylist(const std::optional<PlaylistIdentifier>& identifier) {
    // Selecting the same list again does nothing: no signals, no second reveal of the playing row
    // and no remote refresh.
    if (identifier == selected_)
        return;
    selected_ = identifier;
    // Clearing the selection leaves the last stored choice in place, so a later start can still
    // restore it.
    if (selected_)
        storeSelection(*selected_);
    listing_.invalidateShown();
    Q_EMIT selectionChanged();
    Q_EMIT shownTracksChanged();
    // The list is laid out first, then the playing row is pointed at.
    QTimer::singleShot(100, this, [this] { rowHighlight_.revealCurrentTrack(); });
    remoteRefresh_.refreshRemoteSourceIfNeeded(false);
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

// Null in three cases: nothing is selected, the selection is not a custom playlist, or its
// playlist is no longer among those held here.
std::shared_ptr<Playlist> PlaylistViewState::selectedCustomPlaylist() const {
    if (!selected_ || selected_->kind() != PlaylistIdentifier::Kind::custom)
        return nullptr;
    return playlistWithID(selected_->uuid());
}

void PlaylistViewState::reload(bool rebuild) {
    setPlaylists(services_.library->playlistCatalog().fetchPlaylists());
    queueSync_.syncPlaybackQueueWithSource();
    if (rebuild)
        Q_EMIT sidebarRebuildRequested();
}

// ---- shown tracks ----

void PlaylistViewState::setSearchText(const QString& text) {
    if (listing_.setSearchText(text))
        Q_EMIT shownTracksChanged();
}

void PlaylistViewState::libraryTracksChanged() {
    listing_.libraryTracksChanged();
    Q_EMIT shownTracksChanged();
    queueSync_.syncPlaybackQueueWithSource();
}

// Copies the values out instead of keeping pointers. If a playlist is renamed from "A" to "B", the
// old and new vectors may hold the same object and both read "B", while the snapshot still says
// "A" and shows the change. Order counts as well, since whole vectors are compared.
std::vector<PlaylistViewState::Listed> PlaylistViewState::listedOf(
    const std::vector<std::shared_ptr<Playlist>>& playlists) {
    std::vector<Listed> out;
    out.reserve(playlists.size());
    for (const auto& p : playlists)
        out.push_back({p->id(), p->name(), p->isFavoritesPlaylist()});
    return out;
}

void PlaylistViewState::libraryPlaylistsChanged() {
    auto fetched = services_.library->playlistCatalog().fetchPlaylists();
    std::vector<Listed> listed = listedOf(fetched);
    // A last-played mark or a speed saved: nothing the sidebar shows.
    if (listed == listed_)
        return;
    // Taken before the move below replaces the old list, for the empty or not empty comparison at
    // the end.
    const bool hadNone = playlists_.empty();
    playlists_ = std::move(fetched);
    listed_ = std::move(listed);
    Q_EMIT playlistsChanged();
    // The lookup runs on the new list, so a deleted playlist is not found. Its replacement
    // therefore always differs from the selection, and selectPlaylist() goes through and announces
    // the rows itself; hence the return.
    if (selected_ && selected_->kind() == PlaylistIdentifier::Kind::custom && !playlistWithID(selected_->uuid())) {
        selectPlaylist(!playlists_.empty() ? PlaylistIdentifier::custom(playlists_.front()->id())
                                           : PlaylistIdentifier::allTracks());
        return;
    }
    // The selected list's rows are as they were; an empty column says
    // whether there are playlists at all.
    if (hadNone != playlists_.empty())
        Q_EMIT shownTracksChanged();
}

void PlaylistViewState::libraryPlaylistTracksChanged(const QSet<QUuid>& playlistIDs) {
    // With a list such as all tracks selected there is no custom playlist, and changes in playlist
    // membership are ignored here.
    const auto selected = selectedCustomPlaylist();
    if (!selected || !playlistIDs.contains(selected->id()))
        return;
    listing_.invalidateShown();
    Q_EMIT shownTracksChanged();
}

void PlaylistViewState::sortChanged() {
    // Drops the order before anything is announced; the queue is synced last, when the new order
    // can be read.
    listing_.invalidateOrder();
    Q_EMIT playlistsChanged();
    Q_EMIT shownTracksChanged();
    queueSync_.syncPlaybackQueueWithSource();
}

}  // namespace corvanel
