#include "ui/library/PlaylistView.h"

#include "ui/kit/FileDialogs.h"
#include "ui/kit/ViewFactories.h"
#include "library/FolderMonitor.h"
#include "library/PlaylistImport.h"
#include "library/CloudDownloadState.h"
#include "library/LibraryManager.h"
#include "model/FileAvailabilityService.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/SortType.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "player/PlayerManager.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastView.h"
#include "ui/library/FolderImportSelectionSheet.h"
#include "ui/library/ImagePicker.h"
#include "model/MediaFormats.h"
#include "model/SettingsManager.h"
#include "platform/files/DirectoryListing.h"
#include "ui/library/ImportMusicButton.h"
#include "ui/library/PlaylistEmptyStateView.h"
#include "ui/library/PlaylistImportLogic.h"
#include "ui/library/PlaylistImportingView.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/RemoteSourceRefresher.h"
#include "ui/library/TrackHoverDetailView.h"
#include "ui/library/TrackMetadataEditView.h"
#include "ui/library/TrackRowDelegate.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "web/PodcastEpisodeDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QDir>
#include <utility>
#include <QFocusEvent>
#include <QThreadPool>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <algorithm>

namespace corvanel {
namespace {

// Imports of this many files take the track column while they run.
constexpr int kLargeImportFiles = 16;

void defaultConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirmText,
                         std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Cancel, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes = box->addButton(confirmText, QMessageBox::DestructiveRole);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, confirmed = std::move(confirmed)](QAbstractButton* b) {
        if (b == yes)
            confirmed();
    });
    box->open();
}

void defaultNameRequest(QWidget* parent, const QString& title, const QString& message,
                        std::function<void(const QString&)> chosen) {
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(message);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog, std::move(chosen));
    dialog->open();
}

// "3 skipped: Kavio does not play .ogg, .opus"
QString unplayedMessage(const QString& format, const UnplayedFiles& unplayed) {
    return LocalizationManager::fillPlaceholders(format, {QString::number(unplayed.count), unplayed.extensionList()});
}

const std::vector<std::pair<SortType, const char*>> kSortEntries{
    {SortType::title, "sort.byTitle"},       {SortType::fileName, "sort.byFileName"},
    {SortType::artist, "sort.byArtist"},     {SortType::album, "sort.byAlbum"},
    {SortType::duration, "sort.byDuration"}, {SortType::dateAdded, "sort.byDateAdded"},
};

}  // namespace

