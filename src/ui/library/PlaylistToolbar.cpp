/*
 * Builds a row of playlist controls: new and delete buttons, a fold-out search field, and import
 * and sort menus. Playlist creation, deletion and import leave as signals for the owner to act on,
 * while search text, sorting and remote refresh go straight to the shared view state. The
 * constructor first creates the widgets and then lays them out, so the layout step relies on every
 * control already existing. Both menus stay empty until they are about to open and are then filled
 * from the state at that moment. Search text has one route to the state, the field's change
 * signal, which clearing and closing use as well.
 */
#include "ui/library/PlaylistToolbar.h"

#include "model/SortType.h"
#include "ui/kit/GlowButtonModifier.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/PlaylistSearchIndex.h"
#include "ui/library/PlaylistViewState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <utility>
#include <vector>

namespace corvanel {
namespace {

// The order here is the order in the sort menu, and each second value is a text key, not a label.
// The custom order is left out because it has no direction to show; fillSortMenu adds it last.
const std::vector<std::pair<SortType, const char*>> kSortEntries{
    {SortType::title, "sort.byTitle"},       {SortType::fileName, "sort.byFileName"},
    {SortType::artist, "sort.byArtist"},     {SortType::album, "sort.byAlbum"},
    {SortType::duration, "sort.byDuration"}, {SortType::dateAdded, "sort.byDateAdded"},
};

}  // namespace

// layOut() must come last: it places the widgets the three make steps store in members, and a
// layout cannot take a null widget.
PlaylistToolbar::PlaylistToolbar(PlaylistViewState& state, QWidget* parent) : QWidget(parent), state_(state) {
    makePlaylistButtons();
    makeSearchBox();
    makeMenuButtons();
    layOut();
}

GlowIconButton* PlaylistToolbar::makeGlowButton(const char* icon, const QString& label) {
    auto* b = new GlowIconButton(QLatin1String(icon), 28, 12, this);
    b->setGlowOpacity(0.9);
    b->setGlowRadius(8);
    b->setReadableOnPlayerGround(true);
    b->setLabel(label);
    return b;
}

// InstantPopup opens the menu on the press itself, with no separate click action. The style sheet
// removes Qt's menu arrow, which would otherwise share the fixed 28 by 28 square with the icon.
QToolButton* PlaylistToolbar::makeMenuButton(const char* icon, int iconSize, const QString& label) {
    const ThemeTokens theme = ThemeTokens::current();
    auto* b = new QToolButton(this);
    b->setIcon(SymbolIcons::icon(QLatin1String(icon), readableOn(theme.accent, theme.playerBackground)));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setFixedSize(28, 28);
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    b->setToolTip(label);
    b->setAccessibleName(label);
    return b;
}

void PlaylistToolbar::makePlaylistButtons() {
    newButton_ = makeGlowButton("plus", state_.text(QStringLiteral("playlist.alert.newPlaylist.title")));
    connect(newButton_, &QAbstractButton::clicked, this, &PlaylistToolbar::newPlaylistRequested);
    deleteButton_ = makeGlowButton("minus", state_.text(QStringLiteral("playlist.alert.deletePlaylist.title")));
    connect(deleteButton_, &QAbstractButton::clicked, this, &PlaylistToolbar::deletePlaylistRequested);
}

void PlaylistToolbar::makeSearchBox() {
    const ThemeTokens theme = ThemeTokens::current();
    searchBox_ = new QFrame(this);
    // The style sheet set at the end of this method selects the frame by this name, so both must
    // change together.
    searchBox_->setObjectName(QStringLiteral("playlistSearchBox"));
    auto* boxLayout = new QHBoxLayout(searchBox_);
    boxLayout->setContentsMargins(8, 4, 8, 4);
    boxLayout->setSpacing(4);
    auto* lens = new QLabel(searchBox_);
    lens->setPixmap(SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), QSize(10, 10), theme.secondaryText,
                                        devicePixelRatioF()));
    search_ = new QLineEdit(searchBox_);
    search_->setPlaceholderText(state_.text(QStringLiteral("playlist.search.placeholder")));
    search_->setAccessibleName(state_.text(QStringLiteral("common.search")));
    search_->setFrame(false);
    search_->setFixedWidth(100);
    search_->setFont(ThemeTokens::systemFont(10.25));
    search_->setMaxLength(10000);
    QPalette pal = search_->palette();
    // The transparent base lets the rounded background of the surrounding frame show through the
    // field.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, theme.primaryText);
    pal.setColor(QPalette::PlaceholderText, withOpacity(theme.secondaryText, 0.8));
    search_->setPalette(pal);
    // textChanged also fires for changes made in code, which textEdited would not, so clear()
    // resets the state's search too. The handler uses clearSearchButton_, which is created only
    // below; no text may be set on the field before then.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        state_.setSearchText(t);
        clearSearchButton_->setVisible(!t.isEmpty());
    });
    clearSearchButton_ = new GlowIconButton(QStringLiteral("xmark.circle.fill"), 16, 12, searchBox_);
    clearSearchButton_->setLabel(state_.text(QStringLiteral("common.clear")));
    // Without focus of its own, the button leaves the cursor in the field, and typing can go on
    // right after a clear.
    clearSearchButton_->setFocusPolicy(Qt::NoFocus);
    connect(clearSearchButton_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    // Hidden, it still keeps its place: the box does not change width.
    QSizePolicy keep = clearSearchButton_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    clearSearchButton_->setSizePolicy(keep);
    // Matches the field, which starts empty; from here on the text handler alone shows or hides
    // the button.
    clearSearchButton_->hide();
    boxLayout->addWidget(lens);
    boxLayout->addWidget(search_);
    boxLayout->addWidget(clearSearchButton_);
    // The name in the selector matters: QLabel derives from QFrame, so a plain QFrame rule would
    // also paint the lens. HexArgb keeps the alpha of the surface colour.
    searchBox_->setStyleSheet(QStringLiteral("QFrame#playlistSearchBox { background: %1; border-radius: 5px; }")
                                  .arg(theme.surface.name(QColor::HexArgb)));
    searchBox_->hide();
}

