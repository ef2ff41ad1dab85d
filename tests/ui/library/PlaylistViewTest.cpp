// The playlist view as a user meets it: rows dragged and dropped at their
// rectangles, the sidebar renamed in place, toasts in the view's own column,
// the row's painted tints, the view made before the library exists.
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "model/ToastManager.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ToastView.h"
#include "ui/kit/ViewFactories.h"
#include "ui/library/ImportMusicButton.h"
#include "ui/library/PlaylistEmptyStateView.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistActions.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackRowDelegate.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "ui/PlayerViewFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

namespace corvanel::test {
namespace {

class PlaylistViewTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
    }
    void TearDown() override {
        view.reset();
        PlayerFixture::TearDown();
    }
    std::shared_ptr<Playlist> lettered(int count) {
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 0; i < count; ++i)
            list.push_back(track(QString(QChar(u'A' + i)) + QStringLiteral(".flac")));
        library->trackList().loadTracks();
        auto p = library->playlistCatalog().createPlaylist(QStringLiteral("List"));
        for (const auto& t : list)
            p->addTrack(t->id());
        EXPECT_TRUE(PlayerFixture::view().save().ok());
        return p;
    }
    PlaylistView& show() {
        view = std::make_unique<PlaylistView>(context());
        view->resize(800, 500);
        view->show();
        view->activateWindow();
        drainEvents();
        return *view;
    }
    QStringList shownTitles() {
        QStringList out;
        for (const auto& t : view->state().listing().sortedTracks())
            out << t->title().section(QLatin1Char('.'), 0, 0);
        return out;
    }
    int rowOf(const QString& letter) {
        const auto& shown = view->state().listing().filteredTracks();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]->title().startsWith(letter + QLatin1Char('.')))
                return int(i);
        return -1;
    }
    // Drags the row's data and drops it at `point` of the list's viewport.
    void dropAt(QMimeData* data, QPoint point) {
        QWidget* port = view->trackList()->viewport();
        QDragEnterEvent enter(point, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &enter);
        QDragMoveEvent move(point, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        QDropEvent drop(QPointF(point), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &drop);
        drainEvents();
    }
    QMimeData* dragOf(int row) {
        auto* model = static_cast<PlaylistTrackListModel*>(view->trackList()->model());
        return model->mimeData({model->index(row)});
    }
    QRect rowRect(int row) {
        auto* list = view->trackList();
        return list->visualRect(list->model()->index(row, 0));
    }

    std::unique_ptr<PlaylistView> view;
};

TEST_F(PlaylistViewTest, DropsAtRowRectanglesReorder) {
    struct Case {
        const char* dragged;
        const char* onto;  // "" for the strip above the first row
        const char* expected;
    };
    const std::vector<Case> cases{
        {"B", "C", "A C B D"}, {"B", "", "B A C D"}, {"D", "A", "A D B C"},
        {"A", "D", "B C D A"}, {"B", "A", "A B C D"}, {"B", "B", "A B C D"},
    };
    auto p = lettered(4);
    const std::vector<QUuid> original = p->trackIDs();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " on " + c.onto);
        p->setTrackIDs(original);
        ASSERT_TRUE(PlayerFixture::view().save().ok());
        show();
        std::unique_ptr<QMimeData> data(dragOf(rowOf(QLatin1String(c.dragged))));
        const QPoint at = *c.onto ? rowRect(rowOf(QLatin1String(c.onto))).center()
                                  : rowRect(0).topLeft() + QPoint(20, 1);
        dropAt(data.get(), at);
        EXPECT_EQ(shownTitles().join(QLatin1Char(' ')), QLatin1String(c.expected));
    }
}

TEST_F(PlaylistViewTest, ReorderInATitleSortedFilteredListMovesTheDraggedTrack) {
    auto p = lettered(4);
    p->setSortType(QStringLiteral("title"));
    p->setSortAscending(false);  // shown D C B A
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    ASSERT_EQ(shownTitles().join(QLatin1Char(' ')), QStringLiteral("D C B A"));
    std::unique_ptr<QMimeData> data(dragOf(rowOf(QStringLiteral("A"))));
    dropAt(data.get(), rowRect(rowOf(QStringLiteral("D"))).center());
    EXPECT_EQ(shownTitles().join(QLatin1Char(' ')), QStringLiteral("D A C B"));
    EXPECT_EQ(view->state().listing().currentSortType(), SortType::customOrder);
    // Filtered: only "C.flac" and "B.flac" stay... the drop still moves by id.
    QTest::keyClicks(view->searchField(), QStringLiteral("b"));
    ASSERT_EQ(view->state().listing().filteredTracks().size(), 1u);
    std::unique_ptr<QMimeData> again(dragOf(0));
    dropAt(again.get(), rowRect(0).topLeft() + QPoint(20, 1));
    view.reset();
    show();
    EXPECT_EQ(shownTitles().join(QLatin1Char(' ')), QStringLiteral("B D A C"));
}

