/*
 * Builds the playlist section: a sidebar and a track column side by side, with a toolbar below.
 * User input goes from these widgets to the state, to actions_ or to imports_, and their signals
 * come back through followState and followImports to refresh the model, the header and the column.
 * The column shows one of three pages (tracks, empty, importing), and the view's focus proxy
 * follows that choice. eventFilter ties the search field and the list together for keys and focus,
 * and takes file drops on the column.
 */
#include "ui/library/PlaylistView.h"

#include "ui/kit/FileDialogs.h"
#include "ui/kit/ViewFactories.h"
#include "library/CloudDownloadState.h"
#include "library/LibraryManager.h"
#include "library/LibraryFavorites.h"
#include "model/FileAvailabilityService.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/notify/NotificationCenter.h"
#include "player/PlayerManager.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastView.h"
#include "ui/library/FolderImportSelectionSheet.h"
#include "ui/library/ImagePicker.h"
#include "model/MediaFormats.h"
#include "platform/files/DirectoryListing.h"
#include "ui/library/ImportMusicButton.h"
#include "ui/library/PlaylistEmptyStateView.h"
#include "ui/library/PlaylistImportLogic.h"
#include "ui/library/PlaylistImportingView.h"
#include "ui/library/PlaylistRowHover.h"
#include "ui/library/PlaylistRowReveal.h"
#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistToolbar.h"
#include "ui/library/PlaylistActions.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistViewImports.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/RemoteSourceRefresher.h"
#include "ui/library/TrackRowDelegate.h"


#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>
#include <QFocusEvent>
#include <algorithm>

namespace corvanel {
// The order counts. The state comes first because the sidebar, toolbar and model read it, the
// model and list must exist before actions_ and the hover and reveal helpers receive them, and the
// signals are connected before the playlists load. The last three calls fill the sidebar and the
// list directly, whatever the load has signalled.
PlaylistView::PlaylistView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), toasts_(std::make_unique<ToastManager>()) {
    state_ = std::make_unique<PlaylistViewState>(PlaylistViewState::Services{
        context.library, context.player, nullptr, toasts_.get(), context.localization,
        context.library ? &RemoteSourceRefresher::standard(*context.library) : nullptr});
    imports_ = std::make_unique<PlaylistViewImports>(
        PlaylistViewImports::Services{context.library, context.settings, state_.get(), toasts_.get()});
    setAccessibleName(state_->text(QStringLiteral("playlist.window.title")));
    // In this order: it is the order Tab goes through them.
    makeSidebar();
    makeToolbar();
    QWidget* column = makeTrackColumn();
    actions_ = new PlaylistActions(context_, {state_.get(), toasts_.get(), model_, trackList_, this});
    actions_->setImagePicker(&ImagePicker::standard());
    actions_->setFileRevealer(&FileRevealer::shared());
    rowHover_ = new PlaylistRowHover(trackList_, model_, *state_, this);
    rowReveal_ = new PlaylistRowReveal(trackList_, this);
    layOut(column);
    toastContainer_ = new ToastContainerView(toasts_.get(), this);
    // The container overlaps the columns and belongs to no layout, so it has to be kept on top
    // here and given its size in resizeEvent.
    toastContainer_->raise();
    bindKeys();
    followImports();
    followState();
    state_->loadPlaylistsAndRestoreSelection();
    sidebar_->setPlaylists(state_->playlists());
    sidebar_->setSelectedPlaylist(state_->selectedPlaylist());
    refreshTracks();
}

PlaylistView::~PlaylistView() = default;

