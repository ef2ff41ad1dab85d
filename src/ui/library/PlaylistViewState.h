#pragma once

#include "model/PlaylistIdentifier.h"
#include "model/SortType.h"
#include "model/TrackSorting.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LibraryManager;
class LocalizationManager;
class PlayerManager;
class PlaylistSearchIndex;
class RemoteSourceRefresher;
class Playlist;
class ToastManager;
class Track;
class UserDefaults;

// The list handed to the player, with the order it had then.
struct PlaybackSource {
    PlaylistIdentifier playlist;
    SortType sortType = SortType::customOrder;
    bool sortAscending = true;
};

// What the playlist view shows and does, without widgets: the playlists, the
// selected list and its stored selection, the sorted and filtered tracks, the
// player's queue kept in step with the list it was started from, sorting,
// drag reordering and the list operations. Main thread only.
class PlaylistViewState : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectionKey = QStringLiteral("lastSelectedPlaylistID");
    static inline const QString kPlaylistDidUpdate = QStringLiteral("PlaylistDidUpdate");

    struct Services {
        LibraryManager* library = nullptr;  // required
        PlayerManager* player = nullptr;  // null: nothing is played or synced
        UserDefaults* defaults = nullptr;  // the standard defaults when null
        ToastManager* toasts = nullptr;  // required: the view's own
        LocalizationManager* localization = nullptr;  // the shared one when null
        RemoteSourceRefresher* remote = nullptr;  // null: remote lists are never refreshed
    };
    using Tracks = std::vector<std::shared_ptr<Track>>;

    explicit PlaylistViewState(Services services, QObject* parent = nullptr);
    ~PlaylistViewState() override;

    // ---- lifecycle ----
    void loadPlaylistsAndRestoreSelection();
    void handlePlaylistDidUpdate();

    // ---- playlists and selection ----
    const std::vector<std::shared_ptr<Playlist>>& playlists() const { return playlists_; }
    std::optional<PlaylistIdentifier> selectedPlaylist() const { return selected_; }
    void selectPlaylist(const std::optional<PlaylistIdentifier>& identifier);
    std::shared_ptr<Playlist> playlistWithID(const QUuid& id) const;
    // The selected custom playlist, when it is among the playlists.
    std::shared_ptr<Playlist> selectedCustomPlaylist() const;
    // Playlists fetched again, the queue synced; `rebuild` also renews the sidebar.
    void reload(bool rebuild = false);

    // ---- shown tracks ----
    SortType currentSortType() const;
    bool currentSortAscending() const;
    const Tracks& sortedTracks();
    const Tracks& filteredTracks();
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    // The library's tracks changed: caches go, the queue follows.
    void libraryTracksChanged();
    // The library's tracks folded for the search, kept ready once the list
    // has shown.
    PlaylistSearchIndex& searchIndex() { return *search_; }

    // ---- playing ----
    // Hands the shown tracks to the player from `row` and records the source.
    void playTrack(int row);
    void recordCurrentPlaybackSource();
    const std::optional<PlaybackSource>& currentPlaybackSource() const { return source_; }
    Tracks tracksForPlaybackSource(const PlaybackSource& source);
    void syncPlaybackQueueWithSource();
    std::optional<QUuid> highlightedTrackID() const { return highlighted_; }
    void revealCurrentTrack();
    // Points at a track (a duplicate an import found); cleared 3 s later.
    void highlightTrack(const QUuid& id);

    // ---- sort order and reordering ----
    // False (values rolled back, error toast) when the store refused them.
    bool selectSortType(SortType type);
    enum class ReorderResult { moved, unchanged, refused, failed };
    // Puts the dragged track right after `target` in the shown unfiltered
    // order, or first when there is no target, and stores that order as the
    // playlist's custom order. Unknown tracks move nothing.
    ReorderResult reorder(const QUuid& draggedTrackID, const std::optional<QUuid>& targetTrackID);

    // ---- remote lists ----
    // Refreshes the selected podcast or online playlist (one at a time; a
    // request while one runs is dropped). A forced failure says so.
    void refreshRemoteSourceIfNeeded(bool force);
    bool isRefreshingRemoteSource() const { return refreshingRemote_; }
    // The selected list is a podcast or online playlist.
    bool selectedPlaylistIsRemote() const;

    void setRemoteRefresher(RemoteSourceRefresher* refresher) { services_.remote = refresher; }

    // ---- list operations ----
    // Puts the track next in the player's queue and says so.
    void playNext(const std::shared_ptr<Track>& track);
    // Takes the track out of the playlist of `playlistID` (when listed).
    void removeTrackFromPlaylist(const QUuid& playlistID, const std::shared_ptr<Track>& track);
    void addTrackToPlaylist(const std::shared_ptr<Track>& track, const std::shared_ptr<Playlist>& playlist);
    bool renamePlaylist(const std::shared_ptr<Playlist>& playlist, const QString& name);
    bool clearPlaylist(const std::shared_ptr<Playlist>& playlist);
    void moveTrackToTrash(const std::shared_ptr<Track>& track);
    // A playlist made and selected; none (error toast) when the store refused it.
    std::shared_ptr<Playlist> createPlaylist(const QString& name);
    bool deletePlaylist(const QUuid& id);
    // A local audio file that exists; none for streams, videos, missing files.
    static std::optional<QUrl> shareableFileURL(const Track& track);

    QString text(const QString& key) const;

Q_SIGNALS:
    void playlistsChanged();
    void selectionChanged();
    // The shown rows changed (selection, sort, search, library).
    void shownTracksChanged();
    // The sidebar is to be rebuilt from the playlists.
    void sidebarRebuildRequested();
    void highlightedTrackChanged(const QUuid& id);
    void refreshingRemoteSourceChanged(bool refreshing);

private:
    void setPlaylists(std::vector<std::shared_ptr<Playlist>> playlists);
    void invalidateShown();
    // Only the order changed: the selected list's tracks stay.
    void invalidateOrder();
    void storeSelection(const PlaylistIdentifier& identifier);
    const QHash<QUuid, std::shared_ptr<Track>>& trackIndex();
    Tracks baseTracks(const PlaylistIdentifier& identifier);
    void toast(int type, const QString& message);
    void rollback();

    Services services_;
    std::vector<std::shared_ptr<Playlist>> playlists_;
    std::optional<PlaylistIdentifier> selected_;
    QString searchText_;
    std::optional<PlaybackSource> source_;
    bool sourceNeedsWholeList_ = false;
    QSet<QUuid> lastSourceIDs_;
    std::optional<QUuid> highlighted_;
    bool refreshingRemote_ = false;
    quint64 highlightGeneration_ = 0;

    QHash<QUuid, std::shared_ptr<Track>> index_;
    bool indexValid_ = false;
    // The selected list's tracks in its own order, kept across re-sorts.
    Tracks base_;
    bool baseValid_ = false;
    // Sort keys of base_ by sort type, made at its first sort by that type.
    std::map<SortType, TrackSortKeys> sortKeys_;
    Tracks sorted_;
    // Indices into base_ of sorted_'s rows (empty: sorted_ is not made from
    // this base_).
    std::vector<int> sortedRows_;
    bool sortedValid_ = false;
    Tracks filtered_;
    bool filteredValid_ = false;
    PlaylistSearchIndex* search_ = nullptr;
};

}  // namespace corvanel
