#pragma once

#include "ui/kit/AppContext.h"
#include "library/UnplayedFiles.h"
#include "model/PlaylistIdentifier.h"
#include "platform/dispatch/Cancellation.h"
#include "platform/dispatch/Clock.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QAbstractButton;
class QFrame;
class QMenu;
class QToolButton;

namespace corvanel {

class FileRevealer;
class FolderImportSelectionSheet;
class ImagePicker;
class LyricShareSheet;
struct PodcastEpisodeDetails;
class GlowIconButton;
class PlaylistEmptyStateView;
class PlaylistImportingView;
class PlaylistSidebarView;
class TitleBarView;
class TrackHoverDetailView;
class TrackMetadataEditView;
struct FolderImportSelection;
struct FolderPlaylistCandidate;
class PlaylistTrackListModel;
class PlaylistViewState;
class ToastContainerView;
class ToastManager;

// The playlist section: the playlist column, the search and sort header and
// the track list of the selected list, with the view's own toasts 16 px
// above its bottom. Logic lives in PlaylistViewState; this lays it out and
// wires keys, clicks, drags and drops to it.
class PlaylistView : public QWidget {
    Q_OBJECT
    friend struct PlaylistViewImports;

public:
    // Asks the user to confirm; `confirmed` runs only on yes. Window-modal,
    // never a nested event loop.
    using Confirmation = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                            const QString& confirmText, std::function<void()> confirmed)>;
    // Asks for a playlist name; `chosen` runs with the text on OK.
    using NameRequest = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                           std::function<void(const QString&)> chosen)>;

    explicit PlaylistView(const AppContext& context, QWidget* parent = nullptr);
    ~PlaylistView() override;

    PlaylistViewState& state() { return *state_; }
    ToastManager& toastManager() { return *toasts_; }
    QListView* trackList() const { return trackList_; }
    PlaylistSidebarView* sidebar() const { return sidebar_; }
    QLineEdit* searchField() const { return search_; }
    ToastContainerView* toastContainer() const { return toastContainer_; }

    void setConfirmation(Confirmation confirmation) { confirm_ = std::move(confirmation); }
    void setNameRequest(NameRequest request) { askName_ = std::move(request); }

    void requestNewPlaylist();
    void requestDeletePlaylist(const QUuid& id);
    void requestMoveCurrentTrackToTrash();

    void setImagePicker(ImagePicker* picker) { imagePicker_ = picker; }
    void setFileRevealer(FileRevealer* revealer) { revealer_ = revealer; }
    // The track's context menu (built when it opens), owned by the caller.
    QMenu* buildTrackMenu(int row);
    // The tag editor for the track (window-modal); the open one, if any.
    TrackMetadataEditView* editTrack(const std::shared_ptr<class Track>& track);
    TrackMetadataEditView* trackEditor() const;
    // The information sheet of a podcast episode, window-modal.
    void showEpisodeDetails(const PodcastEpisodeDetails& details);
    // The lyric share card for the track, window-modal; the open one, if any.
    LyricShareSheet* shareLyrics(const std::shared_ptr<class Track>& track);
    LyricShareSheet* lyricShareSheet() const;
    // The lyrics manager the share card resolves with (default: the default providers).
    void setLyricsManagerMaker(std::function<std::unique_ptr<class LyricsManager>()> maker) {
        makeLyricsManager_ = std::move(maker);
    }
    // Offers the folders of a folder import; the chosen ones become playlists.
    FolderImportSelectionSheet* presentFolderImportSelection(const FolderImportSelection& selection);
    FolderImportSelectionSheet* folderImportSheet() const;
    void importSelectedFolders(const QList<FolderPlaylistCandidate>& candidates);
    // Reveals the file, or offers copy and reveal, for a local audio file;
    // a warning toast otherwise.
    void shareTrackFile(const std::shared_ptr<class Track>& track);
    QMenu* shareMenu() const;
    void revealTrackInFileManager(const std::shared_ptr<class Track>& track);
    // The hover card of the row under the pointer, when shown.
    TrackHoverDetailView* hoverCard() const;
    // ---- window layout ----
    void toggleSearch();
    // Hides the search box and empties the search.
    void closeSearch();
    bool isSearchShown() const;
    void fillImportMenu(QMenu* menu);
    void fillSortMenu(QMenu* menu);
    GlowIconButton* addButton() const { return newButton_; }
    GlowIconButton* deletePlaylistButton() const { return deleteButton_; }
    GlowIconButton* searchToggle() const { return searchToggle_; }
    QToolButton* importMenuButton() const { return importButton_; }
    QToolButton* sortMenuButton() const { return sortButton_; }
    QWidget* toolbarSpace() const { return toolbarSpace_; }
    QWidget* columns() const { return columns_; }
    // The column's current view: the track list, the empty state or the
    // importing view.
    QWidget* currentColumnView() const;
    PlaylistEmptyStateView* emptyStateView() const { return emptyView_; }
    PlaylistImportingView* importingView() const { return importingView_; }

    // ---- importing ----
    // Files and folders (dropped or chosen) into the selected playlist, from
    // the stored position `at` on (none appends).
    void handleDroppedURLs(const QList<QUrl>& urls, std::optional<int> at);
    // Files and folders into the playlist of `target`: dropped folders are
    // watched for that playlist, folders expanded to their audio files (on a
    // worker), each file once, then imported; duplicates and the sort order
    // are reported in toasts.
    void importURLs(const QList<QUrl>& urls, const PlaylistIdentifier& target, std::optional<int> at);
    // One new playlist per dropped folder, named after it.
    void createPlaylistsFromFolders(const QList<QUrl>& folders);
    void openImportFilesPanel();
    void openImportFolderPanel();
    // Offers the folder's playlist candidates (found on a worker) in the sheet.
    void offerFolderImport(const QUrl& folder);
    // `unlisted`: files of formats Kavio does not play that the folder sheet
    // did not list, told with the rest.
    void importFolderCandidates(const QList<FolderPlaylistCandidate>& candidates, const UnplayedFiles& unlisted = {});
    // Imports started here that have not ended.
    int runningImports() const { return runningImports_; }