TEST_F(PlaylistViewTest, ForeignDropsMoveNothing) {
    lettered(3);
    show();
    auto* text = new QMimeData;
    text->setText(QStringLiteral("B.flac"));
    dropAt(text, rowRect(2).center());
    delete text;
    auto* stale = new QMimeData;
    stale->setData(PlaylistTrackListModel::kTrackIDMimeType, QUuid::createUuid().toByteArray());
    dropAt(stale, rowRect(2).center());
    delete stale;
    auto* junk = new QMimeData;
    junk->setData(PlaylistTrackListModel::kTrackIDMimeType, QByteArray("\xff\x00junk", 6));
    dropAt(junk, rowRect(0).center());
    delete junk;
    auto* web = new QMimeData;
    web->setUrls({QUrl(QStringLiteral("http://example.invalid/a.mp3"))});
    dropAt(web, rowRect(0).center());
    delete web;
    EXPECT_EQ(shownTitles().join(QLatin1Char(' ')), QStringLiteral("A B C"));
}

TEST_F(PlaylistViewTest, SidebarRenameInPlace) {
    auto p = lettered(1);
    show();
    PlaylistSidebarView* sidebar = view->sidebar();
    auto editor = [&]() -> QLineEdit* {
        for (QLineEdit* e : sidebar->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    struct Case {
        const char* name;
        QString typed;
        int finish;  // key that ends the edit
        QString expected;
    };
    const std::vector<Case> cases{
        {"return", QStringLiteral("  Morning\n  "), Qt::Key_Return, QStringLiteral("Morning")},
        {"blank", QStringLiteral("   "), Qt::Key_Return, QStringLiteral("Morning")},
        {"escape", QStringLiteral("Evening"), Qt::Key_Escape, QStringLiteral("Morning")},
        {"markup", QStringLiteral("<b>%@</b>"), Qt::Key_Return, QStringLiteral("<b>%@</b>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sidebar->startRename(p->id());
        drainEvents();
        QLineEdit* edit = editor();
        ASSERT_NE(edit, nullptr);
        edit->setText(c.typed);
        QTest::keyClick(edit, Qt::Key(c.finish));
        drainEvents();
        EXPECT_EQ(view->state().playlistWithID(p->id())->name(), c.expected);
    }
    // Focus leaving the editor keeps it open with the typed text.
    sidebar->startRename(p->id());
    drainEvents();
    QLineEdit* edit = editor();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("Half typed"));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &out);
    drainEvents();
    ASSERT_EQ(editor(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("Half typed"));
    EXPECT_EQ(view->state().playlistWithID(p->id())->name(), QStringLiteral("<b>%@</b>"));
}

// Sidebar rows carry no fill: the chosen one shows by its accent name and a
// glow around it, the others by the secondary text alone; the menu reads
// Rename, a divider, Clear Playlist, Delete, each with its symbol; a rename
// shows its field between "[" and "]".
TEST_F(PlaylistViewTest, SidebarRowsAsDrawn) {
    auto chosen = lettered(1);
    auto other = library->playlistCatalog().createPlaylist(QStringLiteral("Other"));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    view->state().reload(true);
    view->state().selectPlaylist(PlaylistIdentifier::custom(chosen->id()));
    drainEvents();
    PlaylistSidebarView* sidebar = view->sidebar();
    const ThemeTokens theme = ThemeTokens::current();
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // A row as the view shows it, in logical pixels.
    auto rowImage = [&](const QUuid& id, QRect* rowRect = nullptr) {
        const QRect r = sidebar->visualRect(sidebar->model()->index(sidebar->rowOf(id), 0));
        if (rowRect)
            *rowRect = r;
        QImage image = view->grab(QRect(sidebar->viewport()->mapTo(view.get(), r.topLeft()), r.size())).toImage();
        return image.scaled(r.size());
    };
    auto nearest = [&](const QImage& image, const QRect& area, const QColor& to) {
        int best = 1000;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::min(best, distance(image.pixelColor(x, y), to));
        return best;
    };
    auto unlike = [&](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += distance(image.pixelColor(x, y), theme.background) > 12;
        return count;
    };
    const QImage chosenRow = rowImage(chosen->id());
    const QImage otherRow = rowImage(other->id());
    const QRect whole(0, 0, chosenRow.width(), chosenRow.height() - 2);
    const QRect name(16, 10, 30, chosenRow.height() - 20);
    // No fill: the far end of either row is the column's ground.
    const QRect end(whole.right() - 8, whole.top(), 6, whole.height());
    EXPECT_EQ(unlike(chosenRow, end), 0);
    EXPECT_EQ(unlike(otherRow, end), 0);
    // The chosen name in the accent (made readable on the ground), the other
    // in the secondary text.
    EXPECT_LT(nearest(chosenRow, name, readableOn(theme.accent, theme.background, 4.5)), 60);
    EXPECT_LT(nearest(otherRow, name, theme.secondaryText), 60);
    EXPECT_LT(nearest(otherRow, name, theme.secondaryText), nearest(otherRow, name, theme.accent));
    // The glow tints the ground around the chosen name only.
    EXPECT_GT(unlike(chosenRow, whole), unlike(otherRow, whole));

    QMenu menu;
    sidebar->fillRowMenu(&menu, other->id());
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), LocalizationManager::shared().localizedString(QStringLiteral("common.rename")));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(),
              LocalizationManager::shared().localizedString(QStringLiteral("playlist.contextMenu.clearPlaylist")));
    EXPECT_EQ(actions[3]->text(), LocalizationManager::shared().localizedString(QStringLiteral("common.delete")));
    for (int i : {0, 2, 3})
        EXPECT_FALSE(actions[i]->icon().isNull()) << i;

    sidebar->startRename(other->id());
    drainEvents();
    QLineEdit* edit = nullptr;
    for (QLineEdit* e : sidebar->findChildren<QLineEdit*>())
        if (e->isVisible())
            edit = e;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->placeholderText(),
              LocalizationManager::shared().localizedString(QStringLiteral("playlist.alert.newPlaylist.placeholder")));
    QRect r;
    const QImage editing = rowImage(other->id(), &r);
    const int fieldLeft = edit->geometry().left() - r.left();
    const int fieldRight = edit->geometry().right() - r.left();
    ASSERT_GT(fieldLeft, 16);
    EXPECT_GT(unlike(editing, QRect(16, 8, fieldLeft - 16, editing.height() - 18)), 0);   // "["
    EXPECT_GT(unlike(editing, QRect(fieldRight + 1, 8, editing.width() - 12 - fieldRight - 1, editing.height() - 18)),
              0);  // "]"
    QTest::keyClick(edit, Qt::Key_Escape);
    drainEvents();
}

