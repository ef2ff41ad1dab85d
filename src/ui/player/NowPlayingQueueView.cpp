/*
 * Builds the queue panel: a title bar, a stack with an empty page and a list page, and a footer
 * with the count and total time. The player owns the order of the tracks; clicks, menu entries and
 * drops only ask its navigator or queue editor for a change, and the view redraws when
 * queueChanged comes back. Drops on the list and on the zone above it meet in dropBefore(). A
 * change of the current track leads through scrollToCurrent() to animateScrollTo(), which runs
 * later and checks again that the track is still current.
 */
#include "ui/player/NowPlayingQueueView.h"

#include "library/LibraryFavorites.h"
#include "library/LibraryManager.h"
#include "model/QueueStringKey.h"
#include "model/Track.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "playback/PlaybackState.h"
#include "player/PlayerManager.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerState.h"
#include "ui/kit/CountText.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/library/TrackRowDelegate.h"
#include "ui/player/NowPlayingQueueLogic.h"
#include "ui/player/NowPlayingQueueModel.h"
#include "ui/player/TopDropZone.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

}  // namespace

NowPlayingQueueView::NowPlayingQueueView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), player_(context.player), scrollAnimation_(std::make_unique<FrameAnimation>(this)) {
    setObjectName(QStringLiteral("nowPlayingQueue"));
    const ThemeTokens tokens = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TitleBarView::Options bar;
    bar.title = context.text(QStringLiteral("queue.window.title"));
    bar.presentation = context.presentation;
    column->addWidget(new TitleBarView(std::move(bar), this));
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    // queueChanged() selects pages by number, so the empty page has to be added first (0) and the
    // list page second (1).
    stack_ = new QStackedWidget(this);
    auto* empty = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("music.note.list"), QSize(48, 48), tokens.secondaryText,
                                          devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    auto* emptyText = new QLabel(context.text(QStringLiteral("queue.empty.noTracks")), empty);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setFont(ThemeTokens::systemFont(12.25));
    QPalette secondary = emptyText->palette();
    secondary.setColor(QPalette::WindowText, tokens.secondaryText);
    emptyText->setPalette(secondary);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    empty->setMinimumHeight(200);
    stack_->addWidget(empty);

    auto* listBox = new QWidget(stack_);
    auto* listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    topZone_ = new TopDropZone(listBox);
    // Drops on the list land below a row, so this zone is the only drop target that reaches
    // position 0.
    topZone_->onDrop = [this](const QMimeData* data) { dropBefore(data, 0); };
    listColumn->addWidget(topZone_);
    list_ = new NowPlayingQueueList(listBox);
    // The model connects to the player's queueChanged here, before the view does further down. Qt
    // calls slots in the order of connection, so the model has already been reset when the view
    // updates its page and footer.
    model_ = new NowPlayingQueueModel(player_, context.library, this);
    list_->setModel(model_);
    list_->setAccessibleName(context.text(QStringLiteral("queue.window.title")));
    TrackRowDelegate::Hooks hooks;
    hooks.trackAt = [this](int row) { return model_->trackAt(row); };
    hooks.currentTrackID = [this] {
        // With nothing playing the id is null.
        const auto t = player_ ? player_->currentTrack() : nullptr;
        return t ? t->id() : QUuid();
    };
    // The favourite hooks capture this pointer by value, since the context parameter may be gone
    // when they run. Without a library both hooks stay unset.
    LibraryManager* library = context.library;
    if (library) {
        hooks.isFavorite = [library](const Track& t) { return library->favorites().isFavorite(t); };
        hooks.toggleFavorite = [library](const std::shared_ptr<Track>& t) {
            if (library->favorites().isFavorite(*t))
                library->favorites().removeFromFavorites(t);
            else
                library->favorites().addToFavorites(t);
        };
    }
    // The lambda outlives the constructor, so it holds its own copy of the context and not the
    // reference passed in.
    AppContext textContext = context;
    hooks.text = [textContext](const QString& key) { return textContext.text(key); };
    list_->setItemDelegate(new TrackRowDelegate(hooks, list_));
    list_->onDragStart = [this](int row) {
        draggingTrackIndex_ = row;
        // For row 0 the zone stays unlit: a drop there would leave the track where it is.
        topZone_->setTargeted(row != 0);
    };
    list_->onDragEnd = [this] {
        draggingTrackIndex_.reset();
        topZone_->setTargeted(false);
    };
    list_->onDropAfter = [this](const QMimeData* data, int row) {
        // Turns "below this row" into "before the next": row 2 gives target 3, and -1 in a queue
        // of ten gives 10, the end.
        dropBefore(data, row < 0 ? model_->rowCount() : row + 1);
    };
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { activateRow(index.row()); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QModelIndex index = list_->indexAt(pos);
        QPoint at = pos;
        if (!index.isValid()) {
            // The menu key: the row with the keyboard focus.
            index = list_->currentIndex();
            at = list_->visualRect(index).center();
        }
        if (!index.isValid())
            return;
        // The menu is built for the row under the pointer, or the focused row, as the selection
        // may be elsewhere.
        QMenu* menu = makeContextMenu(index.row());
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Both the requested position and visualRect() are in viewport coordinates, so the
        // viewport does the mapping, not the list.
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    listColumn->addWidget(list_, 1);
    stack_->addWidget(listBox);
    stack_->setMinimumHeight(200);
    column->addWidget(stack_, 1);

    auto* divider2 = new QWidget(this);
    divider2->setObjectName(QStringLiteral("divider"));
    divider2->setFixedHeight(1);
    column->addWidget(divider2);
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 4, 16, 6);
    footerRow->setSpacing(4);
    // Each call appends a label to the row, so the order of the calls below is the order on
    // screen.
    const auto footerLabel = [&](double opacity) {
        auto* label = new QLabel(footer);
        label->setTextFormat(Qt::PlainText);
        label->setFont(ThemeTokens::systemFont(10.25));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, withOpacity(tokens.secondaryText, opacity));
        label->setPalette(palette);
        footerRow->addWidget(label);
        return label;
    };
    count_ = footerLabel(1.0);
    count_->setObjectName(QStringLiteral("footerCount"));
    footerLabel(0.5)->setText(QStringLiteral("•"));
    duration_ = footerLabel(1.0);
    duration_->setObjectName(QStringLiteral("footerDuration"));
    footerRow->addStretch(1);
    column->addWidget(footer);

    // In the drawer the main window's Space plays and pauses; two equal
    // shortcuts in one window would cancel each other.
    if (context.presentation.kind() != LibrarySectionPresentation::Kind::drawer) {
        spaceAction_ = new QAction(this);
        spaceAction_->setObjectName(QStringLiteral("queue.playPause"));
        spaceAction_->setShortcut(QKeySequence(Qt::Key_Space));
        spaceAction_->setShortcutContext(Qt::WindowShortcut);
        connect(spaceAction_, &QAction::triggered, this, &NowPlayingQueueView::playPause);
        addAction(spaceAction_);
    }

    if (player_) {
        connect(player_, &PlayerManager::queueChanged, this, &NowPlayingQueueView::queueChanged);
        connect(player_, &PlayerManager::currentTrackChanged, this, &NowPlayingQueueView::currentTrackChanged);
        const auto current = player_->currentTrack();
        // Remembering the track now playing keeps a repeated signal for it from scrolling; the
        // first scroll is left to showEvent().
        lastCurrentID_ = current ? current->id() : QUuid();
    }
    // No signal has arrived yet, so the first page and footer are set by a direct call.
    queueChanged();
}