Q_SIGNALS:
    // An import started by this view ended (successfully or not).
    void importFinished();
    // The candidate search of a folder import ended.
    void folderOfferFinished();

public:
protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshTracks();
    void refreshHeader();
    void refreshColumn();
    void showColumn();
    void showTrackMenu(const QPoint& pos);
    void hoverRow(int row);
    void hideHoverCard();
    void afterImport();
    void importStarted() { ++runningImports_; }
    void importEnded();
    // A drop that may hold many files takes the column at once, while its
    // folders are still being walked, until its import ends.
    void beginLargeDrop();
    void endLargeDrop();

    AppContext context_;
    std::unique_ptr<ToastManager> toasts_;
    std::unique_ptr<PlaylistViewState> state_;
    PlaylistSidebarView* sidebar_ = nullptr;
    // Files of formats Kavio does not play in the folders the open folder
    // sheet does not list; told when its import is done.
    UnplayedFiles unlistedUnplayed_;
    QLineEdit* search_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    GlowIconButton* newButton_ = nullptr;
    GlowIconButton* deleteButton_ = nullptr;
    GlowIconButton* searchToggle_ = nullptr;
    GlowIconButton* clearSearchButton_ = nullptr;
    QFrame* searchBox_ = nullptr;
    QToolButton* importButton_ = nullptr;
    QWidget* toolbarSpace_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* columns_ = nullptr;
    QWidget* dropHost_ = nullptr;
    TitleBarView* titleBar_ = nullptr;
    PlaylistEmptyStateView* emptyView_ = nullptr;
    PlaylistImportingView* importingView_ = nullptr;
    QListView* trackList_ = nullptr;
    PlaylistTrackListModel* model_ = nullptr;
    ToastContainerView* toastContainer_ = nullptr;
    Confirmation confirm_;
    NameRequest askName_;
    ImagePicker* imagePicker_ = nullptr;
    FileRevealer* revealer_ = nullptr;
    QPointer<TrackMetadataEditView> editor_;
    QPointer<FolderImportSelectionSheet> folderSheet_;
    QPointer<LyricShareSheet> lyricShareSheet_;
    std::function<std::unique_ptr<class LyricsManager>()> makeLyricsManager_;
    QPointer<QMenu> shareMenu_;
    TrackHoverDetailView* hoverCard_ = nullptr;
    int hoveredRow_ = -1;
    TimerHandle hoverTimer_;
    int runningImports_ = 0;
    int largeDrops_ = 0;
    bool openAtTop_ = false;
    // Cancelled with the view: walks on workers stop early.
    std::unique_ptr<CancellationToken> token_;
};

// Registers the view as the playlist section's content.
void registerPlaylistView();

}  // namespace corvanel