void PlaylistToolbar::makeMenuButtons() {
    importButton_ =
        makeMenuButton("tray.and.arrow.down", 14, state_.text(QStringLiteral("playlist.button.importMusic")));
    auto* importMenu = new QMenu(importButton_);
    // Refilled at each opening, so the entries follow the playlist selected by then.
    connect(importMenu, &QMenu::aboutToShow, this, [this, importMenu] { fillImportMenu(importMenu); });
    importButton_->setMenu(importMenu);

    searchToggle_ = makeGlowButton("magnifyingglass", state_.text(QStringLiteral("common.search")));
    connect(searchToggle_, &QAbstractButton::clicked, this, &PlaylistToolbar::toggleSearch);

    sortButton_ = makeMenuButton("align.horizontal.right", 12, state_.text(QStringLiteral("sort.customOrder")));
    new GlowButtonModifier(sortButton_, 0.8, 8, 1.0);
    auto* sortMenu = new QMenu(sortButton_);
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] { fillSortMenu(sortMenu); });
    sortButton_->setMenu(sortMenu);
}

void PlaylistToolbar::layOut() {
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(12, 4, 12, 6);
    bar->setSpacing(8);
    bar->addWidget(newButton_);
    bar->addWidget(deleteButton_);
    space_ = new QWidget(this);
    space_->setFixedHeight(16);
    space_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    space_->installEventFilter(this);
    // The only item with a stretch, so it pushes the later controls to the right edge and gives up
    // its width when the search box appears.
    bar->addWidget(space_, 1);
    bar->addWidget(searchBox_);
    bar->addWidget(importButton_);
    bar->addWidget(searchToggle_);
    bar->addWidget(sortButton_);
}

// A press on the stretch is consumed even with the search closed, so it never reaches the toolbar
// or its parents. Other events pass through.
bool PlaylistToolbar::eventFilter(QObject* watched, QEvent* event) {
    // A click in the bar's empty stretch closes the search.
    if (watched == space_ && event->type() == QEvent::MouseButtonPress) {
        if (searchBox_->isVisible())
            closeSearch();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PlaylistToolbar::toggleSearch() {
    if (searchBox_->isVisible()) {
        closeSearch();
        return;
    }
    searchBox_->show();
    search_->setFocus(Qt::OtherFocusReason);
    // Folded already unless the tracks just changed.
    state_.listing().searchIndex().prepare();
}

// Unlike toggleSearch(), this never closes an open box; it selects the text already there, so that
// typing replaces it.
void PlaylistToolbar::focusSearch() {
    searchBox_->show();
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

// Clearing comes first and sends an empty search text to the state through textChanged; an already
// empty field sends nothing.
void PlaylistToolbar::closeSearch() {
    search_->clear();
    if (searchBox_->isVisible()) {
        // Read before hide(), because hiding a focused widget takes its focus away. Focus then
        // moves to the toggle button, but only if the field had it.
        const bool hadFocus = search_->hasFocus();
        searchBox_->hide();
        if (hadFocus)
            searchToggle_->setFocus(Qt::OtherFocusReason);
    }
}

// isVisible() also depends on the parents, so this is false while the toolbar itself is hidden.
bool PlaylistToolbar::isSearchShown() const { return searchBox_->isVisible(); }

void PlaylistToolbar::fillImportMenu(QMenu* menu) {
    // Also deletes the actions the menu owns, so repeated openings do not pile up entries.
    menu->clear();
    const ThemeTokens theme = ThemeTokens::current();
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.badge.plus"), theme.primaryText),
                    state_.text(QStringLiteral("playlist.button.importMusic")), this,
                    &PlaylistToolbar::importFilesRequested);
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.fill.badge.plus"), theme.primaryText),
                    state_.text(QStringLiteral("common.importFolder")), this, &PlaylistToolbar::importFolderRequested);
    if (!state_.selectedCustomPlaylist())
        return;
    // For a custom playlist that is not remote this separator ends the menu; QMenu by default does
    // not draw a trailing one.
    menu->addSeparator();
    if (!state_.remoteRefresh().selectedPlaylistIsRemote())
        return;
    // Taken once per opening: during a refresh the entry reads as loading and is disabled, which
    // keeps a second one from being started here.
    const bool busy = state_.remoteRefresh().isRefreshingRemoteSource();
    QAction* refresh =
        menu->addAction(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), theme.primaryText),
                        state_.text(busy ? QStringLiteral("common.loading") : QStringLiteral("common.refresh")), this,
                        [this] { state_.remoteRefresh().refreshRemoteSourceIfNeeded(true); });
    refresh->setEnabled(!busy);
}

// Marks the active sort with its direction: with album ascending, the album entry ends in " ↑" and
// the others stay plain.
void PlaylistToolbar::fillSortMenu(QMenu* menu) {
    menu->clear();
    for (const auto& [type, key] : kSortEntries) {
        QString label = state_.text(QLatin1String(key));
        if (state_.listing().currentSortType() == type)
            label += state_.listing().currentSortAscending() ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
        // The init capture copies the sort type into the action, since C++17 lambdas cannot
        // capture a structured binding directly.
        menu->addAction(label, this, [this, type = type] { state_.orderEditor().selectSortType(type); });
    }
    menu->addAction(state_.text(QStringLiteral("sort.customOrder")), this,
                    [this] { state_.orderEditor().selectSortType(SortType::customOrder); });
}

}  // namespace corvanel
