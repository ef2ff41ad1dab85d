#pragma once

#include "ui/kit/AppContext.h"
#include "model/PlaylistIdentifier.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListView;
class QMenu;

namespace corvanel {

class FolderImportSelectionSheet;
class PlaylistEmptyStateView;
class PlaylistImportingView;
class PlaylistRowHover;
class PlaylistRowReveal;
class PlaylistSidebarView;
class TitleBarView;
class TrackHoverDetailView;
struct FolderImportSelection;
class PlaylistToolbar;
class PlaylistActions;
class PlaylistTrackListModel;
class PlaylistViewImports;
class PlaylistViewState;
class ToastContainerView;
class ToastManager;

// The playlist section: the playlist column, the search and sort header and
// the track list of the selected list, with the view's own toasts 16 px
// above its bottom. Logic lives in PlaylistViewState; this lays it out and
// wires keys, clicks, drags and drops to it.
class PlaylistView : public QWidget {
    Q_OBJECT

public:
    explicit PlaylistView(const AppContext& context, QWidget* parent = nullptr);
    ~PlaylistView() override;

    PlaylistViewState& state() { return *state_; }
    ToastManager& toastManager() { return *toasts_; }
    QListView* trackList() const { return trackList_; }
    PlaylistSidebarView* sidebar() const { return sidebar_; }
    QLineEdit* searchField() const;
    ToastContainerView* toastContainer() const { return toastContainer_; }

    // The track menu, the sheets it opens and the questions asked before a
    // playlist or a track is made, cleared, deleted or trashed.
    PlaylistActions& playlistActions() { return *actions_; }
    // Offers the folders of a folder import; the chosen ones become playlists.
    FolderImportSelectionSheet* presentFolderImportSelection(const FolderImportSelection& selection);
    FolderImportSelectionSheet* folderImportSheet() const;
    // The hover card of the row under the pointer, when shown.
    TrackHoverDetailView* hoverCard() const;
    // ---- window layout ----
    // The bottom bar: playlist buttons, search, import and sort menus.
    PlaylistToolbar* toolbar() const { return toolbar_; }
    QWidget* columns() const { return columns_; }
    // The column's current view: the track list, the empty state or the
    // importing view.
    QWidget* currentColumnView() const;
    PlaylistEmptyStateView* emptyStateView() const { return emptyView_; }
    PlaylistImportingView* importingView() const { return importingView_; }

    // The import roads; the view shows their progress and the folder sheet.
    PlaylistViewImports& imports() { return *imports_; }
    void openImportFilesPanel();
    // Offers the chosen folder's playlist candidates in the folder sheet.
    void openImportFolderPanel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's steps, in the order Tab goes through what they make.
    void makeSidebar();
    void makeToolbar();
    // The track list, the empty state and the importing view, in one stack.
    QWidget* makeTrackColumn();
    // How the rows read the track, the player and the library.
    void makeRowDelegate();
    void layOut(QWidget* trackColumn);
    void bindKeys();
    void followImports();
    void followState();

    void refreshTracks();
    void refreshHeader();
    void refreshColumn();
    void showColumn();
    void showTrackMenu(const QPoint& pos);
    // Files dropped in the gap before the shown row `gap`.
    void importDroppedBetweenRows(const QList<QUrl>& urls, int gap);

    AppContext context_;
    std::unique_ptr<ToastManager> toasts_;
    std::unique_ptr<PlaylistViewState> state_;
    // After the state and the toasts it uses, so that it goes first.
    std::unique_ptr<PlaylistViewImports> imports_;
    PlaylistSidebarView* sidebar_ = nullptr;
    PlaylistToolbar* toolbar_ = nullptr;
    QWidget* columns_ = nullptr;
    QWidget* dropHost_ = nullptr;
    TitleBarView* titleBar_ = nullptr;
    PlaylistEmptyStateView* emptyView_ = nullptr;
    PlaylistImportingView* importingView_ = nullptr;
    QListView* trackList_ = nullptr;
    PlaylistTrackListModel* model_ = nullptr;
    ToastContainerView* toastContainer_ = nullptr;
    PlaylistActions* actions_ = nullptr;
    QPointer<FolderImportSelectionSheet> folderSheet_;
    PlaylistRowHover* rowHover_ = nullptr;
    PlaylistRowReveal* rowReveal_ = nullptr;
    bool openAtTop_ = false;
};

// Registers the view as the playlist section's content.
void registerPlaylistView();

}  // namespace corvanel