void PlaylistView::makeSidebar() {
    PlaylistSidebarView::Callbacks callbacks;
    callbacks.onSelect = [this](const PlaylistIdentifier& id) { state_->selectPlaylist(id); };
    callbacks.onRenamePlaylist = [this](const QUuid& id, const QString& name) {
        // After the editor has closed: the reload rebuilds the rows.
        QTimer::singleShot(0, this,
                           [this, id, name] { state_->operations().renamePlaylist(state_->playlistWithID(id), name); });
    };
    callbacks.onClearPlaylist = [this](const QUuid& id) { actions_->requestClearPlaylist(id); };
    callbacks.onDeletePlaylist = [this](const QUuid& id) { actions_->requestDeletePlaylist(id); };
    // Files dropped on a sidebar entry go to that entry's list, not to the selected one. There is
    // no row to aim at, so no position is passed.
    callbacks.onDropFiles = [this](const QList<QUrl>& urls, const PlaylistIdentifier& id) {
        imports_->importURLs(urls, id, std::nullopt);
    };
    callbacks.text = [this](const QString& key) { return state_->text(key); };
    callbacks.onDropFolder = [this](const QList<QUrl>& urls) {
        // Folders become playlists; plain files come only to a column
        // without playlists, and go where any import goes then: a new
        // "Default" playlist.
        const bool anyFolder = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
            return DirectoryListing::kindOf(url.toLocalFile()) == DirectoryEntry::Kind::directory;
        });
        // One folder is enough to send the whole drop, plain files included, to
        // createPlaylistsFromFolders.
        if (anyFolder)
            imports_->createPlaylistsFromFolders(urls);
        else
            imports_->importIntoSelection(urls, std::nullopt);
    };
    sidebar_ = new PlaylistSidebarView(callbacks, this);
    sidebar_->setMinimumWidth(100);
    sidebar_->setMaximumWidth(128);
}

void PlaylistView::makeToolbar() {
    toolbar_ = new PlaylistToolbar(*state_, this);
    connect(toolbar_, &PlaylistToolbar::newPlaylistRequested, this, [this] { actions_->requestNewPlaylist(); });
    connect(toolbar_, &PlaylistToolbar::deletePlaylistRequested, this, [this] {
        // Looked up at the click, since the selection decides which playlist is meant; without a
        // custom playlist the request does nothing.
        if (const auto p = state_->selectedCustomPlaylist())
            actions_->requestDeletePlaylist(p->id());
    });
    connect(toolbar_, &PlaylistToolbar::importFilesRequested, this, &PlaylistView::openImportFilesPanel);
    connect(toolbar_, &PlaylistToolbar::importFolderRequested, this, &PlaylistView::openImportFolderPanel);
}

// Makes the column as a host widget whose QStackedLayout shows one page at a time. showColumn and
// currentColumnView cast the host's layout back to that type, so it must stay a QStackedLayout.
QWidget* PlaylistView::makeTrackColumn() {
    auto* stackHost = new QWidget(this);
    auto* stack = new QStackedLayout(stackHost);
    model_ = new PlaylistTrackListModel(*state_, this);
    trackList_ = new QListView(stackHost);
    trackList_->setModel(model_);
    // Lets the view measure one row and use that size for the rest, so the delegate must give all
    // rows the same height.
    trackList_->setUniformItemSizes(true);
    trackList_->setFrameShape(QFrame::NoFrame);
    trackList_->setMouseTracking(true);
    trackList_->setAttribute(Qt::WA_Hover);
    // Matches the model's mimeData, which puts just the first index into a drag.
    trackList_->setSelectionMode(QAbstractItemView::SingleSelection);
    trackList_->setDragEnabled(true);
    trackList_->setAcceptDrops(true);
    trackList_->setDropIndicatorShown(true);
    trackList_->setDragDropMode(QAbstractItemView::DragDrop);
    trackList_->setDefaultDropAction(Qt::MoveAction);
    trackList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Focus by Tab only: a click on a filtered row must not take the focus
    // from the search field (which would close it and move the rows).
    trackList_->setFocusPolicy(Qt::TabFocus);
    trackList_->setContextMenuPolicy(Qt::CustomContextMenu);
    trackList_->setAccessibleName(state_->text(QStringLiteral("playlist.window.title")));
    trackList_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Availability and download status are not model data: the delegate asks for them through its
    // hooks while painting, so a repaint is enough and the model need not be reset.
    connect(&FileAvailabilityService::shared(), &FileAvailabilityService::unavailableTrackIDsChanged,
            trackList_->viewport(), [this] { trackList_->viewport()->update(); });
    connect(&CloudDownloadState::shared(), &CloudDownloadState::downloadingTracksChanged, trackList_->viewport(),
            [this] { trackList_->viewport()->update(); });
    trackList_->installEventFilter(this);
    makeRowDelegate();
    // The row is a position in the shown list, after sorting and search, and is handed on as such.
    connect(trackList_, &QListView::activated, this, [this](const QModelIndex& index) {
        state_->queueSync().playTrack(index.row());
        trackList_->viewport()->update();
    });
    connect(trackList_, &QWidget::customContextMenuRequested, this, &PlaylistView::showTrackMenu);
    connect(model_, &PlaylistTrackListModel::filesDropped, this, &PlaylistView::importDroppedBetweenRows);
    emptyView_ = new PlaylistEmptyStateView([this] { openImportFilesPanel(); }, stackHost);
    importingView_ = new PlaylistImportingView(stackHost);
    stack->addWidget(trackList_);
    stack->addWidget(emptyView_);
    stack->addWidget(importingView_);
    // Files dropped anywhere on the column go into the selected playlist.
    stackHost->setAcceptDrops(true);
    // Qt offers a drag that a child has not accepted to its parent, so the host also gets file
    // drops while the empty or importing page covers the list.
    stackHost->installEventFilter(this);
    dropHost_ = stackHost;
    return stackHost;
}

