#pragma once

#include "model/PlaylistIdentifier.h"

#include <QListView>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace corvanel {

class Playlist;

// The playlist column: the favourites list first, then the others in the
// host's order; a click selects, a double click or F2 renames in place (the
// editor stays open when focus leaves it; Return commits a trimmed, non-blank
// name, Escape cancels), the context menu clears or deletes, files dropped
// on a row go into that playlist. No library logic: everything leaves
// through the callbacks.
class PlaylistSidebarView : public QListView {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const PlaylistIdentifier&)> onSelect;
        std::function<void(const QUuid&, const QString&)> onRenamePlaylist;
        std::function<void(const QUuid&)> onClearPlaylist;
        std::function<void(const QUuid&)> onDeletePlaylist;
        std::function<void(const QList<QUrl>&, const PlaylistIdentifier&)> onDropFiles;
        // Local items dropped on the free area below the rows: folders to
        // become playlists (the receiver sorts out what is a folder).
        std::function<void(const QList<QUrl>&)> onDropFolder;
        std::function<QString(const QString& key)> text;
    };

    explicit PlaylistSidebarView(Callbacks callbacks, QWidget* parent = nullptr);
    ~PlaylistSidebarView() override;

    void setPlaylists(const std::vector<std::shared_ptr<Playlist>>& playlists);
    void setSelectedPlaylist(const std::optional<PlaylistIdentifier>& selected);
    // The row of a playlist id, -1 when not listed.
    int rowOf(const QUuid& id) const;
    QUuid idAt(int row) const;
    void startRename(const QUuid& id);
    // The row's menu: Rename, a divider, Clear Playlist, Delete.
    void fillRowMenu(QMenu* menu, const QUuid& id);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Model;
    class Delegate;
    Callbacks callbacks_;
    Model* model_;
    Delegate* delegate_ = nullptr;
};

}  // namespace corvanel