PlaylistView::PlaylistView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), toasts_(std::make_unique<ToastManager>()), confirm_(defaultConfirmation),
      askName_(defaultNameRequest), imagePicker_(&ImagePicker::standard()), revealer_(&FileRevealer::shared()),
      token_(std::make_unique<CancellationToken>()) {
    state_ = std::make_unique<PlaylistViewState>(PlaylistViewState::Services{
        context.library, context.player, nullptr, toasts_.get(), context.localization,
        context.library ? &RemoteSourceRefresher::standard(*context.library) : nullptr});
    auto text = [this](const QString& key) { return state_->text(key); };
    const ThemeTokens theme = ThemeTokens::current();
    setAccessibleName(text(QStringLiteral("playlist.window.title")));

    const bool detached = context.presentation.kind() == LibrarySectionPresentation::Kind::detachedWindow &&
                          context.presentation.section() == LibrarySection::playlist;
    QPalette pal;
    PlaylistSidebarView::Callbacks callbacks;
    callbacks.onSelect = [this](const PlaylistIdentifier& id) { state_->selectPlaylist(id); };
    callbacks.onRenamePlaylist = [this](const QUuid& id, const QString& name) {
        // After the editor has closed: the reload rebuilds the rows.
        QTimer::singleShot(0, this, [this, id, name] { state_->renamePlaylist(state_->playlistWithID(id), name); });
    };
    callbacks.onClearPlaylist = [this, text](const QUuid& id) {
        const auto p = state_->playlistWithID(id);
        if (!p)
            return;
        confirm_(this, text(QStringLiteral("playlist.alert.clearPlaylist.title")),
                 LocalizationManager::fillPlaceholders(text(QStringLiteral("playlist.alert.clearPlaylist.message")),
                                                       {p->name()}),
                 text(QStringLiteral("common.clear")), [this, id] {
                     state_->clearPlaylist(state_->playlistWithID(id));
                 });
    };
    callbacks.onDeletePlaylist = [this](const QUuid& id) { requestDeletePlaylist(id); };
    callbacks.onDropFiles = [this](const QList<QUrl>& urls, const PlaylistIdentifier& id) {
        importURLs(urls, id, std::nullopt);
    };
    callbacks.text = text;
    callbacks.onDropFolder = [this](const QList<QUrl>& urls) {
        // Folders become playlists; plain files there (no folder among them)
        // go where files dropped on the list go, rather than nowhere.
        const bool anyFolder = std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
            return DirectoryListing::kindOf(url.toLocalFile()) == DirectoryEntry::Kind::directory;
        });
        if (anyFolder)
            createPlaylistsFromFolders(urls);
        else
            handleDroppedURLs(urls, std::nullopt);
    };
    sidebar_ = new PlaylistSidebarView(callbacks, this);
    sidebar_->setMinimumWidth(100);
    sidebar_->setMaximumWidth(128);

    // ---- bottom toolbar pieces ----
    auto glowButton = [this](const char* icon, const QString& label) {
        auto* b = new GlowIconButton(QLatin1String(icon), 28, 12, this);
        b->setGlowOpacity(0.9);
        b->setGlowRadius(8);
        b->setReadableOnPlayerGround(true);
        b->setLabel(label);
        return b;
    };
    newButton_ = glowButton("plus", text(QStringLiteral("playlist.alert.newPlaylist.title")));
    connect(newButton_, &QAbstractButton::clicked, this, &PlaylistView::requestNewPlaylist);
    deleteButton_ = glowButton("minus", text(QStringLiteral("playlist.alert.deletePlaylist.title")));
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
        if (const auto p = state_->selectedCustomPlaylist())
            requestDeletePlaylist(p->id());
    });
    searchBox_ = new QFrame(this);
    searchBox_->setObjectName(QStringLiteral("playlistSearchBox"));
    auto* boxLayout = new QHBoxLayout(searchBox_);
    boxLayout->setContentsMargins(8, 4, 8, 4);
    boxLayout->setSpacing(4);
    auto* lens = new QLabel(searchBox_);
    lens->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), QSize(10, 10), theme.secondaryText,
                                        devicePixelRatioF()));
    search_ = new QLineEdit(searchBox_);
    search_->setPlaceholderText(text(QStringLiteral("playlist.search.placeholder")));
    search_->setAccessibleName(text(QStringLiteral("common.search")));
    search_->setFrame(false);
    search_->setFixedWidth(100);
    search_->setFont(ThemeTokens::systemFont(10.25));
    search_->setMaxLength(10000);
    pal = search_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, theme.primaryText);
    pal.setColor(QPalette::PlaceholderText, withOpacity(theme.secondaryText, 0.8));
    search_->setPalette(pal);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        state_->setSearchText(t);
        clearSearchButton_->setVisible(!t.isEmpty());
    });
    clearSearchButton_ = new GlowIconButton(QStringLiteral("xmark.circle.fill"), 16, 12, searchBox_);
    clearSearchButton_->setLabel(text(QStringLiteral("common.clear")));
    clearSearchButton_->setFocusPolicy(Qt::NoFocus);
    connect(clearSearchButton_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    // Hidden, it still keeps its place: the box does not change width.
    QSizePolicy keep = clearSearchButton_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    clearSearchButton_->setSizePolicy(keep);
    clearSearchButton_->hide();
    boxLayout->addWidget(lens);
    boxLayout->addWidget(search_);
    boxLayout->addWidget(clearSearchButton_);
    searchBox_->setStyleSheet(QStringLiteral("QFrame#playlistSearchBox { background: %1; border-radius: 5px; }")
                                  .arg(theme.surface.name(QColor::HexArgb)));
    searchBox_->hide();

    importButton_ = new QToolButton(this);
    importButton_->setIcon(
        SymbolIcons::icon(QStringLiteral("tray.and.arrow.down"), readableOn(theme.accent, theme.playerBackground)));
    importButton_->setIconSize(QSize(14, 14));
    importButton_->setFixedSize(28, 28);
    importButton_->setAutoRaise(true);
    importButton_->setPopupMode(QToolButton::InstantPopup);
    importButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    importButton_->setToolTip(text(QStringLiteral("playlist.button.importMusic")));
    importButton_->setAccessibleName(importButton_->toolTip());
    auto* importMenu = new QMenu(importButton_);
    connect(importMenu, &QMenu::aboutToShow, this, [this, importMenu] { fillImportMenu(importMenu); });
    importButton_->setMenu(importMenu);

    searchToggle_ = glowButton("magnifyingglass", text(QStringLiteral("common.search")));
    connect(searchToggle_, &QAbstractButton::clicked, this, &PlaylistView::toggleSearch);

    sortButton_ = new QToolButton(this);
    sortButton_->setIcon(
        SymbolIcons::icon(QStringLiteral("align.horizontal.right"), readableOn(theme.accent, theme.playerBackground)));
    sortButton_->setIconSize(QSize(12, 12));
    sortButton_->setFixedSize(28, 28);
    sortButton_->setAutoRaise(true);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    sortButton_->setToolTip(text(QStringLiteral("sort.customOrder")));
    sortButton_->setAccessibleName(sortButton_->toolTip());
    new GlowButtonModifier(sortButton_, 0.8, 8, 1.0);
    auto* sortMenu = new QMenu(sortButton_);
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] { fillSortMenu(sortMenu); });
    sortButton_->setMenu(sortMenu);

    auto* stackHost = new QWidget(this);
    auto* stack = new QStackedLayout(stackHost);
    model_ = new PlaylistTrackListModel(*state_, this);
    trackList_ = new QListView(stackHost);
    trackList_->setModel(model_);
    trackList_->setUniformItemSizes(true);
    trackList_->setFrameShape(QFrame::NoFrame);
    trackList_->setMouseTracking(true);
    trackList_->setAttribute(Qt::WA_Hover);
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
    trackList_->setAccessibleName(text(QStringLiteral("playlist.window.title")));
    trackList_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    TrackRowDelegate::Hooks hooks;
    hooks.trackAt = [this](int row) { return model_->trackAt(row); };
    hooks.currentTrackID = [this] {
        const auto t = context_.player ? context_.player->currentTrack() : nullptr;
        return t ? t->id() : QUuid();
    };
    hooks.isFavorite = [this](const Track& t) { return context_.library->isFavorite(t); };
    hooks.toggleFavorite = [this](const std::shared_ptr<Track>& t) {
        if (context_.library->isFavorite(*t))
            context_.library->removeFromFavorites(t);
        else
            context_.library->addToFavorites(t);
        trackList_->viewport()->update();
    };
    hooks.text = text;
    hooks.isHighlighted = [this](const Track& t) {
        const auto h = state_->highlightedTrackID();
        return h && *h == t.id();
    };
    hooks.isFileMissing = [](const Track& t) { return FileAvailabilityService::shared().isUnavailable(t.id()); };
    hooks.downloadStatus = [](const Track& t) { return CloudDownloadState::shared().status(t.id()); };
    connect(&FileAvailabilityService::shared(), &FileAvailabilityService::unavailableTrackIDsChanged,
            trackList_->viewport(), [this] { trackList_->viewport()->update(); });
    connect(&CloudDownloadState::shared(), &CloudDownloadState::downloadingTracksChanged, trackList_->viewport(),
            [this] { trackList_->viewport()->update(); });
    trackList_->viewport()->installEventFilter(this);
    trackList_->installEventFilter(this);
    trackList_->setItemDelegate(new TrackRowDelegate(hooks, trackList_));
    connect(trackList_, &QListView::activated, this, [this](const QModelIndex& index) {
        state_->playTrack(index.row());
        trackList_->viewport()->update();
    });
    connect(trackList_, &QWidget::customContextMenuRequested, this, &PlaylistView::showTrackMenu);
    connect(model_, &PlaylistTrackListModel::filesDropped, this, [this](const QList<QUrl>& urls, int gap) {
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
        importURLs(urls, PlaylistIdentifier::custom(p->id()), at);
    });
    emptyView_ = new PlaylistEmptyStateView([this] { openImportFilesPanel(); }, stackHost);
    importingView_ = new PlaylistImportingView(stackHost);
    stack->addWidget(trackList_);
    stack->addWidget(emptyView_);
    stack->addWidget(importingView_);
    // Files dropped anywhere on the column go into the selected playlist.
    stackHost->setAcceptDrops(true);
    stackHost->installEventFilter(this);
    dropHost_ = stackHost;

    auto divider = [this, &theme](bool vertical) {
        auto* d = new QFrame(this);
        if (vertical)
            d->setFixedWidth(1);
        else
            d->setFixedHeight(1);
        d->setAutoFillBackground(true);
        QPalette dp = d->palette();
        dp.setColor(QPalette::Window, theme.surface);
        d->setPalette(dp);
        return d;
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    if (context.presentation.kind() == LibrarySectionPresentation::Kind::standalone) {
        TitleBarView::Options options;
        options.title = text(QStringLiteral("playlist.window.title"));
        options.presentation = context.presentation;
        titleBar_ = new TitleBarView(options, this);
        root->addWidget(titleBar_);
        root->addWidget(divider(false));
    }
    columns_ = new QWidget(this);
    auto* row = new QHBoxLayout(columns_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar_, 120);
    row->addWidget(divider(true));
    row->addWidget(stackHost, 276);
    if (detached) {
        setMinimumWidth(396);
        columns_->setMinimumHeight(240);
    } else {
        setFixedWidth(396);
        columns_->setFixedHeight(360);
    }
    root->addWidget(columns_, detached ? 1 : 0);
    root->addWidget(divider(false));
    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(12, 4, 12, 6);
    bar->setSpacing(8);
    bar->addWidget(newButton_);
    bar->addWidget(deleteButton_);
    toolbarSpace_ = new QWidget(toolbar_);
    toolbarSpace_->setFixedHeight(16);
    toolbarSpace_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolbarSpace_->installEventFilter(this);
    bar->addWidget(toolbarSpace_, 1);
    bar->addWidget(searchBox_);
    bar->addWidget(importButton_);
    bar->addWidget(searchToggle_);
    bar->addWidget(sortButton_);
    root->addWidget(toolbar_);
    if (!detached)
        root->addStretch(1);

    toastContainer_ = new ToastContainerView(toasts_.get(), this);
    toastContainer_->raise();

    // ---- keys ----
    // Ctrl+F reaches the search field; Escape there clears it and goes back
    // to the list.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        searchBox_->show();
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    search_->installEventFilter(this);
    // Space plays and pauses, except in the drawer, where the main window's
    // own Space would make two equal shortcuts (Qt then fires neither).
    if (context.presentation.kind() != LibrarySectionPresentation::Kind::drawer) {
        auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(space, &QShortcut::activated, this, [this] {
            if (!context_.player)
                return;
            if (context_.player->playbackState().isPlaying())
                context_.player->pause();
            else
                context_.player->play();
        });
    }

    // ---- state ----
    if (LibraryManager* library = context_.library) {
        connect(library, &LibraryManager::isImportingChanged, this, [this] { refreshColumn(); });
        connect(library, &LibraryManager::importingTotalCountChanged, this, [this] { refreshColumn(); });
        connect(library, &LibraryManager::currentImportingFileChanged, this,
                [this](const QString& name) { importingView_->setCurrentFile(name); });
        connect(library, &LibraryManager::importProgressChanged, this,
                [this](double p) { importingView_->setProgress(p); });
    }
    connect(state_.get(), &PlaylistViewState::shownTracksChanged, this, &PlaylistView::refreshTracks);
    connect(state_.get(), &PlaylistViewState::playlistsChanged, this,
            [this] { sidebar_->setPlaylists(state_->playlists()); });
    connect(state_.get(), &PlaylistViewState::sidebarRebuildRequested, this,
            [this] { sidebar_->setPlaylists(state_->playlists()); });
    connect(state_.get(), &PlaylistViewState::selectionChanged, this, [this] {
        sidebar_->setSelectedPlaylist(state_->selectedPlaylist());
        refreshHeader();
        // Another list opens at its first row, not where the last one was left.
        openAtTop_ = true;
    });
    connect(state_.get(), &PlaylistViewState::highlightedTrackChanged, this, [this](const QUuid& id) {
        trackList_->viewport()->update();
        const int r = id.isNull() ? -1 : model_->rowOf(id);
        if (r >= 0) {
            // A row already on screen is not scrolled; another comes to the top.
            const QRect shown = trackList_->visualRect(model_->index(r));
            if (!trackList_->viewport()->rect().contains(shown))
                trackList_->scrollTo(model_->index(r), QAbstractItemView::PositionAtTop);
            trackList_->setCurrentIndex(model_->index(r));
        }
    });
    if (context_.player)
        connect(context_.player, &PlayerManager::currentTrackChanged, this, [this] {
            trackList_->viewport()->update();
            state_->revealCurrentTrack();
        });
    NotificationCenter::defaultCenter().addObserver(PlaylistViewState::kPlaylistDidUpdate, this,
                                                    [this](const Notification&) { state_->handlePlaylistDidUpdate(); });
    state_->loadPlaylistsAndRestoreSelection();
    sidebar_->setPlaylists(state_->playlists());
    sidebar_->setSelectedPlaylist(state_->selectedPlaylist());
    refreshTracks();
}

