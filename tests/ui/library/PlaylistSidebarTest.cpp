// The playlist column as a user meets it, on a real store: a rename in
// progress survives clicks elsewhere and ends only by Return, Escape or a
// rename started on another row; playlists made or deleted meanwhile show at
// once. Right to left, names read in their own direction and the glow
// follows the mirrored row.
#include "app/InterfaceDirection.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "ui/kit/ThemeTokens.h"
#include "support/FakeClock.h"
#include "ui/library/PlaylistOperations.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/PlayerViewFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QHash>

namespace corvanel::test {
namespace {

class PlaylistSidebarTest : public PlayerViewFixture {
protected:
    void TearDown() override {
        view.reset();
        if (LocalizationManager::shared().currentLanguage() != SupportedLanguage::english)
            LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        PlayerFixture::TearDown();
    }
    std::shared_ptr<Playlist> make(const QString& name) {
        auto p = library->playlistCatalog().createPlaylist(name);
        EXPECT_TRUE(PlayerFixture::view().save().ok());
        return p;
    }
    PlaylistSidebarView& show() {
        view = std::make_unique<PlaylistView>(context());
        view->resize(800, 500);
        view->show();
        view->activateWindow();
        drainEvents();
        return *view->sidebar();
    }
    PlaylistSidebarView& sidebar() { return *view->sidebar(); }
    QString storedName(const QUuid& id) {
        for (const auto& p : library->playlistCatalog().fetchPlaylists())
            if (p->id() == id)
                return p->name();
        return QStringLiteral("<gone>");
    }
    QRect rowRect(const QUuid& id) {
        return sidebar().visualRect(sidebar().model()->index(sidebar().rowOf(id), 0));
    }
    QLineEdit* field() {
        for (QLineEdit* e : sidebar().findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // The playlist whose row holds the open field; null when none is open.
    QUuid renaming() {
        QLineEdit* open = field();
        const QModelIndex at = open ? sidebar().indexAt(open->geometry().center()) : QModelIndex();
        return at.isValid() ? sidebar().idAt(at.row()) : QUuid();
    }
    // Double-clicks a row's name and types `text` over it, as a user does.
    void renameByHand(const QUuid& id, const QString& text) {
        QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, {}, rowRect(id).center());
        QTest::mouseDClick(sidebar().viewport(), Qt::LeftButton, {}, rowRect(id).center());
        drainEvents();
        ASSERT_NE(field(), nullptr);
        ASSERT_EQ(renaming(), id);
        QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field(), text);
    }
    // A secondary click on a row: the press, then the menu it opens, handled
    // by `inMenu` (which must close it).
    void rightClick(const QUuid& id, std::function<void(QMenu*)> inMenu) {
        const QPoint at = rowRect(id).center();
        QTest::mousePress(sidebar().viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(sidebar().viewport(), Qt::RightButton, {}, at);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = menu != nullptr;
            if (menu)
                inMenu(menu);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, sidebar().viewport()->mapToGlobal(at));
        QApplication::sendEvent(sidebar().viewport(), &event);
        drainEvents();
        EXPECT_TRUE(shown);
    }

    std::unique_ptr<PlaylistView> view;
};

// Clicks elsewhere leave the rename as it is, typed text included: neither
// saved nor lost. Return saves it to the playlist being renamed, Escape
// drops it, and a rename started on another row moves the field there.
TEST_F(PlaylistSidebarTest, ARenameEndsOnlyByReturnEscapeOrAnotherRename) {
    auto morning = make(QStringLiteral("Morning"));
    auto evening = make(QStringLiteral("Evening"));
    show();
    renameByHand(morning->id(), QStringLiteral("Dawn"));

    // A click on another row selects it; the field stays open on Morning.
    QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, {}, rowRect(evening->id()).center());
    drainEvents();
    EXPECT_EQ(view->state().selectedPlaylist(), PlaylistIdentifier::custom(evening->id()));
    EXPECT_EQ(storedName(morning->id()), QStringLiteral("Morning"));
    EXPECT_EQ(storedName(evening->id()), QStringLiteral("Evening"));
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(renaming(), morning->id());
    EXPECT_EQ(field()->text(), QStringLiteral("Dawn"));