// Gives the delegate its view of the application as callbacks. They are asked anew at use and
// nothing is copied into the rows, which is why changes elsewhere in this class end in a plain
// viewport update.
void PlaylistView::makeRowDelegate() {
    TrackRowDelegate::Hooks hooks;
    hooks.trackAt = [this](int row) { return model_->trackAt(row); };
    hooks.currentTrackID = [this] {
        const auto t = context_.player ? context_.player->currentTrack() : nullptr;
        // A null id means that no track is current, or that there is no player.
        return t ? t->id() : QUuid();
    };
    hooks.isFavorite = [this](const Track& t) { return context_.library->favorites().isFavorite(t); };
    hooks.toggleFavorite = [this](const std::shared_ptr<Track>& t) {
        if (context_.library->favorites().isFavorite(*t))
            context_.library->favorites().removeFromFavorites(t);
        else
            context_.library->favorites().addToFavorites(t);
    };
    hooks.text = [this](const QString& key) { return state_->text(key); };
    hooks.isHighlighted = [this](const Track& t) {
        const auto h = state_->rowHighlight().highlightedTrackID();
        return h && *h == t.id();
    };
    hooks.isFileMissing = [](const Track& t) { return FileAvailabilityService::shared().isUnavailable(t.id()); };
    hooks.downloadStatus = [](const Track& t) { return CloudDownloadState::shared().status(t.id()); };
    // setItemDelegate does not take ownership; the list as parent is what deletes the delegate.
    trackList_->setItemDelegate(new TrackRowDelegate(hooks, trackList_));
}

// Turns a gap between shown rows into a position in the playlist's stored order, which differs
// once the list is sorted or searched. Say the playlist holds A, B, C, D and a search shows B and
// D: a drop at gap 1 follows B, stored at index 1, so the files go in at 2, ahead of C. If the
// track before the gap is not found, no position is passed.
void PlaylistView::importDroppedBetweenRows(const QList<QUrl>& urls, int gap) {
    const auto p = state_->selectedCustomPlaylist();
    if (!p)
        return;
    // The shown gap as a stored position: right after the track before it.
    std::optional<int> at;
    if (gap <= 0) {
        at = 0;
    } else if (const auto before = model_->trackAt(gap - 1)) {
        const auto& ids = p->trackIDs();
        const auto it = std::find(ids.begin(), ids.end(), before->id());
        if (it != ids.end())
            at = int(it - ids.begin()) + 1;
    }
    imports_->importURLs(urls, PlaylistIdentifier::custom(p->id()), at);
}