PlaylistView::~PlaylistView() {
    token_->cancel();
}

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

void PlaylistView::refreshColumn() {
    showColumn();
    // Keys sent to the view (the section opened from the keyboard) go to what
    // the column shows: a hidden list as the focus proxy takes them nowhere
    // and ends the Tab chain there.
    QWidget* target = trackList_;
    if (currentColumnView() == emptyView_) {
        if (emptyView_->importButton()->isVisibleTo(emptyView_))
            target = emptyView_->importButton();
        else if (searchBox_->isVisibleTo(this))
            target = searchField();
        else
            target = sidebar_;
    } else if (currentColumnView() == importingView_) {
        target = sidebar_;
    }
    if (focusProxy() == target)
        return;
    setFocusProxy(target);
    // Tab from the sidebar goes on to the column beside it, not past it to
    // the toolbar below.
    if (target != sidebar_)
        QWidget::setTabOrder(sidebar_, target);
}

void PlaylistView::showColumn() {
    auto* stack = static_cast<QStackedLayout*>(dropHost_->layout());
    LibraryManager* library = context_.library;
    // Imports of 16 files or more take the column while they run.
    if (library && library->isImporting() && library->importingTotalCount() >= kLargeImportFiles) {
        importingView_->setCurrentFile(library->currentImportingFile());
        importingView_->setProgress(library->importProgress());
        stack->setCurrentWidget(importingView_);
        return;
    }
    if (largeDrops_ > 0) {
        stack->setCurrentWidget(importingView_);
        return;
    }
    if (!state_->filteredTracks().empty()) {
        stack->setCurrentWidget(trackList_);
        return;
    }
    if (!state_->searchText().isEmpty())
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noResults);
    else if (state_->playlists().empty())
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noPlaylists);
    else
        emptyView_->setMode(PlaylistEmptyStateView::Mode::noTracks);
    stack->setCurrentWidget(emptyView_);
}