// Defined here, where FrameAnimation is a complete type, as the unique_ptr needs for deleting it.
NowPlayingQueueView::~NowPlayingQueueView() = default;

void NowPlayingQueueView::queueChanged() {
    stack_->setCurrentIndex(model_->rowCount() == 0 ? 0 : 1);
    refreshFooter();
}

bool NowPlayingQueueView::isShowingEmptyState() const { return stack_->currentIndex() == 0; }

// Recomputed from the whole queue on each change. A null entry adds no time but still counts as a
// track, because the count is the size of the durations list.
void NowPlayingQueueView::refreshFooter() {
    std::vector<double> durations;
    if (player_) {
        durations.reserve(player_->state().queue().size());
        for (const auto& t : player_->state().queue())
            durations.push_back(t ? t->duration() : 0.0);
    }
    const auto count = qsizetype(durations.size());
    count_->setText(countText(context_.text(rawValue(trackCountKey(count))), QString::number(count)));
    duration_->setText(NowPlayingQueueLogic::totalDurationText(durations));
}

QString NowPlayingQueueView::footerCountText() const { return count_->text(); }
QString NowPlayingQueueView::footerDurationText() const { return duration_->text(); }

// The signal may come again for the same track; comparing ids keeps the user's scroll position in
// that case. When playback has no track, the null id is stored and scrollToCurrent() returns
// early.
void NowPlayingQueueView::currentTrackChanged() {
    const auto current = player_ ? player_->currentTrack() : nullptr;
    const QUuid id = current ? current->id() : QUuid();
    if (id == lastCurrentID_)
        return;
    lastCurrentID_ = id;
    scrollToCurrent();
}