void PlaylistView::layOut(QWidget* trackColumn) {
    const ThemeTokens theme = ThemeTokens::current();
    // Just this section's own detached window can be resized; the other presentations get the
    // fixed size set below.
    const bool detached = context_.presentation.kind() == LibrarySectionPresentation::Kind::detachedWindow &&
                          context_.presentation.section() == LibrarySection::playlist;
    auto divider = [this, &theme](bool vertical) {
        auto* d = new QFrame(this);
        if (vertical)
            d->setFixedWidth(1);
        else
            d->setFixedHeight(1);
        // Auto fill paints with the palette's Window colour, so the line's colour is set in that
        // role.
        d->setAutoFillBackground(true);
        QPalette dp = d->palette();
        dp.setColor(QPalette::Window, theme.surface);
        d->setPalette(dp);
        return d;
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    if (context_.presentation.kind() == LibrarySectionPresentation::Kind::standalone) {
        TitleBarView::Options options;
        options.title = state_->text(QStringLiteral("playlist.window.title"));
        options.presentation = context_.presentation;
        titleBar_ = new TitleBarView(options, this);
        root->addWidget(titleBar_);
        root->addWidget(divider(false));
    }
    columns_ = new QWidget(this);
    auto* row = new QHBoxLayout(columns_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // 120 and 276 are stretch factors, not pixels. At 396 px wide, 395 are left beside the
    // divider, and the sidebar's share is 395 * 120 / 396, about 120. In a wider window it grows
    // to its maximum of 128, and the tracks take the rest.
    row->addWidget(sidebar_, 120);
    row->addWidget(divider(true));
    row->addWidget(trackColumn, 276);
    if (detached) {
        setMinimumWidth(396);
        columns_->setMinimumHeight(240);
    } else {
        setFixedWidth(396);
        columns_->setFixedHeight(360);
    }
    // Detached, the columns take the extra height. Otherwise their height is fixed, and the
    // stretch added last takes what is spare, which keeps the toolbar right under them.
    root->addWidget(columns_, detached ? 1 : 0);
    root->addWidget(divider(false));
    root->addWidget(toolbar_);
    if (!detached)
        root->addStretch(1);
}

void PlaylistView::bindKeys() {
    // Ctrl+F reaches the search field; Escape there clears it and goes back
    // to the list.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, toolbar_, &PlaylistToolbar::focusSearch);
    // Escape, Down and Return in the field, and its loss of focus, are handled in eventFilter.
    toolbar_->searchField()->installEventFilter(this);
    // Space plays and pauses, except in the drawer, where the main window's
    // own Space would make two equal shortcuts (Qt then fires neither).
    if (context_.presentation.kind() != LibrarySectionPresentation::Kind::drawer) {
        // Works while the focus is in this view or a child. A space can still be typed in the
        // search field, because a focused QLineEdit claims printable keys ahead of shortcuts.
        auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(space, &QShortcut::activated, this, [this] {
            if (context_.player)
                context_.player->togglePlayPause();
        });
    }
}

void PlaylistView::followImports() {
    if (LibraryManager* library = context_.library) {
        // Whether an import runs and how many files it has are what showColumn decides by, so a
        // change to either means choosing the page again. The file name and progress below only
        // update the importing page.
        connect(library, &LibraryManager::isImportingChanged, this, [this] { refreshColumn(); });
        connect(library, &LibraryManager::importingTotalCountChanged, this, [this] { refreshColumn(); });
        connect(library, &LibraryManager::currentImportingFileChanged, this,
                [this](const QString& name) { importingView_->setCurrentFile(name); });
        connect(library, &LibraryManager::importProgressChanged, this,
                [this](double p) { importingView_->setProgress(p); });
    }
    // Wipes the name and progress left by an earlier import. While the column is merely held,
    // showColumn does not set them itself.
    connect(imports_.get(), &PlaylistViewImports::largeDropStarted, this, [this] {
        importingView_->setCurrentFile(QString());
        importingView_->setProgress(0);
    });
    connect(imports_.get(), &PlaylistViewImports::columnHoldChanged, this, &PlaylistView::refreshColumn);
    connect(imports_.get(), &PlaylistViewImports::folderSelectionReady, this,
            &PlaylistView::presentFolderImportSelection);
}

void PlaylistView::followState() {
    connect(state_.get(), &PlaylistViewState::shownTracksChanged, this, &PlaylistView::refreshTracks);
    connect(state_.get(), &PlaylistViewState::playlistsChanged, this,
            [this] { sidebar_->setPlaylists(state_->playlists()); });
    connect(state_.get(), &PlaylistViewState::sidebarRebuildRequested, this,
            [this] { sidebar_->rebuild(state_->playlists()); });
    // The scrolling waits for the next refreshTracks, which resets the model before it moves to
    // the top.
    connect(state_.get(), &PlaylistViewState::selectionChanged, this, [this] {
        sidebar_->setSelectedPlaylist(state_->selectedPlaylist());
        refreshHeader();
        // Another list opens at its first row, not where the last one was left.
        openAtTop_ = true;
    });
    // A null id means the highlight has ended: the repaint removes it and nothing is scrolled to.
    // The same goes for a highlighted track that the search hides, for which rowOf gives -1.
    connect(&state_->rowHighlight(), &PlaylistRowHighlight::highlightedTrackChanged, this, [this](const QUuid& id) {
        trackList_->viewport()->update();
        const int r = id.isNull() ? -1 : model_->rowOf(id);
        if (r >= 0)
            rowReveal_->reveal(r, state_->rowHighlight().followsPlayback());
    });
    if (context_.player)
        connect(context_.player, &PlayerManager::currentTrackChanged, this, [this] {
            // The delegate reads the current track while painting, so the rows must be drawn again
            // when it changes.
            trackList_->viewport()->update();
            state_->rowHighlight().revealCurrentTrack();
        });
    NotificationCenter::defaultCenter().addObserver(PlaylistViewState::kPlaylistDidUpdate, this,
                                                    [this](const Notification&) { state_->handlePlaylistDidUpdate(); });
}

// The model is reset first, because the scrolling and the choice of page both go by the new rows.
// The jump to the top happens once after a selection change; a refresh for another reason does not
// ask for it.
void PlaylistView::refreshTracks() {
    model_->refresh();
    if (openAtTop_) {
        openAtTop_ = false;
        trackList_->setCurrentIndex(QModelIndex());
        trackList_->scrollToTop();
    }
    refreshHeader();
    refreshColumn();
}

// Chooses the page, then points the view's focus proxy at a widget that can take keys on it: the
// list, or on the empty page its import button, else the search field, else the sidebar. The
// importing page has nothing to focus, so the sidebar stands in.
void PlaylistView::refreshColumn() {
    showColumn();
    // Keys sent to the view (the section opened from the keyboard) go to what
    // the column shows: a hidden list as the focus proxy takes them nowhere
    // and ends the Tab chain there.
    QWidget* target = trackList_;
    if (currentColumnView() == emptyView_) {
        // isVisibleTo asks whether the button would show along with its parent, so the answer is
        // right even before the window is on screen; isVisible would be false then.
        if (emptyView_->importButton()->isVisibleTo(emptyView_))
            target = emptyView_->importButton();
        else if (toolbar_->searchField()->isVisibleTo(this))
            target = toolbar_->searchField();
        else
            target = sidebar_;
    } else if (currentColumnView() == importingView_) {
        target = sidebar_;
    }
    // Import signals and track refreshes come through here often; with the same target the proxy
    // and the Tab order are left alone.
    if (focusProxy() == target)
        return;
    setFocusProxy(target);
    // Tab from the sidebar goes on to the column beside it, not past it to
    // the toolbar below.
    if (target != sidebar_)
        QWidget::setTabOrder(sidebar_, target);
}

// The checks run from strongest to weakest: a large running import, a column held by imports_,
// tracks to show, and last the empty page. A smaller import therefore leaves the list in place
// while it runs.
void PlaylistView::showColumn() {
    auto* stack = static_cast<QStackedLayout*>(dropHost_->layout());
    LibraryManager* library = context_.library;
    // Imports of 16 files or more take the column while they run.
    if (library && library->isImporting() && library->importingTotalCount() >= PlaylistViewImports::kLargeImportFiles) {
        // Filled from the library's present values, so the page is right from the moment it
        // appears and need not wait for the next progress signal.
        importingView_->setCurrentFile(library->currentImportingFile());
        importingView_->setProgress(library->importProgress());
        stack->setCurrentWidget(importingView_);
        return;
    }
    // The page keeps the file name and progress it was last given.
    if (imports_->holdsColumn()) {
        stack->setCurrentWidget(importingView_);
        return;
    }
    if (!state_->listing().filteredTracks().empty()) {
        stack->setCurrentWidget(trackList_);
        return;
    }
    // The search is tested first: if it matches nothing, the page says so even when the playlist
    // itself has tracks, or when there are no playlists at all.
    if (!state_->listing().searchText().isEmpty())
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noResults);
    else if (state_->playlists().empty())
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noPlaylists);
    else
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noTracks);
    stack->setCurrentWidget(emptyView_);
}