// A playlist picked in the sidebar opens at its first row, wherever the list
// shown before it was scrolled to.
TEST_F(PlaylistViewTest, APickedPlaylistOpensAtItsFirstRow) {
    auto first = lettered(20);
    auto second = library->playlistCatalog().createPlaylist(QStringLiteral("Second"));
    for (const QUuid& id : first->trackIDs())
        second->addTrack(id);
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    show();
    view->state().reload(true);
    view->state().selectPlaylist(PlaylistIdentifier::custom(first->id()));
    drainEvents();
    QListView* list = view->trackList();
    list->setCurrentIndex(list->model()->index(1, 0));
    list->scrollToBottom();
    drainEvents();
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    PlaylistSidebarView* sidebar = view->sidebar();
    const QRect row = sidebar->visualRect(sidebar->model()->index(sidebar->rowOf(second->id()), 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row.center());
    drainEvents();
    ASSERT_EQ(view->state().selectedCustomPlaylist()->id(), second->id());
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->indexAt(QPoint(4, 2)).row(), 0);
}

// Playing a row moves no row under the pointer: after a double click the
// next click lands on the row seen there, for a row wholly in view and for
// one cut by the list's edge. The playing row comes into view only when none
// of it is on screen, and not while the pointer is over the list.
TEST_F(PlaylistViewTest, PlayingARowMovesNoRowUnderThePointer) {
    auto p = lettered(20);
    // A window of its own, sized so that the list's bottom edge cuts a row.
    AppContext c = context();
    c.presentation = LibrarySectionPresentation::detachedWindow(LibrarySection::playlist);
    view = std::make_unique<PlaylistView>(c);
    view->resize(800, 500);
    view->show();
    drainEvents();
    const int over = view->trackList()->viewport()->height() % TrackRowDelegate::kRowHeight;
    view->resize(800, 500 + TrackRowDelegate::kRowHeight / 2 - over);
    drainEvents();
    view->state().selectPlaylist(PlaylistIdentifier::custom(p->id()));
    drainEvents();
    QListView* list = view->trackList();
    QScrollBar* bar = list->verticalScrollBar();
    const int height = list->viewport()->height();
    int cut = -1;  // the row the list's bottom edge cuts
    for (int row = 0; row < 20 && cut < 0; ++row)
        if (rowRect(row).top() < height && rowRect(row).bottom() >= height)
            cut = row;
    ASSERT_GT(cut, 1) << "the list shows a few rows and cuts one";

    struct Case {
        const char* name;
        int row;
        QPoint at;
    };
    const Case cases[] = {
        {"the second row", 1, rowRect(1).center()},
        {"the row cut by the bottom edge", cut, QPoint(rowRect(cut).center().x(), height - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(0);
        drainEvents();
        // A double click as the window system sends it: a click, then the
        // second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, c.at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, c.at);
        ASSERT_TRUE(waitUntilPlayingCurrent());
        view->state().rowHighlight().revealCurrentTrack();  // as a later reveal would
        drainEvents();
        EXPECT_EQ(player->currentTrack()->id(), p->trackIDs()[size_t(c.row)]);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(list->indexAt(c.at).row(), c.row) << "the next click lands elsewhere";
        EXPECT_EQ(list->indexAt(rowRect(0).center()).row(), 0);
        EXPECT_EQ(list->currentIndex().row(), c.row);
    }

    // The next track is off screen while the pointer rests on the list: the
    // rows stay. Once the pointer has left, the playing row comes to the top.
    QMouseEvent rest(QEvent::MouseMove, QPointF(rowRect(0).center()),
                     QPointF(list->viewport()->mapToGlobal(rowRect(0).center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &rest);
    view->state().queueSync().playTrack(18);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    drainEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(list->indexAt(QPoint(4, 2)).row(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    view->state().queueSync().playTrack(17);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    drainEvents();
    EXPECT_GT(bar->value(), 0);
    EXPECT_GE(rowRect(17).top(), 0);
    EXPECT_LE(rowRect(17).bottom(), list->viewport()->height());
}

TEST_F(PlaylistViewTest, FilesDroppedOnASidebarRowGoIntoThatPlaylist) {
    auto p = lettered(1);
    auto other = library->playlistCatalog().createPlaylist(QStringLiteral("Other"));
    show();
    const QString path = dir.path() + QStringLiteral("/dropped.flac");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path), QUrl(QStringLiteral("http://example.invalid/x.mp3"))});
    PlaylistSidebarView* sidebar = view->sidebar();
    const QPoint at = sidebar->visualRect(sidebar->model()->index(sidebar->rowOf(other->id()), 0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sidebar->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sidebar->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // An empty drop is refused.
    QMimeData empty;
    QDragEnterEvent none(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sidebar->viewport(), &none);
    EXPECT_FALSE(none.isAccepted());
}

TEST_F(PlaylistViewTest, ToastsAppearOnlyInTheViewsColumn) {
    auto p = lettered(1);
    ToastContainerView shared;
    show();
    view->state().operations().addTrackToPlaylist(library->tracks().front(), view->state().playlistWithID(p->id()));
    drainEvents();
    EXPECT_EQ(view->toastContainer()->toastViews().size(), 1);
    EXPECT_EQ(shared.toastViews().size(), 0);
    EXPECT_EQ(view->toastContainer()->geometry().bottom(), view->height() - 16 - 1);
}

TEST_F(PlaylistViewTest, RowsPaintStripeAndPlayingTint) {
    lettered(3);
    show();
    auto* list = view->trackList();
    const QImage image = list->viewport()->grab().toImage();
    auto pixelIn = [&](int row) {
        const QRect r = rowRect(row);
        return image.pixelColor(r.left() + 2, r.top() + 2);  // clear of text and icons
    };
    EXPECT_NE(pixelIn(1), pixelIn(0));  // the second row is striped
    EXPECT_EQ(pixelIn(2), pixelIn(0));
    view->state().queueSync().playTrack(2);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    QTest::mouseMove(list->viewport(), rowRect(2).center());
    drainEvents();
    const QImage playing = list->viewport()->grab().toImage();
    const QColor tinted = playing.pixelColor(rowRect(2).left() + 2, rowRect(2).top() + 2);
    const QColor base = pixelIn(0);
    // The playing tint is the darker accent, kept under the pointer.
    const QColor accentDark = ThemeTokens::current().accentDark;
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(tinted, accentDark), distance(base, accentDark));
}

// A light theme with a light accent: the playing title is still text one
// can read on its tinted row.
TEST_F(PlaylistViewTest, APlayingTitleReadsOnItsRowInALightTheme) {
    ThemeManager::setShared(nullptr);
    ThemeManager::shared().selectTheme(*AppTheme::named(QStringLiteral("examDesk")), SettingsManager::shared());
    ThemeManager::shared().setAccentColorHex(QStringLiteral("#9BE7A9"));
    lettered(2);
    show();
    view->state().queueSync().playTrack(0);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    view->trackList()->setCurrentIndex(view->trackList()->model()->index(0, 0));
    drainEvents();
    const QImage image = view->trackList()->viewport()->grab().toImage();
    const QRect row = rowRect(0);
    const QColor ground = image.pixelColor(row.left() + 2, row.top() + 2);
    // The title's darkest pixel stands for its colour (the rest is its
    // anti-aliased edge, so a little under the colour's own 4.5); it starts
    // after the position column. The plain accent gave 1.3 here.
    double best = 1;
    for (int x = row.left() + 34; x < row.left() + row.width() / 3; ++x)
        for (int y = row.top() + 4; y < row.bottom() - 4; ++y)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), ground));
    EXPECT_GE(best, 3.0);
    ThemeManager::setShared(nullptr);
}

// Keys sent to the view (Tab, the drawer's shortcut) land on what its column
// shows: the import button of an empty playlist, else the list with its first
// row chosen, so that Return plays it.
TEST_F(PlaylistViewTest, TheKeysGoToWhatTheColumnShows) {
    auto empty = library->playlistCatalog().createPlaylist(QStringLiteral("Empty"));
    auto full = lettered(3);
    show();
    view->state().selectPlaylist(PlaylistIdentifier::custom(empty->id()));
    drainEvents();
    view->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_NE(qobject_cast<ImportMusicButton*>(QApplication::focusWidget()), nullptr);
    // Tab from the sidebar reaches the column beside it.
    view->sidebar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->sidebar(), Qt::Key_Tab);
    EXPECT_NE(qobject_cast<ImportMusicButton*>(QApplication::focusWidget()), nullptr);
    view->state().selectPlaylist(PlaylistIdentifier::custom(full->id()));
    drainEvents();
    view->sidebar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->sidebar(), Qt::Key_Tab);
    EXPECT_TRUE(view->trackList()->hasFocus());
    QTest::keyClick(view->trackList(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(view->sidebar()->hasFocus());
    view->setFocus(Qt::TabFocusReason);
    drainEvents();
    ASSERT_TRUE(view->trackList()->hasFocus());
    EXPECT_EQ(view->trackList()->currentIndex().row(), 0);
    QTest::keyClick(view->trackList(), Qt::Key_Return);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    EXPECT_EQ(player->currentTrack()->id(), full->trackIDs().front());
}

TEST_F(PlaylistViewTest, DurationsFormat) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, "0:00"}, {61.9, "1:01"}, {3725, "62:05"}, {-4, "0:00"},
                                           {std::nan(""), "0:00"}, {INFINITY, "0:00"}})
        EXPECT_EQ(TrackRowDelegate::formatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST_F(PlaylistViewTest, WithoutTheLibraryTheSectionIsEmpty) {
    registerPlaylistView();
    AppContext early = context();
    early.library = nullptr;
    std::unique_ptr<QWidget> before(ViewFactories::makeSectionContent(LibrarySection::playlist, early));
    EXPECT_EQ(dynamic_cast<PlaylistView*>(before.get()), nullptr);
    std::unique_ptr<QWidget> after(ViewFactories::makeSectionContent(LibrarySection::playlist, context()));
    EXPECT_NE(dynamic_cast<PlaylistView*>(after.get()), nullptr);
    ViewFactories::reset();
}

TEST_F(PlaylistViewTest, CtrlBackspaceAsksBeforeTrashingThePlayingTrack) {
    lettered(2);
    show();
    int asked = 0;
    std::function<void()> confirm;
    view->playlistActions().setConfirmation(
        [&](QWidget*, const QString&, const QString& message, const QString&, std::function<void()> confirmed) {
            ++asked;
            confirm = std::move(confirmed);
            EXPECT_TRUE(message.contains(QStringLiteral("A.flac")));
        });
    QTest::keyClick(view->trackList(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(asked, 0);  // nothing playing
    view->state().queueSync().playTrack(0);
    ASSERT_TRUE(waitUntilPlayingCurrent());
    // A focused search field keeps the key for itself.
    view->searchField()->setFocus();
    QTest::keyClick(view->searchField(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(asked, 0);
    view->trackList()->setFocus();
    QTest::keyClick(view->trackList(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace corvanel::test