void NowPlayingQueueView::scrollToCurrent() {
    const auto current = player_ ? player_->currentTrack() : nullptr;
    if (!current || current->id().isNull())
        return;
    // After what is already queued (the rows of a new queue are laid out first).
    QPointer<NowPlayingQueueView> self(this);
    // The id is fixed now and compared again when the call runs, so of several quick track changes
    // only requests for the track then current scroll.
    const QUuid id = current->id();
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (self)
                self->animateScrollTo(id);
        },
        Qt::QueuedConnection);
}

void NowPlayingQueueView::animateScrollTo(const QUuid& id) {
    const auto current = player_ ? player_->currentTrack() : nullptr;
    if (!current || current->id() != id)
        return;  // the track changed meanwhile
    // The row is looked up only now, since the queue may have changed since the request; a current
    // track that is not in the queue ends it here.
    const auto row = model_->rowOf(id);
    if (!row)
        return;
    const QModelIndex index = model_->index(*row);
    // A row already (even partly) on screen is left where it is.
    if (list_->isVisible() && list_->visualRect(index).intersects(list_->viewport()->rect()))
        return;
    QScrollBar* bar = list_->verticalScrollBar();
    const int from = bar->value();
    // visualRect() is relative to the visible area, so adding the scroll value gives the row's
    // place in the content. This holds because the list scrolls per pixel. From 400, a row at 900
    // gives 1300, cut to 1100 if that is the maximum; a row at -200 gives 200.
    const int to = std::clamp(from + list_->visualRect(index).top(), bar->minimum(), bar->maximum());
    if (to == from)
        return;
    // The steps run later, so each one checks that the scroll bar still exists.
    QPointer<QScrollBar> target(bar);
    scrollAnimation_->start(
        0.5,
        [target, from, to](double t) {
            // Going from 400 to 1100, t = 0.5 sets 750. Rounding, not truncating, makes upward and
            // downward scrolls land alike.
            if (target)
                target->setValue(from + int(std::lround((to - from) * t)));
        },
        {}, Easing::easeInOut);
}

bool NowPlayingQueueView::isScrolling() const { return scrollAnimation_->isRunning(); }

void NowPlayingQueueView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing scrolls to the current track; later ones keep the position the user
    // left.
    if (scrolledOnce_)
        return;
    scrolledOnce_ = true;
    // Taken at the time of showing, to tell after the delay whether the track has changed.
    const QUuid wanted = lastCurrentID_;
    Clock::shared().schedule(0.1, this, [this, wanted] {
        // A track change meanwhile has already scrolled for itself.
        if (lastCurrentID_ == wanted)
            scrollToCurrent();
    });
}

// Activating the current track pauses or resumes it and does not start it over. The comparison is
// by track id, not by row.
void NowPlayingQueueView::activateRow(int row) {
    if (!player_)
        return;
    const auto track = model_->trackAt(row);
    const auto current = player_->currentTrack();
    if (track && current && track->id() == current->id()) {
        playPause();
        return;
    }
    player_->navigator().playQueueItem(row);
}

void NowPlayingQueueView::playPause() {
    if (player_)
        player_->togglePlayPause();
}

void NowPlayingQueueView::playNext(int row) {
    if (!player_)
        return;
    // The playing index is read at the moment of the call, not when the menu was opened.
    const auto destination = NowPlayingQueueLogic::playNextDestination(row, player_->state().currentIndex());
    if (!destination) {
        Console::print(QStringLiteral("⏭ Track is already next, no move needed"));
        return;
    }
    player_->queueEditor().moveQueueItem(row, *destination);
    Console::print(QStringLiteral("⏭ Moved track from arrayIndex %1 to next position %2").arg(row).arg(*destination));
}