QLineEdit* PlaylistView::searchField() const { return toolbar_->searchField(); }

QWidget* PlaylistView::currentColumnView() const {
    return static_cast<QStackedLayout*>(dropHost_->layout())->currentWidget();
}

void PlaylistView::refreshHeader() {
    const auto custom = state_->selectedCustomPlaylist();
    // Shown for custom playlists alone, the one kind the delete request acts on.
    toolbar_->deletePlaylistButton()->setVisible(custom != nullptr);
    // There is a title bar only in the standalone presentation; layOut makes it there.
    if (titleBar_) {
        QString name = state_->text(QStringLiteral("playlist.window.title"));
        titleBar_->setTitle(name);
    }
}

void PlaylistView::showTrackMenu(const QPoint& pos) {
    const QModelIndex index = trackList_->indexAt(pos);
    // Off the rows indexAt gives an invalid index, so buildMenu gets row -1; a null result means
    // that no menu opens.
    QMenu* menu = actions_->buildMenu(index.row());
    if (!menu)
        return;
    rowHover_->hide();
    // popup returns at once, so the menu cannot be deleted here and does it itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // For a scroll area the requested position is in the viewport's coordinates, so it is the
    // viewport that maps it, not the list.
    menu->popup(trackList_->viewport()->mapToGlobal(pos));
}