QWidget* PlaylistView::currentColumnView() const {
    return static_cast<QStackedLayout*>(dropHost_->layout())->currentWidget();
}

void PlaylistView::refreshHeader() {
    const auto custom = state_->selectedCustomPlaylist();
    deleteButton_->setVisible(custom != nullptr);
    if (titleBar_) {
        QString name = state_->text(QStringLiteral("playlist.window.title"));
        titleBar_->setTitle(name);
    }
}

void PlaylistView::toggleSearch() {
    if (searchBox_->isVisible()) {
        closeSearch();
        return;
    }
    searchBox_->show();
    search_->setFocus(Qt::OtherFocusReason);
    // Folded already unless the tracks just changed.
    state_->prepareSearch();
}

void PlaylistView::closeSearch() {
    search_->clear();
    if (searchBox_->isVisible()) {
        const bool hadFocus = search_->hasFocus();
        searchBox_->hide();
        if (hadFocus)
            searchToggle_->setFocus(Qt::OtherFocusReason);
    }
}

bool PlaylistView::isSearchShown() const {
    return searchBox_->isVisible();
}

void PlaylistView::fillImportMenu(QMenu* menu) {
    menu->clear();
    const ThemeTokens theme = ThemeTokens::current();
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.badge.plus"), theme.primaryText),
                    state_->text(QStringLiteral("playlist.button.importMusic")), this,
                    &PlaylistView::openImportFilesPanel);
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.fill.badge.plus"), theme.primaryText),
                    state_->text(QStringLiteral("common.importFolder")), this, &PlaylistView::openImportFolderPanel);
    if (!state_->selectedCustomPlaylist())
        return;
    menu->addSeparator();
    if (!state_->selectedPlaylistIsRemote())
        return;
    const bool busy = state_->isRefreshingRemoteSource();
    QAction* refresh = menu->addAction(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), theme.primaryText),
                                       state_->text(busy ? QStringLiteral("common.loading")
                                                         : QStringLiteral("common.refresh")),
                                       this, [this] { state_->refreshRemoteSourceIfNeeded(true); });
    refresh->setEnabled(!busy);
}

void PlaylistView::fillSortMenu(QMenu* menu) {
    menu->clear();
    for (const auto& [type, key] : kSortEntries) {
        QString label = state_->text(QLatin1String(key));
        if (state_->currentSortType() == type)
            label += state_->currentSortAscending() ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
        menu->addAction(label, this, [this, type = type] { state_->selectSortType(type); });
    }
    menu->addAction(state_->text(QStringLiteral("sort.customOrder")), this,
                    [this] { state_->selectSortType(SortType::customOrder); });
}

void PlaylistView::requestNewPlaylist() {
    askName_(this, state_->text(QStringLiteral("playlist.alert.newPlaylist.title")),
             state_->text(QStringLiteral("playlist.alert.newPlaylist.message")),
             [this](const QString& name) { state_->createPlaylist(name); });
}

void PlaylistView::requestDeletePlaylist(const QUuid& id) {
    const auto p = state_->playlistWithID(id);
    if (!p)
        return;
    confirm_(this, state_->text(QStringLiteral("playlist.alert.deletePlaylist.title")),
             LocalizationManager::fillPlaceholders(
                 state_->text(QStringLiteral("playlist.alert.deletePlaylist.messageNamed")), {p->name()}),
             state_->text(QStringLiteral("common.delete")), [this, id] { state_->deletePlaylist(id); });
}

void PlaylistView::requestMoveCurrentTrackToTrash() {
    const auto current = context_.player ? context_.player->currentTrack() : nullptr;
    if (!current || !state_->selectedPlaylist() ||
        state_->selectedPlaylist()->kind() != PlaylistIdentifier::Kind::custom)
        return;
    confirm_(this, state_->text(QStringLiteral("playlist.alert.moveToTrash.title")),
             LocalizationManager::fillPlaceholders(
                 state_->text(QStringLiteral("playlist.alert.moveToTrash.messageNamed")), {current->title()}),
             state_->text(QStringLiteral("playlist.contextMenu.moveToTrash")),
             [this, current] { state_->moveTrackToTrash(current); });
}

void PlaylistView::showTrackMenu(const QPoint& pos) {
    const QModelIndex index = trackList_->indexAt(pos);
    QMenu* menu = buildTrackMenu(index.row());
    if (!menu)
        return;
    hideHoverCard();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(trackList_->viewport()->mapToGlobal(pos));
}