void NowPlayingQueueView::removeRow(int row) {
    if (player_)
        player_->queueEditor().removeQueueItem(row);
}

// `target` is the row to insert before, from 0 for the top to the row count for the end. Foreign
// data yields a null id and a track removed meanwhile yields no row; both end without a move.
void NowPlayingQueueView::dropBefore(const QMimeData* data, int target) {
    // The dragged track is found by its id in the queue as it is now: a
    // queue that changed during the drag never moves the wrong track.
    const auto source = model_->rowOf(NowPlayingQueueModel::draggedTrackID(data));
    // Reset before the checks so that a drop that moves nothing also puts out the zone. onDragEnd
    // does the same for drags that end elsewhere.
    draggingTrackIndex_.reset();
    topZone_->setTargeted(false);
    if (!source || !player_)
        return;
    // Dropping a track onto its own place gives no move, so the editor is not called.
    if (const auto move = NowPlayingQueueLogic::dropMove(*source, target))
        player_->queueEditor().moveQueueItem(move->first, move->second);
}

// The menu belongs to the view, and the caller decides when it is shown and deleted. Its actions
// use the view as context object, so they are disconnected if the view goes away.
QMenu* NowPlayingQueueView::makeContextMenu(int row) {
    auto* menu = new QMenu(this);
    const QColor iconColor = ThemeTokens::current().primaryText;
    const auto icon = [&](const char* name) { return SymbolIcons::icon(QString::fromLatin1(name), iconColor); };
    menu->addAction(icon("play.fill"), context_.text(QStringLiteral("playlist.contextMenu.play")), this,
                    [this, row] {
                        if (player_)
                            player_->navigator().playQueueItem(row);
                    });
    menu->addAction(icon("text.line.first.and.arrowtriangle.forward"),
                    context_.text(QStringLiteral("playlist.contextMenu.playNext")), this, [this, row] { playNext(row); });
    // Held by shared pointer in the reveal action below, so the file can still be shown if the
    // track leaves the queue while the menu is open.
    const std::shared_ptr<Track> track = model_->trackAt(row);
    if (track) {
        if (auto details = PodcastEpisodeDetails::fromTrack(*track)) {
            // The details are copied into the action because the local ones end with this block,
            // long before a click.
            QAction* info = menu->addAction(icon("info.circle"), context_.text(QStringLiteral("track.info.menu")), this,
                                            [this, details = *details] { showEpisodeDetails(details); });
            info->setObjectName(QStringLiteral("info"));
        }
    }
    menu->addSeparator();
    menu->addAction(icon("folder.fill"), context_.text(QStringLiteral("playlist.contextMenu.showInFinder")), this,
                    [track] {
                        // Streams and tracks without a file have nothing to show.
                        const auto url = track ? track->fileURL() : std::nullopt;
                        if (url && url->isLocalFile())
                            FileRevealer::shared().reveal(*url);
                    });
    menu->addSeparator();
    QAction* remove = menu->addAction(icon("minus.circle.fill"), context_.text(QStringLiteral("queue.contextMenu.remove")),
                                      this, [this, row] { removeRow(row); });
    remove->setObjectName(QStringLiteral("remove"));
    return menu;
}

void NowPlayingQueueView::showEpisodeDetails(const PodcastEpisodeDetails& details) {
    // Parented to the top-level window, which the window modality then blocks while the sheet is
    // open. open() does not wait, hence the delete on close.
    auto* sheet = new PodcastEpisodeDetailsView(details, {}, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void NowPlayingQueueView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens tokens = ThemeTokens::current();
    p.fillRect(rect(), tokens.background);
    // The dividers paint nothing themselves; they only hold a one pixel strip in the layout, and
    // their colour is filled in here on each repaint. They are found by object name among direct
    // children, so a new divider needs that name and this view as its parent. A direct child's
    // geometry is already in this painter's coordinates.
    for (QWidget* divider : findChildren<QWidget*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly))
        p.fillRect(divider->geometry(), tokens.surface);
}

}  // namespace corvanel