FolderImportSelectionSheet* PlaylistView::presentFolderImportSelection(const FolderImportSelection& selection) {
    // One sheet at a time: an offer still open is cancelled before the new one replaces it.
    if (folderSheet_)
        folderSheet_->cancel();
    auto* sheet = new FolderImportSelectionSheet(
        selection, [this] { imports_->forgetOffer(); },
        [this](const QList<FolderPlaylistCandidate>& chosen) { imports_->importOfferedFolders(chosen); }, this);
    // The sheet deletes itself on closing, so the pointer returned here is good only until then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    folderSheet_ = sheet;
    sheet->open();
    return sheet;
}

FolderImportSelectionSheet* PlaylistView::folderImportSheet() const {
    return folderSheet_;
}

TrackHoverDetailView* PlaylistView::hoverCard() const { return rowHover_->card(); }

// Serves three watched widgets: the search field, the track list and the column's host. Returning
// true stops the event there; what is not handled falls through to the end, so the widget still
// does its own work, as it does for the focus events.
bool PlaylistView::eventFilter(QObject* watched, QEvent* event) {
    QLineEdit* search = toolbar_->searchField();
    if (watched == search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            toolbar_->closeSearch();
            // Focus goes to the list after the search is closed. The focus-out this causes then
            // finds the search no longer shown and does nothing.
            trackList_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // With no rows there is nowhere to go, and the key is left to the field.
        if (key->key() == Qt::Key_Down && model_->rowCount() > 0) {
            trackList_->setFocus(Qt::TabFocusReason);
            if (!trackList_->currentIndex().isValid())
                trackList_->setCurrentIndex(model_->index(0));
            return true;
        }
        // Return plays what the search found: the chosen row, else the first.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && model_->rowCount() > 0) {
            const QModelIndex current = trackList_->currentIndex();
            // After a model reset there is no current row, so Return plays row 0; a row chosen
            // with the arrows keeps its place and is played instead.
            const int row = current.isValid() ? current.row() : 0;
            trackList_->setCurrentIndex(model_->index(row));
            state_->queueSync().playTrack(row);
            trackList_->viewport()->update();
            return true;
        }
    } else if (watched == trackList_ && event->type() == QEvent::FocusIn) {
        // Reached by Tab or a shortcut with no row chosen: the first row is,
        // so that Return and the arrows act at once.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // NoUpdate makes the row current without selecting it. The mouse is left out because a
        // click picks its own row.
        if (reason != Qt::MouseFocusReason && !trackList_->currentIndex().isValid() && model_->rowCount() > 0)
            trackList_->selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
    } else if (watched == trackList_ && event->type() == QEvent::KeyPress) {
        // Up from the first found row goes back to the search text.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The row is -1 when none is current, and Up leads back to the search then as well.
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier && toolbar_->isSearchShown() &&
            trackList_->currentIndex().row() <= 0) {
            search->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    if ((watched == search || watched == trackList_) && event->type() == QEvent::FocusOut) {
        // The search stays while the focus moves between its field and the
        // rows it found (Down, Up, Return there), and when a popup (a menu,
        // a completer) or another window takes it: a click on a filtered row
        // must act on that row. Anywhere else closes it.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && toolbar_->isSearchShown())
            QTimer::singleShot(0, this, [this, search] {
                // Asked one turn of the event loop later, when the focus has settled. Down from
                // the field, for example, sends a focus-out, but by now the list has the focus and
                // the search stays. The search may also have been closed meanwhile, so that is
                // checked again.
                if (!search->hasFocus() && !trackList_->hasFocus() && toolbar_->isSearchShown() &&
                    !QApplication::activePopupWidget())
                    toolbar_->closeSearch();
            });
    }
    if (watched == dropHost_) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // A dragged track is refused here: a reorder needs a place between rows, and only the
            // list can give one.
            if (drag->mimeData()->hasUrls() && !drag->mimeData()->hasFormat(PlaylistTrackListModel::kTrackIDMimeType))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = PlaylistImportLogic::localFileURLs(*drop->mimeData());
            drop->acceptProposedAction();
            // A drop on the column names no gap, so no position is given, unlike in
            // importDroppedBetweenRows.
            imports_->importIntoSelection(urls, std::nullopt);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlaylistView::openImportFilesPanel() {
    FileDialogs::shared().openFiles(this, FilePanel::importMusic, QString(),
                                    QStringList(MediaFormats::supportedMediaExtensions().values()),
                                    [self = QPointer<PlaylistView>(this)](QStringList paths) {
                                        // The answer comes through a callback, by which time the
                                        // view may be gone; the QPointer is null then. An empty
                                        // choice imports nothing.
                                        if (!self || paths.isEmpty())
                                            return;
                                        QList<QUrl> urls;
                                        for (const QString& path : paths)
                                            urls << QUrl::fromLocalFile(path);
                                        self->imports_->importIntoSelection(urls, std::nullopt);
                                    });
}

void PlaylistView::openImportFolderPanel() {
    FileDialogs::shared().chooseFolder(this, FilePanel::importFolder,
                                       state_->text(QStringLiteral("common.importFolder")),
                                       [self = QPointer<PlaylistView>(this)](std::optional<QString> path) {
                                           // The same guard for a view that has gone, plus a
                                           // missing or empty path. The folder is only offered
                                           // here; folderSelectionReady brings up the sheet in
                                           // which playlists are chosen.
                                           if (self && path && !path->isEmpty())
                                               self->imports_->offerFolderImport(QUrl::fromLocalFile(*path));
                                       });
}

void PlaylistView::keyPressEvent(QKeyEvent* event) {
    // Reaches here only when the focused child left the key alone: a text
    // field keeps Ctrl+Backspace for deleting a word.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::ControlModifier) {
        actions_->requestMoveCurrentTrackToTrash();
        return;
    }
    // Other keys go to QWidget, which leaves them unaccepted so that a parent can still use them.
    QWidget::keyPressEvent(event);
}

void PlaylistView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The list's style sheet makes it transparent, so this fill is the background seen behind the
    // rows.
    p.fillRect(rect(), ThemeTokens::current().background);
}

void PlaylistView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toast column ends 16 px above the view's bottom.
    toastContainer_->setGeometry(0, 0, width(), height() - 16);
    // Raised again in case a child made since then lies above it. The container covers the view's
    // full width, and at a height of 480 it is 464 tall.
    toastContainer_->raise();
    refreshHeader();
}

void PlaylistView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Folded while the list is looked at, long before a letter is typed.
    state_->listing().searchIndex().prepare();
}

// Tells ViewFactories how to make this section's content. The check for a library matters to the
// view: the favourite hooks in makeRowDelegate use it directly. The widget is made without a
// parent, so the one who asks for it has to place it.
void registerPlaylistView() {
    ViewFactories::setSectionContent(LibrarySection::playlist, [](const AppContext& context) -> QWidget* {
        if (!context.library)
            return new QWidget;  // the library arrives later; the content is then rebuilt
        return new PlaylistView(context);
    });
}

}  // namespace corvanel
