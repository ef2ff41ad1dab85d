#pragma once

#include "model/PlaylistIdentifier.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QMimeData;
class QDropEvent;

namespace corvanel {

class DropTargetOverlayView;
class Playlist;

// The playlist column: the favourites list first, then the others in the
// host's order; a click selects, a double click, F2 or the menu renames in
// place (Return commits a trimmed, non-blank name, Escape cancels; a click
// elsewhere or focus leaving keeps the field open with its text; a rename
// started on another row moves the field there and drops the typed text),
// the context menu clears or deletes. A drop does what the column shows
// meanwhile: files or folders over a row go into that playlist, and the row
// marks itself as the target; folders outside the rows (below them, or on
// the strip kept free at the column's foot however many rows there are)
// become playlists, and the drop zone covers the column. Plain files outside
// the rows are refused, except on a column without any playlist, where they
// make the first one. No library logic: everything leaves through the
// callbacks.
class PlaylistSidebarView : public QListView {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const PlaylistIdentifier&)> onSelect;
        std::function<void(const QUuid&, const QString&)> onRenamePlaylist;
        std::function<void(const QUuid&)> onClearPlaylist;
        std::function<void(const QUuid&)> onDeletePlaylist;
        std::function<void(const QList<QUrl>&, const PlaylistIdentifier&)> onDropFiles;
        // Local items dropped outside the rows, to become playlists: the
        // folders among them, in drop order; on a column without any
        // playlist, plain files too (they make the first one).
        std::function<void(const QList<QUrl>&)> onDropFolder;
        std::function<QString(const QString& key)> text;
    };

    explicit PlaylistSidebarView(Callbacks callbacks, QWidget* parent = nullptr);
    ~PlaylistSidebarView() override;

    // The host's playlists. A rename in progress stays open, with its text,
    // while its playlist is still listed.
    void setPlaylists(const std::vector<std::shared_ptr<Playlist>>& playlists);
    // The host renewed the column (after a create, delete, rename, clear or
    // import): a rename in progress is dropped with its text.
    void rebuild(const std::vector<std::shared_ptr<Playlist>>& playlists);
    void setSelectedPlaylist(const std::optional<PlaylistIdentifier>& selected);
    // The row of a playlist id, -1 when not listed.
    int rowOf(const QUuid& id) const;
    QUuid idAt(int row) const;
    void startRename(const QUuid& id);
    using QListView::edit;
    // The row's menu: Rename, a divider, Clear Playlist, Delete.
    void fillRowMenu(QMenu* menu, const QUuid& id);
    // A drag of folders is over the column outside the rows; the drop zone
    // shows meanwhile.
    bool isDropTargeted() const { return dropOverlay_ != nullptr; }
    DropTargetOverlayView* dropOverlay() const { return dropOverlay_; }
    // The row a drag of files is over, which a drop would go into; -1 when none.
    int dropTargetRow() const;
    // The height of the strip kept free below the rows for folder drops.
    static int freeAreaHeight();

protected:
    bool event(QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows a new drop zone, or takes it away.
    void setDropTargeted(bool targeted);
    // A drag entering, moving over or dropped at `at` (viewport coordinates,
    // also outside the viewport for the column's own margins).
    void dragEntered(const QMimeData* data);
    void dragOver(QDropEvent* event, const QPoint& at);
    void dragLeft();
    void dropAt(QDropEvent* event, const QPoint& at);
    // The row under `at`; none outside the rows shown.
    QModelIndex rowUnder(const QPoint& at) const;
    // Marks the target row (none: invalid) and shows or hides the zone.
    void showDropTarget(const QModelIndex& row, bool column);
    // Closes the rename field without renaming.
    void dropRename();

    class Model;
    class Delegate;
    Callbacks callbacks_;
    Model* model_;
    Delegate* delegate_ = nullptr;
    QPersistentModelIndex pressed_;  // the row a left press went down on
    DropTargetOverlayView* dropOverlay_ = nullptr;
    bool dragHoldsFolder_ = false;  // of the drag over the column now
    bool dragInside_ = false;       // some part of the column holds the drag
};

}  // namespace corvanel
