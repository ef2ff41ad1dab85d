#pragma once

#include "model/PlaylistIdentifier.h"
#include "ui/library/PlaylistOperations.h"
#include "ui/library/PlaylistOrderEditor.h"
#include "ui/library/PlaylistQueueSync.h"
#include "ui/library/PlaylistRemoteRefresh.h"
#include "ui/library/PlaylistRowHighlight.h"
#include "ui/library/PlaylistTrackListing.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LibraryManager;
class LocalizationManager;
class PlayerManager;
class RemoteSourceRefresher;
class Playlist;
class ToastManager;
class UserDefaults;

// What the playlist view shows and does, without widgets: the playlists and
// the selected list (its choice stored), composed with the parts that do the
// rest: the shown tracks, their order, the player's queue kept in step with
// the list it was started from, the pointed-at row, remote refreshes and the
// list operations. Main thread only.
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

    explicit PlaylistViewState(Services services, QObject* parent = nullptr);
    ~PlaylistViewState() override;

    // ---- parts ----
    PlaylistTrackListing& listing() { return listing_; }
    PlaylistOrderEditor& orderEditor() { return orderEditor_; }
    PlaylistQueueSync& queueSync() { return queueSync_; }
    PlaylistRowHighlight& rowHighlight() { return rowHighlight_; }
    PlaylistRemoteRefresh& remoteRefresh() { return remoteRefresh_; }
    PlaylistOperations& operations() { return operations_; }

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
    void setSearchText(const QString& text);
    // The library's tracks changed: caches go, the queue follows.
    void libraryTracksChanged();
    // Playlists changed in the library, whoever changed them (this view,
    // another one, an import, the favourites): the sidebar shows them as
    // they are now; a deleted selection gives way to the first playlist.
    void libraryPlaylistsChanged();
    // Tracks went into or out of these playlists: the selected one's rows follow.
    void libraryPlaylistTracksChanged(const QSet<QUuid>& playlistIDs);

    QString text(const QString& key) const;
    LibraryManager& library() const { return *services_.library; }
    // A toast of ToastType `type` in the view's toasts.
    void toast(int type, const QString& message);

Q_SIGNALS:
    void playlistsChanged();
    void selectionChanged();
    // The shown rows changed (selection, sort, search, library).
    void shownTracksChanged();
    // The sidebar is to be rebuilt from the playlists.
    void sidebarRebuildRequested();

private:
    void setPlaylists(std::vector<std::shared_ptr<Playlist>> playlists);
    void storeSelection(const PlaylistIdentifier& identifier);
    // A stored sort choice: the rows take the order, the queue follows.
    void sortChanged();

    // What the sidebar shows of a playlist, to tell when it changed: the
    // objects are shared, so a rename changes them in place.
    struct Listed {
        QUuid id;
        QString name;
        bool favorites = false;
        bool operator==(const Listed&) const = default;
    };
    static std::vector<Listed> listedOf(const std::vector<std::shared_ptr<Playlist>>& playlists);

    Services services_;
    std::vector<std::shared_ptr<Playlist>> playlists_;
    std::vector<Listed> listed_;
    std::optional<PlaylistIdentifier> selected_;
    PlaylistTrackListing listing_;
    PlaylistOrderEditor orderEditor_;
    PlaylistQueueSync queueSync_;
    PlaylistRowHighlight rowHighlight_;
    PlaylistRemoteRefresh remoteRefresh_;
    PlaylistOperations operations_;
};

}  // namespace corvanel