QMenu* PlaylistView::buildTrackMenu(int row) {
    const auto track = model_->trackAt(row);
    if (!track)
        return nullptr;
    const ThemeTokens theme = ThemeTokens::current();
    auto icon = [&theme](const char* name) { return SymbolIcons::icon(QLatin1String(name), theme.primaryText); };
    auto text = [this](const char* key) { return state_->text(QLatin1String(key)); };
    auto* menu = new QMenu(this);
    menu->addAction(icon("play.fill"), text("playlist.contextMenu.play"), this, [this, row] {
        state_->playTrack(row);
        trackList_->viewport()->update();
    });
    menu->addAction(icon("text.line.first.and.arrowtriangle.forward"), text("playlist.contextMenu.playNext"), this,
                    [this, track] { state_->playNext(track); });
    menu->addSeparator();
    menu->addAction(icon("folder.fill"), text("playlist.contextMenu.showInFinder"), this,
                    [this, track] { revealTrackInFileManager(track); });
    menu->addAction(icon("square.and.arrow.up"), text("playlist.contextMenu.shareTrackFile"), this,
                    [this, track] { shareTrackFile(track); });
    menu->addSeparator();
    menu->addAction(icon("square.and.pencil"), text("track.edit.menu"), this, [this, track] { editTrack(track); });
    // Worked out now, as the menu opens: the entry acts on what it showed.
    if (auto details = PodcastEpisodeDetails::fromTrack(*track)) {
        QAction* info = menu->addAction(icon("info.circle"), text("track.info.menu"), this,
                                        [this, details = *details] { showEpisodeDetails(details); });
        info->setObjectName(QStringLiteral("info"));
    }
    // The share card comes with its view; without one there is nothing to offer.
    if (LyricShareSheet::hasShareView()) {
        QAction* share = menu->addAction(icon("text.below.photo"), text("ios.lyricShare.title"), this,
                                         [this, track] { shareLyrics(track); });
        share->setObjectName(QStringLiteral("lyricShare"));
    }
    QMenu* addTo = menu->addMenu(icon("plus.circle"), text("playlist.contextMenu.addTo"));
    const auto selected = state_->selectedPlaylist();
    const bool custom = selected && selected->kind() == PlaylistIdentifier::Kind::custom;
    for (const auto& p : state_->playlists()) {
        if (custom && p->id() == selected->uuid())
            continue;
        QString name = p->name().simplified();
        if (name.isEmpty())
            name = text("playlist.contextMenu.untitled");
        QAction* a = addTo->addAction(icon("list.bullet"), QFontMetrics(menu->font()).elidedText(name, Qt::ElideRight, 240));
        connect(a, &QAction::triggered, this, [this, track, id = p->id()] {
            state_->addTrackToPlaylist(track, state_->playlistWithID(id));
        });
    }
    if (addTo->isEmpty())
        addTo->addAction(text("playlist.empty.noPlaylists"))->setEnabled(false);
    menu->addSeparator();
    if (custom) {
        const QUuid id = selected->uuid();
        menu->addAction(icon("minus.circle.fill"), text("common.remove"), this,
                        [this, id, track] { state_->removeTrackFromPlaylist(id, track); });
        menu->addAction(icon("trash.fill"), text("playlist.contextMenu.moveToTrash"), this, [this, track] {
            confirm_(this, state_->text(QStringLiteral("playlist.alert.moveToTrash.title")),
                     LocalizationManager::fillPlaceholders(
                         state_->text(QStringLiteral("playlist.alert.moveToTrash.messageNamed")), {track->title()}),
                     state_->text(QStringLiteral("playlist.contextMenu.moveToTrash")),
                     [this, track] { state_->moveTrackToTrash(track); });
        });
    }
    return menu;
}

void PlaylistView::revealTrackInFileManager(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    const auto url = track->fileURL();
    if (url && url->isLocalFile() && revealer_)
        revealer_->reveal(*url);
}

void PlaylistView::shareTrackFile(const std::shared_ptr<Track>& track) {
    const auto url = track ? PlaylistViewState::shareableFileURL(*track) : std::nullopt;
    if (!url) {
        toasts_->show(ToastType::warning, state_->text(QStringLiteral("playlist.alert.shareTrackUnavailable.message")),
                      3.0);
        return;
    }
    // No share sheet here: copying the file (as a file, for pasting into a
    // file manager or a mail) and revealing it are what the desktop offers.
    if (shareMenu_)
        shareMenu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ThemeTokens theme = ThemeTokens::current();
    menu->addAction(SymbolIcons::icon(QStringLiteral("doc.on.doc"), theme.primaryText),
                    state_->text(QStringLiteral("common.copy")), this, [url = *url] {
                        auto* data = new QMimeData;
                        data->setUrls({url});
                        QApplication::clipboard()->setMimeData(data);
                    });
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.fill"), theme.primaryText),
                    state_->text(QStringLiteral("playlist.contextMenu.showInFinder")), this,
                    [this, track] { revealTrackInFileManager(track); });
    shareMenu_ = menu;
    menu->popup(mapToGlobal(rect().center()));
}

QMenu* PlaylistView::shareMenu() const {
    return shareMenu_;
}

