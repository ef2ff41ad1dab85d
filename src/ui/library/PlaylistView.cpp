#include "ui/library/PlaylistView.h"

#include "app/ViewFactories.h"
#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/SortType.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/notify/NotificationCenter.h"
#include "player/PlayerManager.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastView.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackRowDelegate.h"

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
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {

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

const std::vector<std::pair<SortType, const char*>> kSortEntries{
    {SortType::title, "sort.byTitle"},       {SortType::fileName, "sort.byFileName"},
    {SortType::artist, "sort.byArtist"},     {SortType::album, "sort.byAlbum"},
    {SortType::duration, "sort.byDuration"}, {SortType::dateAdded, "sort.byDateAdded"},
};

}  // namespace

PlaylistView::PlaylistView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), toasts_(std::make_unique<ToastManager>()), confirm_(defaultConfirmation),
      askName_(defaultNameRequest) {
    state_ = std::make_unique<PlaylistViewState>(PlaylistViewState::Services{
        context.library, context.player, nullptr, toasts_.get(), context.localization});
    auto text = [this](const QString& key) { return state_->text(key); };
    const ThemeTokens theme = ThemeTokens::current();
    setAccessibleName(text(QStringLiteral("playlist.window.title")));

    // ---- sidebar column ----
    auto* column = new QWidget(this);
    column->setMinimumWidth(100);
    column->setMaximumWidth(128);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 8, 0, 8);
    columnLayout->setSpacing(4);
    auto* columnHeader = new QHBoxLayout;
    columnHeader->setContentsMargins(10, 0, 6, 0);
    auto* columnTitle = new QLabel(text(QStringLiteral("playlist.window.title")), column);
    columnTitle->setFont(ThemeTokens::systemFont(10.25, QFont::DemiBold));
    QPalette pal = columnTitle->palette();
    pal.setColor(QPalette::WindowText, theme.secondaryText);
    columnTitle->setPalette(pal);
    newButton_ = new QToolButton(column);
    newButton_->setIcon(SymbolIcons::icon(QStringLiteral("plus"), theme.accent));
    newButton_->setAutoRaise(true);
    newButton_->setToolTip(text(QStringLiteral("playlist.alert.newPlaylist.title")));
    newButton_->setAccessibleName(newButton_->toolTip());
    connect(newButton_, &QToolButton::clicked, this, &PlaylistView::requestNewPlaylist);
    columnHeader->addWidget(columnTitle, 1);
    columnHeader->addWidget(newButton_);
    columnLayout->addLayout(columnHeader);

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
        importFiles(urls, state_->playlistWithID(id.uuid()), std::nullopt);
    };
    callbacks.text = text;
    sidebar_ = new PlaylistSidebarView(callbacks, column);
    columnLayout->addWidget(sidebar_, 1);

    // ---- track column ----
    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 8, 0, 0);
    mainLayout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    title_ = new QLabel(main);
    title_->setFont(ThemeTokens::systemFont(14, QFont::DemiBold));
    title_->setTextFormat(Qt::PlainText);
    pal = title_->palette();
    pal.setColor(QPalette::WindowText, theme.primaryText);
    title_->setPalette(pal);
    search_ = new QLineEdit(main);
    search_->setPlaceholderText(text(QStringLiteral("playlist.search.placeholder")));
    search_->setAccessibleName(text(QStringLiteral("common.search")));
    search_->setClearButtonEnabled(true);
    search_->addAction(SymbolIcons::icon(QStringLiteral("magnifyingglass"), theme.secondaryText),
                       QLineEdit::LeadingPosition);
    search_->setMaximumWidth(220);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { state_->setSearchText(t); });
    sortButton_ = new QToolButton(main);
    sortButton_->setIcon(SymbolIcons::icon(QStringLiteral("align.horizontal.right"), theme.accent));
    sortButton_->setAutoRaise(true);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    sortButton_->setAccessibleName(text(QStringLiteral("sort.customOrder")));
    auto* sortMenu = new QMenu(sortButton_);
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        sortMenu->clear();
        for (const auto& [type, key] : kSortEntries) {
            QString label = state_->text(QLatin1String(key));
            if (state_->currentSortType() == type)
                label += state_->currentSortAscending() ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
            sortMenu->addAction(label, this, [this, type = type] { state_->selectSortType(type); });
        }
        sortMenu->addSeparator();
        sortMenu->addAction(state_->text(QStringLiteral("sort.customOrder")), this,
                            [this] { state_->selectSortType(SortType::customOrder); });
    });
    sortButton_->setMenu(sortMenu);
    header->addWidget(title_, 1);
    header->addWidget(search_);
    header->addWidget(sortButton_);
    mainLayout->addLayout(header);

    auto* stackHost = new QWidget(main);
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
        importFiles(urls, p, at);
    });
    empty_ = new QLabel(stackHost);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(ThemeTokens::systemFont(12.25));
    pal = empty_->palette();
    pal.setColor(QPalette::WindowText, theme.secondaryText);
    empty_->setPalette(pal);
    stack->addWidget(trackList_);
    stack->addWidget(empty_);
    mainLayout->addWidget(stackHost, 1);

    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    pal = divider->palette();
    pal.setColor(QPalette::Window, withOpacity(theme.secondaryText, 0.2));
    divider->setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column, 120);
    row->addWidget(divider);
    row->addWidget(main, 1);

    toastContainer_ = new ToastContainerView(toasts_.get(), this);
    toastContainer_->raise();

    // ---- keys ----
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
    connect(state_.get(), &PlaylistViewState::shownTracksChanged, this, &PlaylistView::refreshTracks);
    connect(state_.get(), &PlaylistViewState::playlistsChanged, this,
            [this] { sidebar_->setPlaylists(state_->playlists()); });
    connect(state_.get(), &PlaylistViewState::sidebarRebuildRequested, this,
            [this] { sidebar_->setPlaylists(state_->playlists()); });
    connect(state_.get(), &PlaylistViewState::selectionChanged, this, [this] {
        sidebar_->setSelectedPlaylist(state_->selectedPlaylist());
        refreshHeader();
    });
    connect(state_.get(), &PlaylistViewState::highlightedTrackChanged, this, [this](const QUuid& id) {
        const int r = model_->rowOf(id);
        if (r >= 0) {
            trackList_->scrollTo(model_->index(r), QAbstractItemView::PositionAtCenter);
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

PlaylistView::~PlaylistView() = default;

void PlaylistView::refreshTracks() {
    model_->refresh();
    refreshHeader();
    auto* stack = static_cast<QStackedLayout*>(trackList_->parentWidget()->layout());
    if (!state_->filteredTracks().empty()) {
        stack->setCurrentWidget(trackList_);
        return;
    }
    QString key;
    if (state_->playlists().empty() && !state_->selectedPlaylist())
        key = QStringLiteral("playlist.empty.noPlaylists");
    else if (!state_->searchText().isEmpty())
        key = QStringLiteral("playlist.empty.noResults");
    else
        key = QStringLiteral("playlist.empty.noTracks");
    empty_->setText(state_->text(key));
    stack->setCurrentWidget(empty_);
}

void PlaylistView::refreshHeader() {
    QString name;
    if (const auto p = state_->selectedCustomPlaylist())
        name = p->name();
    else if (state_->selectedPlaylist() && state_->selectedPlaylist()->kind() == PlaylistIdentifier::Kind::allTracks)
        name = state_->text(QStringLiteral("playlist.window.title"));
    const QFontMetrics fm(title_->font());
    title_->setText(fm.elidedText(name.simplified(), Qt::ElideRight, std::max(60, title_->width())));
    title_->setToolTip(name);
    sortButton_->setEnabled(state_->selectedCustomPlaylist() != nullptr);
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
    const auto track = model_->trackAt(index.row());
    if (!track)
        return;
    QMenu menu(this);
    menu.addAction(state_->text(QStringLiteral("playlist.contextMenu.play")), this,
                   [this, row = index.row()] { state_->playTrack(row); });
    QMenu* addTo = menu.addMenu(state_->text(QStringLiteral("playlist.contextMenu.addTo")));
    for (const auto& p : state_->playlists()) {
        QString name = p->name().simplified();
        if (name.isEmpty())
            name = state_->text(QStringLiteral("playlist.contextMenu.untitled"));
        QAction* a = addTo->addAction(QFontMetrics(menu.font()).elidedText(name, Qt::ElideRight, 240));
        a->setIconVisibleInMenu(false);
        connect(a, &QAction::triggered, this, [this, track, id = p->id()] {
            state_->addTrackToPlaylist(track, state_->playlistWithID(id));
        });
    }
    menu.addSeparator();
    if (const auto url = PlaylistViewState::shareableFileURL(*track)) {
        menu.addAction(state_->text(QStringLiteral("common.copy")), this, [url] {
            auto* data = new QMimeData;
            data->setUrls({*url});
            QApplication::clipboard()->setMimeData(data);
        });
        menu.addAction(state_->text(QStringLiteral("playlist.contextMenu.showInFinder")), this, [url] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url->toLocalFile()).absolutePath()));
        });
    }
    if (state_->selectedCustomPlaylist()) {
        menu.addSeparator();
        menu.addAction(state_->text(QStringLiteral("playlist.contextMenu.moveToTrash")), this, [this, track] {
            confirm_(this, state_->text(QStringLiteral("playlist.alert.moveToTrash.title")),
                     LocalizationManager::fillPlaceholders(
                         state_->text(QStringLiteral("playlist.alert.moveToTrash.messageNamed")), {track->title()}),
                     state_->text(QStringLiteral("playlist.contextMenu.moveToTrash")),
                     [this, track] { state_->moveTrackToTrash(track); });
        });
    }
    menu.exec(trackList_->viewport()->mapToGlobal(pos));
}

void PlaylistView::importFiles(const QList<QUrl>& urls, const std::shared_ptr<Playlist>& playlist,
                               std::optional<int> at) {
    if (!playlist || urls.isEmpty() || !context_.library)
        return;
    QCoro::connect(context_.library->importFilesAndAddToPlaylist(urls, playlist, at), this,
                   [this](const PlaylistImportResult&) { state_->reload(); });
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

void registerPlaylistView() {
    ViewFactories::setSectionContent(LibrarySection::playlist, [](const AppContext& context) -> QWidget* {
        if (!context.library)
            return new QWidget;  // the library arrives later; the content is then rebuilt
        return new PlaylistView(context);
    });
}

}  // namespace corvanel