    // A secondary click on another row, its menu dismissed: nothing changes.
    rightClick(evening->id(), [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    EXPECT_EQ(storedName(morning->id()), QStringLiteral("Morning"));
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text(), QStringLiteral("Dawn"));

    // Return in the field saves the typed name to Morning, not to the row
    // chosen since.
    QTest::mouseClick(field(), Qt::LeftButton);
    QTest::keyClick(field(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(storedName(morning->id()), QStringLiteral("Dawn"));
    EXPECT_EQ(storedName(evening->id()), QStringLiteral("Evening"));
    EXPECT_EQ(field(), nullptr);

    // Escape drops what was typed.
    renameByHand(evening->id(), QStringLiteral("Night"));
    QTest::keyClick(field(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(storedName(evening->id()), QStringLiteral("Evening"));
    EXPECT_EQ(field(), nullptr);

    // "Rename" from another row's menu moves the field there, filled with
    // that row's name; the text typed on the first row is dropped.
    renameByHand(evening->id(), QStringLiteral("Night"));
    rightClick(morning->id(), [](QMenu* menu) {
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(renaming(), morning->id());
    EXPECT_EQ(field()->text(), QStringLiteral("Dawn"));
    EXPECT_EQ(storedName(evening->id()), QStringLiteral("Evening"));
    QTest::keyClick(field(), Qt::Key_Escape);
    drainEvents();
}

// Playlists made or deleted while a field is open show in the column at
// once. A plain reload keeps the rename with its text; a reload that renews
// the column (create, delete) drops it without renaming anything.
TEST_F(PlaylistSidebarTest, PlaylistsMadeOrDeletedDuringARenameShow) {
    auto morning = make(QStringLiteral("Morning"));
    auto doomed = make(QStringLiteral("Doomed"));
    show();
    struct Case {
        const char* name;
        std::function<QUuid()> change;  // returns the playlist that must now be listed (null: none)
        QUuid gone;                     // the playlist that must no longer be listed
        bool keepsRename;
    };
    const std::vector<Case> cases{
        {"made elsewhere, plain reload",
         [&] {
             const QUuid id = make(QStringLiteral("Elsewhere"))->id();
             view->state().reload();
             return id;
         },
         {}, true},
        {"made in the view",
         [&] { return view->state().operations().createPlaylist(QStringLiteral("Fresh"))->id(); }, {}, false},
        {"deleted in the view",
         [&] {
             view->state().operations().deletePlaylist(doomed->id());
             return QUuid();
         },
         doomed->id(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renameByHand(morning->id(), QStringLiteral("Half typed"));
        const int rowsBefore = sidebar().model()->rowCount();
        const QUuid listed = c.change();
        drainEvents();
        if (!listed.isNull()) {
            EXPECT_GE(sidebar().rowOf(listed), 0);
            EXPECT_EQ(sidebar().model()->rowCount(), rowsBefore + 1);
        }
        if (!c.gone.isNull()) {
            EXPECT_LT(sidebar().rowOf(c.gone), 0);
            EXPECT_EQ(sidebar().model()->rowCount(), rowsBefore - 1);
        }
        EXPECT_EQ(storedName(morning->id()), QStringLiteral("Morning"));
        if (c.keepsRename) {
            ASSERT_NE(field(), nullptr);
            EXPECT_EQ(renaming(), morning->id());
            EXPECT_EQ(field()->text(), QStringLiteral("Half typed"));
            QTest::keyClick(field(), Qt::Key_Escape);
            drainEvents();
        }
        EXPECT_EQ(field(), nullptr);
        EXPECT_TRUE(renaming().isNull());
    }
}

// Ink of `colour` in a grabbed row: the columns that hold any, and whether
// any of it stands in the upper half of the line (letters do, an ellipsis's
// dots sit on the baseline).
struct Ink {
    QList<int> columns;
    QList<bool> tall;
};
Ink inkOf(const QImage& image, const QColor& colour) {
    Ink ink;
    int top = image.height(), bottom = -1;
    const auto near = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                   std::abs(c.blue() - colour.blue()) <
               90;
    };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const int middle = (top + bottom) / 2;
    for (int x = 0; x < image.width(); ++x) {
        bool any = false, high = false;
        for (int y = top; y <= bottom; ++y)
            if (near(x, y)) {
                any = true;
                high = high || y < middle;
            }
        if (any) {
            ink.columns << x;
            ink.tall << high;
        }
    }
    return ink;
}

// A drag of a folder over the column, routed by the window as a real drag
// is: the drop zone covers the column in the person's language while the
// drag is outside the rows, made afresh for each drag, and takes no event
// itself, so a folder dropped on the free area and on a row still lands.
TEST_F(PlaylistSidebarTest, ADragOfFilesShowsTheDropZoneWhichTakesNoEvents) {
    FakeClock clock;
    const QString folder = dir.path() + QStringLiteral("/Album");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QList<QUrl> dragged{QUrl::fromLocalFile(folder)};
    QMimeData files;
    files.setUrls(dragged);
    QMimeData words;
    words.setText(QStringLiteral("not a file"));
    auto mix = make(QStringLiteral("Mix"));
    // The zone over the column, null when none shows.
    const auto zoneOf = [](QWidget& column) -> QWidget* {
        for (QWidget* w : column.findChildren<QWidget*>(QStringLiteral("dropTargetOverlay"), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    for (const SupportedLanguage language :
         {SupportedLanguage::english, SupportedLanguage::arabic, SupportedLanguage::german}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        QList<std::pair<QList<QUrl>, PlaylistIdentifier>> intoRows;
        QList<QList<QUrl>> asPlaylists;
        PlaylistSidebarView::Callbacks callbacks;
        callbacks.onDropFiles = [&](const QList<QUrl>& urls, const PlaylistIdentifier& id) { intoRows.append({urls, id}); };
        callbacks.onDropFolder = [&](const QList<QUrl>& urls) { asPlaylists.append(urls); };
        callbacks.text = [](const QString& key) { return LocalizationManager::shared().localizedString(key); };
        PlaylistSidebarView column(callbacks);
        column.setPlaylists(library->playlistCatalog().fetchPlaylists());
        column.resize(128, 400);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QWindow* window = column.windowHandle();
        ASSERT_TRUE(window);
        const QPoint free(column.viewport()->width() / 2, column.viewport()->height() - 12);
        ASSERT_FALSE(column.indexAt(free).isValid());
        const QPoint onRow = column.visualRect(column.model()->index(column.rowOf(mix->id()), 0)).center();
        const auto at = [&](const QPoint& p) { return column.viewport()->mapTo(&column, p); };
        const QColor ground = column.grab().toImage().pixelColor(at(free));

        // Words are no files: nothing shows.
        QDragEnterEvent text(at(free), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &text);
        EXPECT_FALSE(zoneOf(column));
        QDragLeaveEvent textLeaves;
        QApplication::sendEvent(window, &textLeaves);

        QDragEnterEvent enter(at(free), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QWidget* zone = zoneOf(column);
        ASSERT_TRUE(zone);
        // It takes no event: the pointer reaches the rows beneath.
        EXPECT_TRUE(zone->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(column.childAt(column.viewport()->mapTo(&column, onRow)), column.viewport());
        EXPECT_EQ(zone->geometry(), column.rect());
        LocalizationManager& texts = LocalizationManager::shared();
        EXPECT_EQ(zone->accessibleName(), texts.localizedString(QStringLiteral("playlist.dropzone.dropFolderCreate")));
        EXPECT_EQ(zone->accessibleDescription(), texts.localizedString(QStringLiteral("playlist.dropzone.releaseToImport")));
        if (language != SupportedLanguage::english) {
            EXPECT_NE(zone->accessibleName(), QStringLiteral("Create New Playlist"));
            EXPECT_NE(zone->accessibleDescription(), QStringLiteral("Release to import folder"));
        }
        // It pulses at once and floats 0.3 s later.
        EXPECT_TRUE(zone->property("pulsing").toBool());
        EXPECT_FALSE(zone->property("floating").toBool());
        clock.advance(0.3);
        EXPECT_TRUE(zone->property("floating").toBool());
        // The dark veil covers the column.
        const QColor veiled = column.grab().toImage().pixelColor(at(free));
        EXPECT_LT(veiled.lightness(), 60) << veiled.name().toStdString();
        EXPECT_NE(veiled, ground);

        // Over a row the row is the target and the zone gives way; leaving
        // takes both away.
        QDragMoveEvent move(at(onRow), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_FALSE(zoneOf(column));
        EXPECT_EQ(column.dropTargetRow(), column.rowOf(mix->id()));
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        drainEvents();
        EXPECT_FALSE(zoneOf(column));
        EXPECT_EQ(column.dropTargetRow(), -1);

        // A new drag starts from rest; what is dropped on a row goes into
        // that playlist, and the zone goes.
        QDragEnterEvent again(at(free), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &again);
        ASSERT_TRUE(zoneOf(column));
        EXPECT_FALSE(zoneOf(column)->property("floating").toBool());
        QDragMoveEvent overRow(at(onRow), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &overRow);
        EXPECT_FALSE(zoneOf(column));
        QDropEvent dropOnRow(QPointF(at(onRow)), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropOnRow);
        EXPECT_TRUE(dropOnRow.isAccepted());
        EXPECT_FALSE(zoneOf(column));
        ASSERT_EQ(intoRows.size(), 1);
        EXPECT_EQ(intoRows[0].first, dragged);
        EXPECT_EQ(intoRows[0].second, PlaylistIdentifier::custom(mix->id()));

        // A folder dropped on the free area becomes a playlist.
        QDragEnterEvent third(at(free), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &third);
        ASSERT_TRUE(zoneOf(column));
        QDragMoveEvent hover(at(free), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &hover);
        EXPECT_TRUE(hover.isAccepted());
        QDropEvent drop(QPointF(at(free)), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_FALSE(zoneOf(column));
        EXPECT_EQ(asPlaylists, (QList<QList<QUrl>>{dragged}));
    }
}

// In Arabic a long Latin name is cut at its own end: it starts at the left
// with its first letter and ends at the right with the ellipsis. The chosen
// row's glow stands around the name where the mirrored row puts it, even
// after the same row was drawn left to right.
TEST_F(PlaylistSidebarTest, RightToLeftNamesReadInTheirOwnDirectionAndTheGlowFollows) {
    auto longName = make(QStringLiteral("Lantern drift lights over the harbour at dusk"));
    auto mix = make(QStringLiteral("Mix"));
    show();
    view->state().selectPlaylist(PlaylistIdentifier::custom(mix->id()));
    drainEvents();
    auto rowImage = [&](const QUuid& id) {
        const QRect r = rowRect(id).adjusted(0, 0, 0, -2);
        return sidebar().viewport()->grab(r).toImage().scaled(r.size());
    };
    // Pixels unlike the row's ground (its commonest colour): the name and its glow.
    auto glowColumns = [&](const QImage& image, int from, int to) {
        QHash<QRgb, int> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++seen[image.pixel(x, y)];
        const QColor ground(std::max_element(seen.begin(), seen.end()).key());
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                             std::abs(c.blue() - ground.blue()) >
                         12;
            }
        return count;
    };
    // Left to right first: the glow of "Mix" is cached at the left.
    const QImage ltr = rowImage(mix->id());
    const int third = ltr.width() / 3;
    ASSERT_GT(glowColumns(ltr, 0, third), glowColumns(ltr, 2 * third, ltr.width()));

    InterfaceDirection::follow(LocalizationManager::shared());
    LocalizationManager::shared().setLanguage(SupportedLanguage::arabic);
    drainEvents();
    ASSERT_TRUE(sidebar().isRightToLeft());
    const QImage rtl = rowImage(mix->id());
    EXPECT_GT(glowColumns(rtl, 2 * third, rtl.width()), 0);
    EXPECT_EQ(glowColumns(rtl, 0, third), 0);

    const Ink ink = inkOf(rowImage(longName->id()), ThemeTokens::current().secondaryText);
    ASSERT_GT(ink.columns.size(), 20);
    // The first letter (an "L", tall) at the left; the ellipsis (low dots) at the right.
    EXPECT_TRUE(ink.tall.first() || ink.tall[1]);
    EXPECT_FALSE(ink.tall.last());
    EXPECT_FALSE(ink.tall[ink.tall.size() - 2]);
}

}  // namespace
}  // namespace corvanel::test