TrackMetadataEditView* PlaylistView::editTrack(const std::shared_ptr<Track>& track) {
    if (!track || !context_.library)
        return nullptr;
    if (editor_)
        editor_->close();
    auto* editor = new TrackMetadataEditView(*context_.library, track, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setImagePicker(imagePicker_);
    editor->setConfirmation(confirm_);
    connect(editor, &QDialog::accepted, this, [this] { state_->libraryTracksChanged(); });
    editor_ = editor;
    editor->open();
    return editor;
}

void PlaylistView::showEpisodeDetails(const PodcastEpisodeDetails& details) {
    auto* sheet = new PodcastEpisodeDetailsView(details, {}, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

LyricShareSheet* PlaylistView::shareLyrics(const std::shared_ptr<Track>& track) {
    if (!track)
        return nullptr;
    if (lyricShareSheet_)
        lyricShareSheet_->close();
    auto* sheet = new LyricShareSheet(context_, track, makeLyricsManager_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    lyricShareSheet_ = sheet;
    sheet->open();
    return sheet;
}

LyricShareSheet* PlaylistView::lyricShareSheet() const { return lyricShareSheet_; }

TrackMetadataEditView* PlaylistView::trackEditor() const {
    return editor_;
}

FolderImportSelectionSheet* PlaylistView::presentFolderImportSelection(const FolderImportSelection& selection) {
    if (folderSheet_)
        folderSheet_->cancel();
    auto* sheet = new FolderImportSelectionSheet(
        selection, [this] { unlistedUnplayed_ = {}; },
        [this](const QList<FolderPlaylistCandidate>& chosen) { importSelectedFolders(chosen); },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    folderSheet_ = sheet;
    sheet->open();
    return sheet;
}

FolderImportSelectionSheet* PlaylistView::folderImportSheet() const {
    return folderSheet_;
}

void PlaylistView::importSelectedFolders(const QList<FolderPlaylistCandidate>& candidates) {
    // What the sheet never listed (folders of formats Kavio does not play)
    // is told with the import of what it did.
    importFolderCandidates(candidates, std::exchange(unlistedUnplayed_, UnplayedFiles{}));
}

TrackHoverDetailView* PlaylistView::hoverCard() const {
    return hoverCard_ && hoverCard_->isVisible() ? hoverCard_ : nullptr;
}

void PlaylistView::hoverRow(int row) {
    if (row == hoveredRow_)
        return;
    hoveredRow_ = row;
    hoverTimer_.cancel();
    hideHoverCard();
    if (row < 0)
        return;
    const auto track = model_->trackAt(row);
    if (!track)
        return;
    hoverTimer_ = Clock::shared().schedule(0.45, this, [this, row, id = track->id()] {
        const auto t = model_->trackAt(row);
        if (hoveredRow_ != row || !t || t->id() != id || !trackList_->isVisible() || !window()->isActiveWindow())
            return;
        if (!hoverCard_)
            hoverCard_ = new TrackHoverDetailView(this);
        hoverCard_->setTrack(*t, state_->text(QStringLiteral("track.unknown.title")),
                             state_->text(QStringLiteral("track.unknown.artist")));
        // Beside the row's trailing edge, kept on the row's screen.
        const QRect rowRect = trackList_->visualRect(model_->index(row));
        QPoint at = trackList_->viewport()->mapToGlobal(QPoint(rowRect.right() + 8, rowRect.top()));
        if (const QScreen* screen = trackList_->screen()) {
            const QRect area = screen->availableGeometry();
            if (at.x() + hoverCard_->width() > area.right())
                at.setX(trackList_->viewport()->mapToGlobal(rowRect.topLeft()).x() - hoverCard_->width() - 8);
            at.setX(std::max(area.left(), at.x()));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - hoverCard_->height())));
        }
        hoverCard_->move(at);
        hoverCard_->show();
    });
}

void PlaylistView::hideHoverCard() {
    if (hoverCard_)
        hoverCard_->hide();
}

bool PlaylistView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trackList_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() == Qt::NoButton)
                hoverRow(trackList_->indexAt(mouse->position().toPoint()).row());
            else
                hoverRow(-1);
            break;
        }
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::DragEnter:
            hoverRow(-1);
            break;
        default:
            break;
        }
    } else if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            closeSearch();
            trackList_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Down && model_->rowCount() > 0) {
            trackList_->setFocus(Qt::TabFocusReason);
            if (!trackList_->currentIndex().isValid())
                trackList_->setCurrentIndex(model_->index(0));
            return true;
        }
        // Return plays what the search found: the chosen row, else the first.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && model_->rowCount() > 0) {
            const QModelIndex current = trackList_->currentIndex();
            const int row = current.isValid() ? current.row() : 0;
            trackList_->setCurrentIndex(model_->index(row));
            state_->playTrack(row);
            trackList_->viewport()->update();
            return true;
        }
    } else if (watched == trackList_ && event->type() == QEvent::FocusIn) {
        // Reached by Tab or a shortcut with no row chosen: the first row is,
        // so that Return and the arrows act at once.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && !trackList_->currentIndex().isValid() && model_->rowCount() > 0)
            trackList_->selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
    } else if (watched == trackList_ && event->type() == QEvent::KeyPress) {
        // Up from the first found row goes back to the search text.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier && searchBox_->isVisible() &&
            trackList_->currentIndex().row() <= 0) {
            search_->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    if ((watched == search_ || watched == trackList_) && event->type() == QEvent::FocusOut) {
        // The search stays while the focus moves between its field and the
        // rows it found (Down, Up, Return there), and when a popup (a menu,
        // a completer) or another window takes it: a click on a filtered row
        // must act on that row. Anywhere else closes it.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && searchBox_->isVisible())
            QTimer::singleShot(0, this, [this] {
                if (!search_->hasFocus() && !trackList_->hasFocus() && searchBox_->isVisible() &&
                    !QApplication::activePopupWidget())
                    closeSearch();
            });
    }
    if (watched == toolbarSpace_ && event->type() == QEvent::MouseButtonPress) {
        if (searchBox_->isVisible())
            closeSearch();
        return true;
    }
    if (watched == dropHost_) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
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
            handleDroppedURLs(urls, std::nullopt);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The import roads run as coroutines that outlive the view: they hold a
// guarded pointer and stop touching the view once it is gone (the library's
// import itself always completes).
struct PlaylistViewImports {
    // Walks get threads of their own: the shared pool may be busy with the
    // library's own background work.
    static QThreadPool* pool() {
        static QThreadPool* instance = [] {
            auto* p = new QThreadPool;
            p->setMaxThreadCount(2);
            p->setObjectName(QStringLiteral("com.corvanel.playlist-import-walk"));
            return p;
        }();
        return instance;
    }

    struct Expanded {
        QList<QUrl> audio;
        QList<QUrl> folders;
        UnplayedFiles unplayed;
    };

    static void tellUnplayed(PlaylistView& view, const UnplayedFiles& unplayed) {
        if (unplayed.isEmpty())
            return;
        Console::print(QStringLiteral("ℹ️ [PlaylistView] Skipped %1 files in formats Kavio does not play (%2)")
                           .arg(unplayed.count)
                           .arg(unplayed.extensionList()));
        view.toasts_->show(ToastType::warning,
                           unplayedMessage(view.state_->text(QStringLiteral("playlist.toast.unsupportedSkipped")),
                                           unplayed),
                           4.0);
    }

    static void addMonitoring(const QUrl& folder, const QUuid& playlistID, const QString& failureLine) {
        FolderMonitor* monitor = FolderMonitor::shared();
        if (!monitor)
            return;
        try {
            monitor->addMonitoring(folder, playlistID);
        } catch (const FolderMonitorError& error) {
            Console::print(failureLine + error.localizedDescription());
        }
    }

    // Ends a large drop's hold on the column when the import is over, on
    // every way out of it.
    struct LargeDropHold {
        QPointer<PlaylistView> view;
        bool held = false;
        void release() {
            if (held && view)
                view->endLargeDrop();
            held = false;
        }
        ~LargeDropHold() { release(); }
    };

    static QCoro::Task<> importURLs(QPointer<PlaylistView> self, LibraryManager* library, QList<QUrl> urls,
                                    PlaylistIdentifier target, std::optional<int> at, CancellationToken token,
                                    bool large) {
        LargeDropHold hold{self, large};
        QFuture<Expanded> walking = QtConcurrent::run(pool(), [urls, token] {
            Expanded e;
            e.audio = PlaylistImportLogic::expandToAudioFiles(urls, token, &e.folders, &e.unplayed);
            return e;
        });
        const Expanded expanded = co_await walking;
        if (!self)
            co_return;
        // Fewer files than an import that takes the column: the list comes back.
        if (expanded.audio.size() < kLargeImportFiles)
            hold.release();
        PlaylistViewState& state = *self->state_;
        auto playlist =
            target.kind() == PlaylistIdentifier::Kind::custom ? state.playlistWithID(target.uuid()) : nullptr;
        if (!playlist && !expanded.audio.isEmpty()) {
            if (!state.playlists().empty()) {
                // Its playlist went away during the walk, and others remain.
                self->toasts_->show(ToastType::warning,
                                    state.text(QStringLiteral("playlist.destination.choosePlaylist")), 3.0);
                tellUnplayed(*self, expanded.unplayed);
                state.reload(true);
                self->importEnded();
                co_return;
            }
            // No playlist at all (the last one was deleted): the files land
            // in a new default playlist, which is then shown.
            playlist = state.createPlaylist(LibraryManager::kDefaultPlaylistName);
            if (!playlist) {  // the failure has been told
                self->importEnded();
                co_return;
            }
        }
        if (playlist)
            for (const QUrl& folder : expanded.folders)
                addMonitoring(folder, playlist->id(), QStringLiteral("[PlaylistView] Failed to add folder monitoring: "));
        tellUnplayed(*self, expanded.unplayed);
        if (expanded.audio.isEmpty()) {
            self->importEnded();
            co_return;
        }
        QCoro::Task<PlaylistImportResult> importing = library->importFilesAndAddToPlaylist(expanded.audio, playlist, at);
        const PlaylistImportResult result = co_await importing;
        if (!self)
            co_return;
        PlaylistViewState& after = *self->state_;
        if (result.duplicateCount > 0) {
            QString name = playlist->name();
            if (name.isEmpty())
                name = after.text(QStringLiteral("playlist.contextMenu.untitled"));
            const QString message =
                result.duplicateCount == 1
                    ? LocalizationManager::fillPlaceholders(after.text(QStringLiteral("toast.addToPlaylist.duplicate")),
                                                            {name})
                    : LocalizationManager::fillPlaceholders(after.text(QStringLiteral("playlist.toast.duplicates")),
                                                            {QString::number(result.duplicateCount), name});
            self->toasts_->show(ToastType::warning, message, 3.0);
            const auto selected = after.selectedPlaylist();
            if (selected && selected->kind() == PlaylistIdentifier::Kind::custom &&
                selected->uuid() == playlist->id() && result.firstDuplicateTrackID) {
                after.reload(true);
                after.highlightTrack(*result.firstDuplicateTrackID);
                self->importEnded();
                co_return;
            }
        } else if (after.currentSortType() != SortType::customOrder) {
            self->toasts_->show(ToastType::info,
                                LocalizationManager::fillPlaceholders(after.text(QStringLiteral("toast.sorting.info")),
                                                                      {after.text(displayNameKey(after.currentSortType()))}),
                                3.0);
        }
        self->afterImport();
        self->importEnded();
    }

    static QCoro::Task<> createPlaylistsFromFolders(QPointer<PlaylistView> self, LibraryManager* library,
                                                    QList<QUrl> folders, CancellationToken token) {
        QSet<QString> taken;
        for (const auto& p : self->state_->playlists())
            taken.insert(p->name());
        UnplayedFiles unplayed;
        for (const QUrl& folder : folders) {
            // What the folder holds, found on a worker; other dropped items
            // (files, vanished entries) are no folders and are passed over.
            using Walked = std::optional<std::pair<QList<QUrl>, UnplayedFiles>>;
            QFuture<Walked> walking = QtConcurrent::run(pool(), [folder, token] {
                const QString path = folder.toLocalFile();
                if (DirectoryListing::kindOf(path) != DirectoryEntry::Kind::directory)
                    return Walked();
                UnplayedFiles found;
                QList<QUrl> audio = PlaylistImportLogic::audioFiles(path, token, &found);
                return Walked(std::pair{std::move(audio), std::move(found)});
            });
            const Walked walked = co_await walking;
            if (!self)
                co_return;
            if (!walked)
                continue;
            unplayed.merge(walked->second);
            const QList<QUrl>* files = &walked->first;
            PlaylistViewState& state = *self->state_;
            QString base = QFileInfo(QDir::cleanPath(folder.toLocalFile())).fileName();
            if (base.isEmpty())
                base = folder.toLocalFile();
            // Names made in this run count as taken too: two folders of one
            // name must not become one playlist in later folder imports.
            const QString name = PlaylistImportLogic::uniquePlaylistName(base, taken);
            taken.insert(name);
            const auto playlist = library->createPlaylist(name);
            if (!playlist || !playlist->managedObjectContext()) {
                self->toasts_->show(ToastType::error, state.text(QStringLiteral("common.error")), 3.0);
                continue;
            }
            if (files->isEmpty()) {
                self->toasts_->show(ToastType::warning, state.text(QStringLiteral("playlist.dropzone.folderEmpty")), 3.0);
                continue;
            }
            QCoro::Task<PlaylistImportResult> importing = library->importFilesAndAddToPlaylist(*files, playlist);
            const PlaylistImportResult result = co_await importing;
            Q_UNUSED(result);
            if (!self)
                co_return;
            PlaylistViewState& after = *self->state_;
            self->toasts_->show(
                ToastType::success,
                LocalizationManager::fillPlaceholders(after.text(QStringLiteral("playlist.dropzone.createdWithTracks")),
                                                      {name, QString::number(playlist->trackIDs().size())}),
                3.0);
            after.reload();
            after.selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
            const bool monitor = !self->context_.settings || self->context_.settings->autoMonitorFolder();
            if (monitor)
                addMonitoring(folder, playlist->id(), QStringLiteral("❌ Failed to add folder monitoring: "));
        }
        if (!self)
            co_return;
        tellUnplayed(*self, unplayed);
        self->afterImport();
        self->importEnded();
    }

    static QCoro::Task<> offerFolderImport(QPointer<PlaylistView> self, QUrl folder, QSet<QString> names) {
        QFuture<QList<FolderPlaylistCandidate>> searching = QtConcurrent::run(
            pool(), [path = folder.toLocalFile(), names] { return LibraryManager::folderPlaylistCandidates(path, names); });
        const QList<FolderPlaylistCandidate> candidates = co_await searching;
        if (!self)
            co_return;
        if (candidates.isEmpty()) {
            // Empty of what Kavio plays: say so when it holds music of other formats.
            QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [path = folder.toLocalFile()] {
                UnplayedFiles unplayed;
                PlaylistImportLogic::audioFiles(path, CancellationToken(), &unplayed);
                return unplayed;
            });
            const UnplayedFiles unplayed = co_await counting;
            if (!self)
                co_return;
            if (unplayed.isEmpty())
                self->toasts_->show(ToastType::warning,
                                    self->state_->text(QStringLiteral("playlist.dropzone.folderEmpty")), 3.0);
            else
                tellUnplayed(*self, unplayed);
        } else {
            QSet<QString> offered;
            for (const auto& c : candidates)
                offered.insert(QDir::cleanPath(c.url.toLocalFile()));
            QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [path = folder.toLocalFile(), offered] {
                return PlaylistImportLogic::unplayedOutside(path, offered, FolderPlaylistDiscovery::kMaximumFolderDepth);
            });
            const UnplayedFiles unlisted = co_await counting;
            if (!self)
                co_return;
            self->unlistedUnplayed_ = unlisted;
            FolderImportSelection selection;
            selection.rootURL = folder;
            selection.candidates = candidates;
            self->presentFolderImportSelection(selection);
        }
        Q_EMIT self->folderOfferFinished();
    }

    static QCoro::Task<> importFolderCandidates(QPointer<PlaylistView> self, LibraryManager* library,
                                                QList<FolderPlaylistCandidate> candidates, UnplayedFiles unlisted) {
        int added = 0;
        int skipped = 0;
        QFuture<UnplayedFiles> counting = QtConcurrent::run(pool(), [candidates, unlisted] {
            UnplayedFiles unplayed = unlisted;
            for (const auto& c : candidates)
                unplayed.merge(PlaylistImportLogic::unplayedIn(c.url.toLocalFile()));
            return unplayed;
        });
        const UnplayedFiles unplayed = co_await counting;
        QList<QPair<QUrl, std::optional<QString>>> folders;
        for (const auto& c : candidates)
            folders.append({c.url, c.playlistName});
        QCoro::Task<std::vector<LibraryManager::FolderPlaylistImportResult>> importing =
            library->importFoldersAsPlaylists(folders);
        for (const LibraryManager::FolderPlaylistImportResult& result : co_await importing) {
            added += result.addedCount;
            skipped += result.duplicateCount;
        }
        if (!self)
            co_return;
        self->afterImport();
        self->toasts_->show(ToastType::success,
                            LocalizationManager::fillPlaceholders(
                                self->state_->text(QStringLiteral("playlist.dropzone.folderImportSummary")),
                                {QString::number(added), QString::number(skipped)}),
                            3.0);
        tellUnplayed(*self, unplayed);
        self->importEnded();
    }
};

void PlaylistView::afterImport() {
    state_->reload(true);
}

void PlaylistView::importEnded() {
    runningImports_ = std::max(0, runningImports_ - 1);
    Q_EMIT importFinished();
}

void PlaylistView::handleDroppedURLs(const QList<QUrl>& urls, std::optional<int> at) {
    if (urls.isEmpty())
        return;
    importURLs(urls, state_->selectedPlaylist().value_or(PlaylistIdentifier::allTracks()), at);
}

void PlaylistView::importURLs(const QList<QUrl>& urls, const PlaylistIdentifier& target, std::optional<int> at) {
    if (!context_.library || urls.isEmpty())
        return;
    // Files land in a playlist: the target, or a new default one when there
    // is no playlist at all. With playlists but none of them the target,
    // the person is told to choose one.
    const bool toPlaylist = target.kind() == PlaylistIdentifier::Kind::custom && state_->playlistWithID(target.uuid());
    if (!toPlaylist && !state_->playlists().empty()) {
        toasts_->show(ToastType::warning, state_->text(QStringLiteral("playlist.destination.choosePlaylist")), 3.0);
        return;
    }
    importStarted();
    // A folder (anything not named as an audio file) or many files: the
    // importing view shows now, not once the walk has counted the files.
    const bool large = urls.size() >= kLargeImportFiles ||
                       std::any_of(urls.begin(), urls.end(), [](const QUrl& url) {
                           return !PlaylistImportLogic::isAudioFileName(url.fileName());
                       });
    if (large)
        beginLargeDrop();
    PlaylistViewImports::importURLs(QPointer<PlaylistView>(this), context_.library, urls, target, at, *token_, large);
}

void PlaylistView::beginLargeDrop() {
    if (largeDrops_++ == 0) {
        importingView_->setCurrentFile(QString());
        importingView_->setProgress(0);
    }
    refreshColumn();
}

void PlaylistView::endLargeDrop() {
    largeDrops_ = std::max(0, largeDrops_ - 1);
    refreshColumn();
}

void PlaylistView::createPlaylistsFromFolders(const QList<QUrl>& folders) {
    if (!context_.library || folders.isEmpty())
        return;
    importStarted();
    PlaylistViewImports::createPlaylistsFromFolders(QPointer<PlaylistView>(this), context_.library, folders, *token_);
}

void PlaylistView::openImportFilesPanel() {
    FileDialogs::shared().openFiles(
        this, QString(), QStringList(MediaFormats::supportedMediaExtensions().values()),
        [self = QPointer<PlaylistView>(this)](QStringList paths) {
            if (!self || paths.isEmpty())
                return;
            QList<QUrl> urls;
            for (const QString& path : paths)
                urls << QUrl::fromLocalFile(path);
            self->importURLs(urls, self->state_->selectedPlaylist().value_or(PlaylistIdentifier::allTracks()),
                             std::nullopt);
        });
}

void PlaylistView::openImportFolderPanel() {
    FileDialogs::shared().chooseFolder(this, state_->text(QStringLiteral("common.importFolder")),
                                       [self = QPointer<PlaylistView>(this)](std::optional<QString> path) {
                                           if (self && path && !path->isEmpty())
                                               self->offerFolderImport(QUrl::fromLocalFile(*path));
                                       });
}

void PlaylistView::offerFolderImport(const QUrl& folder) {
    QSet<QString> names;
    for (const auto& p : state_->playlists())
        if (!p->name().isEmpty())
            names.insert(p->name());
    PlaylistViewImports::offerFolderImport(QPointer<PlaylistView>(this), folder, names);
}

void PlaylistView::importFolderCandidates(const QList<FolderPlaylistCandidate>& candidates, const UnplayedFiles& unlisted) {
    if (!context_.library || candidates.isEmpty())
        return;
    importStarted();
    PlaylistViewImports::importFolderCandidates(QPointer<PlaylistView>(this), context_.library, candidates, unlisted);
}

void PlaylistView::keyPressEvent(QKeyEvent* event) {
    // Reaches here only when the focused child left the key alone: a text
    // field keeps Ctrl+Backspace for deleting a word.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::ControlModifier) {
        requestMoveCurrentTrackToTrash();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlaylistView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeTokens::current().background);
}

void PlaylistView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toast column ends 16 px above the view's bottom.
    toastContainer_->setGeometry(0, 0, width(), height() - 16);
    toastContainer_->raise();
    refreshHeader();
}

void PlaylistView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Folded while the list is looked at, long before a letter is typed.
    state_->prepareSearch();
}

void registerPlaylistView() {
    ViewFactories::setSectionContent(LibrarySection::playlist, [](const AppContext& context) -> QWidget* {
        if (!context.library)
            return new QWidget;  // the library arrives later; the content is then rebuilt
        return new PlaylistView(context);
    });
}

}  // namespace corvanel
