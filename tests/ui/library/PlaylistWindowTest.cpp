// The playlist window as a user meets it: folders and files dropped from the
// file manager or chosen in the dialogs, the folder import sheet, the
// importing and empty states, the search box, the toolbar menus and the
// track menu's play entry.
#include "library/FolderArrivalChecks.h"
#include "library/FolderMonitor.h"
#include "library/FolderPlaylistDiscovery.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastItem.h"
#include "model/ToastManager.h"
#include "player/PlayerState.h"
#include "support/MediaFixtures.h"
#include "ui/PlayerViewFixture.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/FolderImportSelectionSheet.h"
#include "ui/library/ImportMusicButton.h"
#include "ui/library/PlaylistActions.h"
#include "ui/library/PlaylistEmptyStateView.h"
#include "ui/library/PlaylistImportLogic.h"
#include "ui/library/PlaylistImportingView.h"
#include "ui/library/PlaylistSidebarView.h"
#include "ui/library/PlaylistToolbar.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistView.h"
#include "ui/library/PlaylistViewImports.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/DropTargetOverlayView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <sys/stat.h>

namespace corvanel::test {
namespace {

// Looks a string up through the shared LocalizationManager, so expectations are built from the
// same text the window shows rather than from English literals. The key is read as Latin-1.
QString text(const char* key) {
    return LocalizationManager::shared().localizedString(QLatin1String(key));
}

// Answers the dialog calls at once, inside the call itself, with values a test has set beforehand.
// No panel opens and no event loop runs, so files or folder must be filled in before the window is
// asked to open a dialog.
class ScriptedDialogs : public FileDialogs {
public:
    // Answers with no value, since no test in this suite scripts the choice of a single file.
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer answer) override {
        answer(std::nullopt);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString&, const QStringList&, Answer answer) override {
        answer(std::nullopt);
    }
    void openFiles(QWidget*, FilePanel, const QString&, const QStringList& extensions, ManyAnswer answer) override {
        // Records the extensions before answering, because the answer callback may go straight on
        // into the import.
        offered = extensions;
        answer(files);
    }
    void chooseFolder(QWidget*, FilePanel, const QString&, Answer answer) override { answer(folder); }
    QStringList files;
    // Two kinds of empty answer exist here: an unset optional, and a value that holds an empty
    // string. ChosenFolderOffersItsSubfoldersAndSumsTheImport uses the second to check that no
    // sheet appears.
    std::optional<QString> folder;
    QStringList offered;
};

// Adds to the player fixture what a playlist window needs around it: a shared folder monitor,
// scripted dialogs and the window itself. A test usually fills the library with listOf or put,
// calls show, acts on the window, calls waitForImports and then reads the result through
// storedPaths and toastTexts.
class PlaylistWindowTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, because the monitor is built from the stack and the library
        // that belong to it.
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
        monitor = std::make_unique<FolderMonitor>(*stack, *library);
        FolderMonitor::setShared(monitor.get());
        auto scripted = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move. Afterwards the local unique_ptr is empty, and
        // this is the test's way to script the answers.
        dialogs = scripted.get();
        FileDialogs::setShared(std::move(scripted));
    }
    void TearDown() override {
        // The window goes first, while the shared dialogs and the monitor it may use are still in
        // place. The shared monitor pointer is then cleared before the monitor is destroyed, so it
        // does not dangle, and the base fixture is torn down last because the monitor refers to
        // its objects.
        view.reset();
        FileDialogs::setShared(nullptr);
        FolderMonitor::setShared(nullptr);
        monitor.reset();
        PlayerFixture::TearDown();
    }
    // Hides the base fixture's context and sets the drawer presentation, which show then replaces
    // with the one it was given.
    AppContext context() {
        AppContext c = PlayerViewFixture::context();
        c.presentation = LibrarySectionPresentation::drawer();
        return c;
    }
    // Builds a new window and puts it in the place of the previous one, so a reference from an
    // earlier call is invalid after the next. The window is shown and activated because several
    // tests depend on keyboard focus, and the events are drained so that layout and focus have
    // settled before the caller looks.
    PlaylistView& show(LibrarySectionPresentation presentation = LibrarySectionPresentation::drawer()) {
        AppContext c = context();
        c.presentation = presentation;
        view = std::make_unique<PlaylistView>(c);
        view->resize(396, 500);
        view->show();
        view->activateWindow();
        drainEvents();
        return *view;
    }
    // Makes one track for each name, then a playlist holding them in the order given, and saves.
    // It writes to the catalog directly, so a window that is already open has to reload its state
    // before it can be expected to know the playlist.
    std::shared_ptr<Playlist> listOf(const QStringList& names, const QString& listName = QStringLiteral("List")) {
        std::vector<std::shared_ptr<Track>> list;
        for (const QString& n : names)
            list.push_back(track(n));
        // Reloads the track list once the tracks exist and before a playlist refers to them.
        library->trackList().loadTracks();
        auto p = library->playlistCatalog().createPlaylist(listName);
        for (const auto& t : list)
            p->addTrack(t->id());
        // The qualified name is needed: the window member called view hides the base fixture's
        // function of that name.
        EXPECT_TRUE(PlayerFixture::view().save().ok());
        return p;
    }
    // Needs show first, since it goes through the window's state. The events are drained so that
    // the columns have caught up with the selection when it returns.
    void select(const std::shared_ptr<Playlist>& p) {
        view->state().selectPlaylist(PlaylistIdentifier::custom(p->id()));
        drainEvents();
    }
    // One small real audio file per format, copied where needed.
    QString audio(MediaFixture format, const QString& ext) {
        // The file is kept by extension, not by format: the first call for an extension decides
        // its content, and later calls with that extension get the same file back.
        const QString path = dir.path() + QStringLiteral("/fixture.") + ext;
        if (!QFile::exists(path)) {
            EXPECT_TRUE(writeMediaFixture(path, format, 0.2));
        }
        return path;
    }
    // A song of its own at `path`: the copy carries its name as its title (as
    // an untagged file shows it) and a year of its own, so no two copies
    // share their content.
    void put(const QString& path, MediaFixture format, const QString& ext) {
        // The parent folders are made first, because QFile::copy does not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy does not overwrite, so the path must be new. A failed assertion here leaves
        // this helper but not the test that called it, which carries on with the failure recorded.
        ASSERT_TRUE(QFile::copy(audio(format, ext), path)) << path.toStdString();
        // The copy takes over the permissions of its source, and the tags can be written only if
        // the owner may write.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        FixtureTags tags;
        tags.title = QFileInfo(path).completeBaseName();
        // The counter is static, so it goes on across the tests of one process: the first copy
        // gets the year 1901, the next 1902.
        static unsigned made = 0;
        tags.year = 1900 + ++made;  // also for two files of one name
        // The suffix is lowered before the lookup, so SONG.MP3 is tagged too. Copies named .mov or
        // .m4v are not in the list and stay plain copies of the fixture.
        static const QStringList tagged{"mp3", "m4a", "mp4", "wav", "flac", "aiff"};
        if (tagged.contains(QFileInfo(path).suffix().toLower())) {
            ASSERT_TRUE(writeTags(path, tags));
        }
    }
    // Waits for both the window's own count of running imports and the library's import flag,
    // since either may still be busy when the other is done. The wait can end as soon as both are
    // idle, so an import that has not yet raised one of them is not waited for. The last drain
    // delivers results that were queued on the way, such as toasts.
    void waitForImports() {
        ASSERT_TRUE(runEventsUntil([&] { return view->imports().runningImports() == 0 && !library->isImporting(); }));
        drainEvents();
    }
    // Gives the playlist's files in playlist order. It reloads the tracks, maps each ID to its
    // local path and then walks the playlist's IDs. An ID without a known track, or a track
    // without a file, yields an empty string, so the size still matches the number of entries.
    QStringList storedPaths(const std::shared_ptr<Playlist>& p) {
        library->trackList().loadTracks();
        QHash<QUuid, QString> paths;
        for (const auto& t : library->tracks())
            paths.insert(t->id(), t->fileURL() ? t->fileURL()->toLocalFile() : QString());
        QStringList out;
        // The playlist is looked up again by its ID in the window's state, so the result shows
        // what the window holds and not what the caller's pointer remembers.
        for (const QUuid& id : view->state().playlistWithID(p->id())->trackIDs())
            out << paths.value(id);
        return out;
    }
    // Reads the toasts present at this moment. They go as the test clock advances, so a test has
    // to read them before it moves the time on.
    QStringList toastTexts() {
        QStringList out;
        for (const auto& t : view->toastManager().toasts())
            out << t.message;
        return out;
    }
    // Sends enter, move and drop straight to one widget, in the order a drag delivers them, with
    // the position in that widget's own coordinates. The sends are synchronous and the events
    // borrow the mime data, so the data has to live until this returns. The routing by the window
    // is skipped here; ADropGoesWhereTheColumnShowsItWould covers that.
    void dropOn(QWidget* target, const QPoint& at, QMimeData* data) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // Declared before the window, so that even plain member destruction takes the window down
    // first.
    std::unique_ptr<FolderMonitor> monitor;
    // Borrowed: the object belongs to the shared dialogs and is gone once TearDown has cleared
    // them.
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<PlaylistView> view;
};

// Builds a tree in which each oddity has a visible effect on the result: names with numbers,
// upper-case extensions, a hidden folder, containers with and without music suffixes, a pipe, a
// link back to the root and a very deep folder.
TEST_F(PlaylistWindowTest, AudioFilesOfAFolderInNameOrderOncePerFile) {
    const QString root = dir.path() + QStringLiteral("/tree");
    // A plain string sort would put "10 ten" before "2 two", because the character 1 sorts before
    // 2. The expected order below has 2 first, so numbers must be compared as numbers.
    put(root + QStringLiteral("/b/10 ten.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(root + QStringLiteral("/b/2 two.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(root + QStringLiteral("/a/SONG.MP3"), MediaFixture::mp3, QStringLiteral("mp3"));
    // A real audio file, left out of the result because its folder is hidden.
    put(root + QStringLiteral("/.hidden/x.wav"), MediaFixture::wav, QStringLiteral("wav"));
    // The same audio goes in under three suffixes, and the expected list holds only the .mp4 one.
    // The choice is thus made by suffix, not by content.
    put(root + QStringLiteral("/song.mp4"), MediaFixture::m4a, QStringLiteral("m4a"));
    put(root + QStringLiteral("/clip.mov"), MediaFixture::m4a, QStringLiteral("m4a"));
    put(root + QStringLiteral("/clip.m4v"), MediaFixture::m4a, QStringLiteral("m4a"));
    // A named pipe with a music suffix. Opening one for reading blocks until a writer comes, so
    // the walk has to leave out what is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/x.mp3")).constData(), 0600), 0);
    // A link to the tree's own root: following it would list the files again under /loop, and
    // could go on without end.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/loop")));
    QString deep = root + QStringLiteral("/deep");
    // Fifty nested folders, to show that a deep tree is still walked to its bottom.
    for (int i = 0; i < 50; ++i)
        deep += QStringLiteral("/d");
    put(deep + QStringLiteral("/bottom.wav"), MediaFixture::wav, QStringLiteral("wav"));

    CancellationToken token;
    QList<QUrl> folders;
    // Four inputs: the root, a file that already lies under the root, a web address and a path
    // that does not exist. The second must not appear twice, and the last two add nothing.
    const QList<QUrl> found = PlaylistImportLogic::expandToAudioFiles(
        {QUrl::fromLocalFile(root), QUrl::fromLocalFile(root + QStringLiteral("/b/2 two.wav")),
         QUrl(QStringLiteral("https://example.invalid/a.mp3")), QUrl::fromLocalFile(root + QStringLiteral("/gone.mp3"))},
        token, &folders);
    // Paths are cut down to their part below the root, and the extra 1 takes off the slash:
    // root/a/SONG.MP3 becomes a/SONG.MP3.
    QStringList names;
    for (const QUrl& u : found)
        names << u.toLocalFile().mid(root.size() + 1);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a/SONG.MP3"), QStringLiteral("b/2 two.wav"),
                                  QStringLiteral("b/10 ten.wav"), deep.mid(root.size() + 1) + QStringLiteral("/bottom.wav"),
                                  QStringLiteral("song.mp4")}));
    // The folder list reports the folder that was handed in, not the subfolders met on the walk.
    EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(root)});
    // N and N 2 are both taken, so the count moves on to the next free number and gives N 3.
    EXPECT_EQ(PlaylistImportLogic::uniquePlaylistName(QStringLiteral("N"), {QStringLiteral("N"), QStringLiteral("N 2")}),
              QStringLiteral("N 3"));
    // Letters turn into a pair of both cases and digits stay as they are, so that a case-sensitive
    // filter also shows files such as SONG.MP3.
    EXPECT_EQ(FileDialogs::nameFilter({QStringLiteral("mp3"), QStringLiteral("m4a")}),
              QStringLiteral("*.[mM][pP]3 *.[mM]4[aA]"));
}

// Five songs A to E are in the list and a folder of three is dropped on D, which has index 3. The
// new songs must take indexes 4 to 6 and push E to 7, which gives eight entries in all.
TEST_F(PlaylistWindowTest, FolderDroppedOnARowIsWatchedAndImportedAfterIt) {
    auto p = listOf({QStringLiteral("A.flac"), QStringLiteral("B.flac"), QStringLiteral("C.flac"),
                     QStringLiteral("D.flac"), QStringLiteral("E.flac")});
    const QString root = dir.path() + QStringLiteral("/Dropped");
    put(root + QStringLiteral("/b/10 ten.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(root + QStringLiteral("/b/2 two.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(root + QStringLiteral("/a/SONG.MP3"), MediaFixture::mp3, QStringLiteral("mp3"));
    show();
    select(p);
    QMimeData data;
    // SONG.MP3 is handed over twice, once through its folder and once by itself. It must still
    // count once, in the import as well as in the later duplicate warning.
    data.setUrls({QUrl::fromLocalFile(root), QUrl::fromLocalFile(root + QStringLiteral("/a/SONG.MP3"))});
    QListView* list = view->trackList();
    // The centre of the row makes the drop unmistakably one on that row, away from the edges it
    // shares with its neighbours.
    dropOn(list->viewport(), list->visualRect(list->model()->index(3, 0)).center(), &data);
    // A dropped folder takes the column at once, before its walk has counted
    // the files; three files give it back once they are in.
    EXPECT_EQ(view->currentColumnView(), view->importingView());
    waitForImports();
    EXPECT_EQ(view->currentColumnView(), view->trackList());
    const QStringList paths = storedPaths(p);
    ASSERT_EQ(paths.size(), 8);
    EXPECT_TRUE(paths[3].endsWith(QStringLiteral("/D.flac")));
    EXPECT_EQ(paths[4], root + QStringLiteral("/a/SONG.MP3"));
    EXPECT_EQ(paths[5], root + QStringLiteral("/b/2 two.wav"));
    EXPECT_EQ(paths[6], root + QStringLiteral("/b/10 ten.wav"));
    EXPECT_TRUE(paths[7].endsWith(QStringLiteral("/E.flac")));
    // The monitor keeps its settings by folder path, and they name the playlist the folder feeds.
    // Watching the folder without that link would not be enough.
    ASSERT_TRUE(monitor->folderConfigs().contains(root));
    EXPECT_TRUE(monitor->folderConfigs().value(root).playlistIDs.contains(p->id()));

    // The same drop again: nothing new, the duplicate warning names the list.
    dropOn(list->viewport(), list->visualRect(list->model()->index(0, 0)).center(), &data);
    waitForImports();
    EXPECT_EQ(storedPaths(p).size(), 8);
    // The warning says 3 rather than 4, since the file that is both in the folder and beside it
    // counts once.
    EXPECT_TRUE(toastTexts().contains(LocalizationManager::fillPlaceholders(
        text("playlist.toast.duplicates"), {QStringLiteral("3"), QStringLiteral("List")})));
    // The duplicate is pointed at, and the mark goes after 3 s.
    ASSERT_TRUE(view->state().rowHighlight().highlightedTrackID().has_value());
    // The time is the fixture's clock, so moving it just past three seconds replaces a real wait;
    // the drain then lets the due timer act.
    clock.advance(3.1);
    drainEvents();
    EXPECT_FALSE(view->state().rowHighlight().highlightedTrackID().has_value());
}

// Four folders are dropped in one go: two named N from different places, an empty one, and M. With
// a playlist N already there, the two must become N 2 and N 3.
TEST_F(PlaylistWindowTest, FoldersDroppedOnTheSidebarBecomePlaylists) {
    // Made before the window is shown, so the name N is already taken when the drop arrives.
    listOf({QStringLiteral("x.flac")}, QStringLiteral("N"));
    put(dir.path() + QStringLiteral("/one/N/1.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(dir.path() + QStringLiteral("/two/N/1.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(dir.path() + QStringLiteral("/M/1.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(dir.path() + QStringLiteral("/M/2.wav"), MediaFixture::wav, QStringLiteral("wav"));
    QDir().mkpath(dir.path() + QStringLiteral("/Empty"));
    show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/one/N")),
                  QUrl::fromLocalFile(dir.path() + QStringLiteral("/two/N")),
                  QUrl::fromLocalFile(dir.path() + QStringLiteral("/Empty")),
                  QUrl::fromLocalFile(dir.path() + QStringLiteral("/M"))});
    QListView* sidebar = reinterpret_cast<QListView*>(view->sidebar());
    // Four pixels above the lower edge of the list, and with a single playlist well below its row,
    // so the drop belongs to no row.
    dropOn(sidebar->viewport(), QPoint(20, sidebar->viewport()->height() - 4), &data);
    waitForImports();
    QStringList names;
    for (const auto& p : view->state().playlists())
        names << p->name();
    // Two folders of one name never share a playlist.
    EXPECT_TRUE(names.contains(QStringLiteral("N 2")));
    EXPECT_TRUE(names.contains(QStringLiteral("N 3")));
    EXPECT_TRUE(names.contains(QStringLiteral("M")));
    const QStringList toasts = toastTexts();
    // N 2 comes from the first of the two folders, which holds one song; hence the count of 1 in
    // the message.
    EXPECT_TRUE(toasts.contains(LocalizationManager::fillPlaceholders(text("playlist.dropzone.createdWithTracks"),
                                                                      {QStringLiteral("N 2"), QStringLiteral("1")})));
    // The empty folder shares the drop with folders that do hold music, and must still be told
    // about on its own.
    EXPECT_TRUE(toasts.contains(text("playlist.dropzone.folderEmpty")));
    // M was the last folder in the drop, and its playlist is the one left selected.
    const auto selected = view->state().selectedCustomPlaylist();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name(), QStringLiteral("M"));
    EXPECT_TRUE(monitor->folderConfigs().contains(dir.path() + QStringLiteral("/M")));
}

// A drop does what the column shows while the drag is over it, routed by the
// window as a real drag is (entering at the column's foot, then moving to
// the spot): over a row, that row marks itself and the drop zone stays off,
// and files or a folder go into that row's playlist; outside the rows, a
// folder brings up the zone over the column and becomes a playlist, while
// plain files are refused and change nothing. With 28 playlists the rows
// fill the list, and the strip at the column's foot still takes folders.
TEST_F(PlaylistWindowTest, ADropGoesWhereTheColumnShowsItWould) {
    enum class Where { row, belowRows, foot };
    enum class What { files, folder };
    // The first counter holds how many playlists exist so far, so the second round adds 27 to the
    // one already there. The second counter numbers the twelve cases, two sizes times three places
    // times two kinds of data, and goes into the file names.
    int made = 0;
    int run = 0;
    for (const int playlists : {1, 28}) {
        while (made < playlists) {
            ++made;
            // The number is padded to two digits, giving P01 to P28.
            library->playlistCatalog().createPlaylist(QStringLiteral("P%1").arg(made, 2, 10, QLatin1Char('0')));
        }
        ASSERT_TRUE(PlayerFixture::view().save().ok());
        for (const Where where : {Where::row, Where::belowRows, Where::foot}) {
            for (const What what : {What::files, What::folder}) {
                ++run;
                const char* place =
                    where == Where::row ? "over a row" : where == Where::belowRows ? "below the rows" : "at the foot";
                SCOPED_TRACE(QStringLiteral("%1 playlists, %2, %3")
                                 .arg(QString::number(playlists), QLatin1String(place),
                                      QLatin1String(what == What::files ? "files" : "a folder"))
                                 .toStdString());
                // Songs of their own for each drop, so none is a duplicate.
                const QString song = dir.path() + QStringLiteral("/files%1/song%1.wav").arg(run);
                // A single call of arg replaces both markers, so run 7 gives /folders7/Album7. The
                // last part matters later, because the new playlist is expected to be called
                // Album7.
                const QString folder = dir.path() + QStringLiteral("/folders%1/Album%1").arg(run);
                put(song, MediaFixture::wav, QStringLiteral("wav"));
                put(folder + QStringLiteral("/1.wav"), MediaFixture::wav, QStringLiteral("wav"));
                QMimeData data;
                data.setUrls(what == What::files ? QList<QUrl>{QUrl::fromLocalFile(song)}
                                                 : QList<QUrl>{QUrl::fromLocalFile(folder)});

                // Each case gets a window of its own, so no drag state is carried over from the
                // case before.
                show();
                PlaylistSidebarView& column = *view->sidebar();
                ASSERT_EQ(column.model()->rowCount(), playlists);
                // The events go to the native window and not to a widget, so Qt itself has to find
                // the widget under the pointer. The handle exists because the window has been
                // shown.
                QWindow* window = view->windowHandle();
                ASSERT_TRUE(window);
                // With many playlists a row other than the first is used, so a drop that wrongly
                // went to the first row would be noticed.
                const int row = playlists > 1 ? 3 : 0;
                const QUuid rowID = column.idAt(row);
                // visualRect answers in viewport coordinates. Adding the viewport's position turns
                // them into column coordinates, which the points and the grabbed images below use.
                const QRect rowRect = column.visualRect(column.model()->index(row, 0))
                                          .translated(column.viewport()->pos());
                // Below the last row shown: in the list, or on the strip under it once the rows fill the list.
                const QRect lastShown =
                    column.visualRect(column.model()->index(playlists - 1, 0)).translated(column.viewport()->pos());
                const int listBottom = column.viewport()->geometry().bottom();
                // Twelve pixels below whichever ends first, the last row or the visible list. With
                // one playlist that is free space inside the list; with 28 the last row ends
                // beyond the list, so the list's lower edge decides and the point falls on the
                // strip.
                const QPoint below(column.width() / 2, std::min(lastShown.bottom(), listBottom) + 12);
                const QPoint foot(column.width() / 2, column.height() - 6);
                const QPoint spot = where == Where::row ? rowRect.center() : where == Where::belowRows ? below : foot;
                EXPECT_GT(foot.y(), listBottom);
                EXPECT_GE(column.height() - 1 - listBottom, PlaylistSidebarView::freeAreaHeight());
                if (playlists == 28) {
                    // The rows fill the list: only the strip is left.
                    EXPECT_TRUE(column.indexAt(QPoint(4, column.viewport()->height() - 2)).isValid());
                    EXPECT_GT(below.y(), listBottom);
                }
                // Inside the row, clear of its name.
                const QPoint rowInk(column.viewport()->geometry().right() - 8, rowRect.center().y());
                // Grabbed before the drag begins, as the reference for the comparisons below.
                const QImage before = column.grab().toImage();
                // Takes the number of songs in each playlist by ID, straight from the catalog.
                // Comparing two such maps shows where songs arrived and also that no other
                // playlist changed.
                const auto counts = [&] {
                    QHash<QUuid, int> out;
                    for (const auto& p : library->playlistCatalog().fetchPlaylists())
                        out.insert(p->id(), int(p->trackIDs().size()));
                    return out;
                };
                const QHash<QUuid, int> countsBefore = counts();

                // The window is the top-level view, so the events it is sent carry positions in
                // the view's coordinates and not in the column's.
                const auto at = [&](const QPoint& p) { return QPointF(column.mapTo(view.get(), p)); };
                // The drag enters at the foot whatever the final spot is. State set on entering
                // must therefore be corrected by the move, as when a folder goes from the foot
                // onto a row.
                QDragEnterEvent enter(at(foot).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(window, &enter);
                QDragMoveEvent move(at(spot).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(window, &move);
                drainEvents();

                // What the column shows now.
                const bool ontoRow = where == Where::row;
                const bool makesPlaylist = !ontoRow && what == What::folder;
                const QImage shown = column.grab().toImage();
                // The row and the zone exclude each other: -1 means that no row is the target, and
                // the zone is on only for a folder outside the rows.
                EXPECT_EQ(column.dropTargetRow(), ontoRow ? row : -1);
                EXPECT_EQ(column.isDropTargeted(), makesPlaylist);
                if (makesPlaylist) {
                    ASSERT_TRUE(column.dropOverlay());
                    EXPECT_TRUE(column.dropOverlay()->isVisible());
                    // The zone covers the whole column, strip and rows included, not just the free
                    // space.
                    EXPECT_EQ(column.dropOverlay()->geometry(), column.rect());
                    // Lightness runs from 0 to 255, so a value below 60 means that the dark veil
                    // is really painted at the spot and not merely reported as visible.
                    EXPECT_LT(shown.pixelColor(spot).lightness(), 60) << shown.pixelColor(spot).name().toStdString();
                } else {
                    // No veil: the free area looks as it did.
                    EXPECT_EQ(shown.pixelColor(foot), before.pixelColor(foot));
                }
                if (ontoRow) {
                    EXPECT_NE(shown.pixelColor(rowInk), before.pixelColor(rowInk));
                } else if (!makesPlaylist) {
                    EXPECT_EQ(shown.pixelColor(rowInk), before.pixelColor(rowInk));
                }
                // Plain files outside the rows are refused, and no one behind the column takes them.
                const bool refused = !ontoRow && !makesPlaylist;
                // Acceptance and action are separate here. The column accepts the move even when
                // it refuses the files, which keeps the event from passing on to a widget behind
                // it, and expresses the refusal by setting the action to ignore.
                EXPECT_TRUE(move.isAccepted());
                EXPECT_EQ(move.dropAction() == Qt::IgnoreAction, refused);

                // The drop event takes a floating-point position, so the mapped point goes in
                // without the rounding the other two need.
                QDropEvent drop(at(spot), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(window, &drop);
                EXPECT_EQ(drop.dropAction() == Qt::IgnoreAction, refused);
                drainEvents();
                // The marks must go with the drop itself, before the import has finished.
                EXPECT_EQ(column.dropTargetRow(), -1);
                EXPECT_FALSE(column.isDropTargeted());
                waitForImports();

                // Where the drop went.
                const QHash<QUuid, int> countsAfter = counts();
                if (ontoRow) {
                    EXPECT_EQ(countsAfter.size(), countsBefore.size());
                    // The row's playlist gains exactly one song, whether a file or a folder with
                    // one file was dropped, and no playlist is added.
                    EXPECT_EQ(countsAfter.value(rowID), countsBefore.value(rowID) + 1);
                    const QString expected = what == What::files ? song : folder + QStringLiteral("/1.wav");
                    EXPECT_TRUE(storedPaths(library->playlistCatalog().fetchPlaylist(rowID)).contains(expected));
                } else if (makesPlaylist) {
                    ASSERT_EQ(countsAfter.size(), countsBefore.size() + 1);
                    // This name hides the playlist counter of the outer loop for the length of
                    // this block. The counter keeps its value, and the row count check of the next
                    // case relies on it.
                    const auto made = view->state().selectedCustomPlaylist();
                    ASSERT_TRUE(made);
                    EXPECT_FALSE(countsBefore.contains(made->id()));
                    EXPECT_EQ(made->name(), QStringLiteral("Album%1").arg(run));
                    EXPECT_EQ(storedPaths(made), QStringList{folder + QStringLiteral("/1.wav")});
                    // Gone again, so the next case starts from the same playlists.
                    ASSERT_TRUE(view->state().operations().deletePlaylist(made->id()));
                } else {
                    EXPECT_EQ(countsAfter, countsBefore);
                }
                // Looks at the playlists that existed before the drop, in all three outcomes. Only
                // the one under the pointer is left out, as its gain has been checked already.
                for (const auto& [id, count] : countsBefore.asKeyValueRange()) {
                    if (!(ontoRow && id == rowID)) {
                        EXPECT_EQ(countsAfter.value(id), count);
                    }
                }
                view.reset();
            }
        }
    }
}

TEST_F(PlaylistWindowTest, ChosenFolderOffersItsSubfoldersAndSumsTheImport) {
    const QString root = dir.path() + QStringLiteral("/Music");
    for (const char* f : {"/Alpha/1.wav", "/Alpha/2.wav", "/Beta/1.wav"})
        put(root + QLatin1String(f), MediaFixture::wav, QStringLiteral("wav"));
    show();
    // A value that holds an empty path must end the matter without a sheet.
    dialogs->folder = QString();
    view->openImportFolderPanel();
    drainEvents();
    EXPECT_EQ(view->folderImportSheet(), nullptr);
    // Created after the empty answer, so it counts the real offers alone. The subfolders are
    // searched outside the call, which is why the test waits for the signal, and the count adds up
    // over the test: 1, 2, then 3.
    QSignalSpy offered(&view->imports(), &PlaylistViewImports::folderOfferFinished);
    dialogs->folder = root;
    view->openImportFolderPanel();
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() >= 1; }));
    FolderImportSelectionSheet* sheet = view->folderImportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->selection().candidates.size(), 2);
    // On the first visit both subfolders start checked, so confirming without a further click
    // imports them both.
    EXPECT_EQ(sheet->selectedURLs().size(), 2);
    sheet->confirmFolderImport();
    waitForImports();
    // Two songs from Alpha and one from Beta make 3 added and 0 skipped, summed up in one message
    // for both folders.
    EXPECT_TRUE(toastTexts().contains(LocalizationManager::fillPlaceholders(
        text("playlist.dropzone.folderImportSummary"), {QStringLiteral("3"), QStringLiteral("0")})))
        << toastTexts().join(QLatin1Char('|')).toStdString();

    // Again: both already imported, start unchecked; checking one counts its files as skipped.
    view->openImportFolderPanel();
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() >= 2; }));
    sheet = view->folderImportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->selectedURLs().isEmpty());
    // Checks the first candidate by hand. The summary then reports 0 added and 2 skipped, which
    // are the two files of Alpha.
    sheet->toggleCandidateSelection(sheet->selection().candidates[0].url);
    sheet->confirmFolderImport();
    waitForImports();
    EXPECT_TRUE(toastTexts().contains(LocalizationManager::fillPlaceholders(
        text("playlist.dropzone.folderImportSummary"), {QStringLiteral("0"), QStringLiteral("2")})))
        << toastTexts().join(QLatin1Char('|')).toStdString();

    // An empty folder: no sheet, a warning.
    QDir().mkpath(dir.path() + QStringLiteral("/Nothing"));
    dialogs->folder = dir.path() + QStringLiteral("/Nothing");
    view->openImportFolderPanel();
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() >= 3; }));
    // Toasts are appended from the event loop.
    EXPECT_TRUE(runEventsUntil([&] { return toastTexts().contains(text("playlist.dropzone.folderEmpty")); }));
}

// Import Folder as a new user meets it, on real files, a real store and
// real inotify: the empty default playlist is on screen, a music folder is
// chosen. The playlist that received songs is shown, each chosen folder is
// watched (a song copied in later joins its playlist), a copy of a song in
// another folder is the same track, and a file that could not be read is
// counted.
TEST_F(PlaylistWindowTest, ImportedFoldersAreShownWatchedAndToldInFull) {
    auto fallback = library->playlistCatalog().createPlaylist(QStringLiteral("Default"));
    const QString root = dir.path() + QStringLiteral("/Music");
    put(root + QStringLiteral("/Alpha/1.mp3"), MediaFixture::mp3, QStringLiteral("mp3"));
    put(root + QStringLiteral("/Alpha/2.mp3"), MediaFixture::mp3, QStringLiteral("mp3"));
    put(root + QStringLiteral("/Beta/3.mp3"), MediaFixture::mp3, QStringLiteral("mp3"));
    // A plain copy is used here instead of put, because put would give the file a title and a year
    // of its own. The content has to stay identical for the two to count as one song.
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/Alpha/1.mp3"), root + QStringLiteral("/Beta/1 again.mp3")));
    QFile broken(root + QStringLiteral("/Beta/broken.mp3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Carries a music suffix but holds no audio, so it gets past the choice by name and fails when
    // it is read.
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    // Prepared now but kept outside the music folder, so the first import cannot see it.
    put(dir.path() + QStringLiteral("/later.mp3"), MediaFixture::mp3, QStringLiteral("mp3"));
    show();
    select(fallback);
    EXPECT_EQ(view->currentColumnView(), view->emptyStateView());

    QSignalSpy offered(&view->imports(), &PlaylistViewImports::folderOfferFinished);
    dialogs->folder = root;
    view->openImportFolderPanel();
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() == 1; }));
    ASSERT_NE(view->folderImportSheet(), nullptr);
    view->folderImportSheet()->confirmFolderImport();
    waitForImports();

    const auto shown = view->state().selectedCustomPlaylist();
    ASSERT_TRUE(shown);
    // Both folders received songs; the first of them is the one shown.
    EXPECT_EQ(shown->name(), QStringLiteral("Alpha"));
    EXPECT_EQ(view->currentColumnView(), view->trackList());
    EXPECT_EQ(view->trackList()->model()->rowCount(), 2);
    // Four readable files make three songs, since "1 again" has the same content as Alpha/1.mp3.
    EXPECT_EQ(library->tracks().size(), 3u) << "the copy is the song it copies";
    const QStringList toasts = toastTexts();
    // Three songs were added, the copy's one going into two playlists.
    EXPECT_TRUE(toasts.contains(LocalizationManager::fillPlaceholders(text("playlist.dropzone.folderImportSummary"),
                                                                      {QStringLiteral("3"), QStringLiteral("0")})))
        << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(toasts.contains(QStringLiteral("1 file could not be read")))
        << toasts.join(QLatin1Char('|')).toStdString();
    for (const char* name : {"/Alpha", "/Beta"}) {
        SCOPED_TRACE(name);
        const QString folder = root + QLatin1String(name);
        ASSERT_TRUE(monitor->folderConfigs().contains(folder));
        // Each subfolder is watched by itself and without its own subfolders, matching the way it
        // was offered as a playlist of its own.
        EXPECT_FALSE(monitor->folderConfigs().value(folder).includesSubfolders);
        EXPECT_TRUE(monitor->isStreaming(folder));
    }
    EXPECT_TRUE(monitor->folderConfigs().value(root + QStringLiteral("/Alpha")).playlistIDs.contains(shown->id()));

    // A song copied into the folder later joins the playlist on screen.
    ASSERT_TRUE(QFile::copy(dir.path() + QStringLiteral("/later.mp3"), root + QStringLiteral("/Alpha/later.mp3")));
    // Brings two kinds of time together: the file events come from the real system, while the
    // monitor's delays run on the test clock. It first lets the monitor read what has arrived,
    // then moves the clock, then drains again so that the due timers act. Moving the clock first
    // could let a delay pass before the event that should start it has been read.
    const auto tick = [&](double seconds) {
        // The limit keeps a stream that goes on producing events from holding the test here.
        for (int round = 0; round < 50; ++round) {
            drainEvents();
            bool unread = false;
            for (const QString& path : monitor->folderConfigs().keys())
                if (auto* stream = monitor->stream(path))
                    unread |= stream->hasUnreadEvents();
            if (!unread)
                break;
        }
        clock.advance(seconds);
        drainEvents();
    };
    // The batch's second may pass before a busy machine hands the monitor
    // the song's events: time moves on until the song waits to settle.
    const QString later = root + QStringLiteral("/Alpha/later.mp3");
    tick(1.0);
    // The condition moves the clock itself while it waits: each failed look adds a quarter of a
    // second, and the loop stops once the song is pending.
    ASSERT_TRUE(runEventsUntil([&] {
        if (monitor->arrivals().isPending(later))
            return true;
        tick(0.25);
        return false;
    }));
    tick(FolderArrivalChecks::kStabilityDelaySeconds);
    // A late event of the copy (its close after the write) makes the song
    // wait to settle once more: time goes on while the test waits.
    ASSERT_TRUE(runEventsUntil([&] {
        // The row alone is not enough. The monitor's import, its queue and the library must be
        // idle too, so that no leftover work mixes with the removal tested next.
        if (view->trackList()->model()->rowCount() == 3 && !monitor->isImporting() && monitor->queuedCount() == 0 &&
            !library->isImporting())
            return true;
        tick(0.25);
        return false;
    }));

    // The song's file leaves Alpha while its copy stays in Beta: the song
    // stays, on screen too, and plays from the copy.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/Alpha/1.mp3")));
    // One second on the clock lets the monitor handle the removal as a batch, as it did with the
    // new file.
    tick(1.0);
    drainEvents();
    // Three songs from the import and the later one make four. The playlist keeps its three rows,
    // 1, 2 and later, although the file of the first has gone from Alpha.
    ASSERT_EQ(library->tracks().size(), 4u);
    EXPECT_EQ(view->trackList()->model()->rowCount(), 3);
    // The song must now point at the file in Beta; an entry that merely stayed in the library with
    // its old path would fail here.
    bool playsFromCopy = false;
    for (const auto& track : library->tracks())
        playsFromCopy |= track->fileURL()->toLocalFile() == root + QStringLiteral("/Beta/1 again.mp3");
    EXPECT_TRUE(playsFromCopy);

    // With monitoring switched off in Preferences, an imported folder is not watched.
    settings->setAutoMonitorFolder(false);
    // A new folder is used, because Alpha and Beta are already being watched from the first
    // import.
    put(dir.path() + QStringLiteral("/More/Gamma/5.mp3"), MediaFixture::mp3, QStringLiteral("mp3"));
    dialogs->folder = dir.path() + QStringLiteral("/More");
    view->openImportFolderPanel();
    // The same spy is still counting, so this second offer brings it to 2.
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() == 2; }));
    ASSERT_NE(view->folderImportSheet(), nullptr);
    view->folderImportSheet()->confirmFolderImport();
    waitForImports();
    EXPECT_EQ(view->state().selectedCustomPlaylist()->name(), QStringLiteral("Gamma"));
    EXPECT_FALSE(monitor->folderConfigs().contains(dir.path() + QStringLiteral("/More/Gamma")));
}

// One playable file and one with an unsupported suffix are chosen, and the playlist is sorted by
// title. One song must be added, and a notice must say that the sorting decides where it appears.
TEST_F(PlaylistWindowTest, ImportDialogFilesGoIntoTheSelectedPlaylistWithTheSortNotice) {
    auto p = listOf({QStringLiteral("a.flac")});
    // The sort type is stored before the window opens, so the window reads a playlist that is
    // already sorted.
    p->setSortType(QStringLiteral("title"));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    put(dir.path() + QStringLiteral("/in/new.wav"), MediaFixture::wav, QStringLiteral("wav"));
    put(dir.path() + QStringLiteral("/in/clip.mov"), MediaFixture::m4a, QStringLiteral("m4a"));
    show();
    dialogs->files = {dir.path() + QStringLiteral("/in/new.wav"), dir.path() + QStringLiteral("/in/clip.mov")};
    view->state().selectPlaylist(std::nullopt);
    view->openImportFilesPanel();  // nothing selected: nothing happens
    drainEvents();
    EXPECT_EQ(view->imports().runningImports(), 0);
    select(p);
    view->openImportFilesPanel();
    waitForImports();
    // One song was there and one was added, so clip.mov did not get in although the scripted
    // dialog returned it.
    EXPECT_EQ(storedPaths(p).size(), 2);
    EXPECT_TRUE(dialogs->offered.contains(QStringLiteral("mp3")));
    // The notice names the sort order in the words of the sort menu.
    EXPECT_TRUE(toastTexts().contains(LocalizationManager::fillPlaceholders(
        text("toast.sorting.info"), {text("sort.byTitle")})));
}

// With every playlist deleted, what is imported or dropped lands in a new
// "Default" playlist, which is then shown; with playlists but none chosen,
// the person is told to choose one. Never nothing at all.
TEST_F(PlaylistWindowTest, WithoutAnyPlaylistImportsLandInANewDefaultPlaylist) {
    show();
    const QString song = dir.path() + QStringLiteral("/in/song.wav");
    put(song, MediaFixture::wav, QStringLiteral("wav"));
    // Brings back the state without playlists before each road, and checks that the window shows
    // it. A failed assertion in here leaves the lambda only. For the first road there is nothing
    // to delete yet.
    auto deleteEveryPlaylist = [&] {
        for (const auto& p : library->playlistCatalog().fetchPlaylists())
            view->state().operations().deletePlaylist(p->id());
        drainEvents();
        ASSERT_TRUE(view->state().playlists().empty());
        ASSERT_EQ(view->emptyStateView()->mode(), PlaylistEmptyStateView::Mode::noPlaylists);
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(song)});
    // One table entry for each way music can come in, so all of them are held to the same result.
    // The lambdas refer to the test's local variables and run inside its body.
    const struct {
        const char* name;
        std::function<void()> import;
    } roads[] = {
        {"file dialog",
         [&] {
             dialogs->files = {song};
             view->openImportFilesPanel();
         }},
        {"drop on the column", [&] { dropOn(view->emptyStateView()->parentWidget(), QPoint(40, 40), &data); }},
        {"drop on the empty sidebar",
         [&] {
             QListView* sidebar = view->sidebar();
             dropOn(sidebar->viewport(), QPoint(20, 20), &data);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        deleteEveryPlaylist();
        road.import();
        waitForImports();
        // One playlist exactly, and it holds exactly the one song. From the second road on the
        // same file has been imported before, and it must still land in the new playlist.
        ASSERT_EQ(view->state().playlists().size(), 1u);
        const auto landed = view->state().selectedCustomPlaylist();
        ASSERT_TRUE(landed);
        EXPECT_EQ(landed->name(), QStringLiteral("Default"));
        EXPECT_EQ(storedPaths(landed), QStringList{song});
        EXPECT_EQ(view->currentColumnView(), view->trackList());
    }

    // Playlists, but all tracks shown: nothing is imported, and it is said why.
    auto other = listOf({QStringLiteral("x.flac")}, QStringLiteral("Other"));
    // The playlist was written to the catalog behind the window's back, so the state has to read
    // it again.
    view->state().reload(true);
    // All tracks is a valid selection but not a playlist that songs could be put into, so the
    // import has no destination.
    view->state().selectPlaylist(PlaylistIdentifier::allTracks());
    drainEvents();
    dialogs->files = {song};
    view->openImportFilesPanel();
    drainEvents();
    EXPECT_EQ(view->imports().runningImports(), 0);
    EXPECT_TRUE(toastTexts().contains(text("playlist.destination.choosePlaylist")));
    // The one song is the one it was made with, so the refused file did not slip in there.
    EXPECT_EQ(storedPaths(other).size(), 1);
}

// The no-playlists state points at the add button with one plus, not two.
TEST_F(PlaylistWindowTest, NoPlaylistsHintShowsOnePlus) {
    show();
    ASSERT_EQ(view->emptyStateView()->mode(), PlaylistEmptyStateView::Mode::noPlaylists);
    QWidget* hint = view->emptyStateView()->createPlaylistHint();
    ASSERT_TRUE(hint->isVisible());
    int symbols = 0;
    QStringList words;
    // Sorts the labels of the hint into pictures and words: one with a pixmap counts as a symbol,
    // one with text as a word. The wording stays free of a second plus only if the symbol count is
    // 1.
    for (QLabel* label : hint->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            ++symbols;
        else if (!label->text().isEmpty())
            words << label->text();
    }
    EXPECT_EQ(symbols, 1);
    EXPECT_TRUE(words.contains(text("playlist.dropzone.click")));
    EXPECT_TRUE(words.contains(text("playlist.dropzone.belowToCreate")));
}

// Music in formats Kavio does not play is counted in the toasts of every
// import road instead of vanishing without a word.
TEST_F(PlaylistWindowTest, FilesKavioDoesNotPlayAreCountedByEveryImport) {
    auto p = listOf({QStringLiteral("x.flac")}, QStringLiteral("List"));
    const QString root = dir.path() + QStringLiteral("/Mixed");
    put(root + QStringLiteral("/a.wav"), MediaFixture::wav, QStringLiteral("wav"));
    // Writes a few bytes under the given name, making the folders as needed. That is enough
    // because these files are counted by their suffix and are not meant to be played.
    auto touch = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS");
    };
    // The folder Mixed holds three unsupported files in all: b.ogg and c.opus at the top and d.OGG
    // below. The message names two suffixes for them, as .OGG and .ogg count as one.
    touch(root + QStringLiteral("/b.ogg"));
    touch(root + QStringLiteral("/c.opus"));
    touch(root + QStringLiteral("/cover.jpg"));  // a companion, not music: not counted
    touch(root + QStringLiteral("/sub/d.OGG"));
    touch(dir.path() + QStringLiteral("/OnlyOgg/e.ogg"));
    const QString fresh = dir.path() + QStringLiteral("/Fresh");  // never imported before the sheet's road
    put(fresh + QStringLiteral("/f.wav"), MediaFixture::wav, QStringLiteral("wav"));
    touch(fresh + QStringLiteral("/g.ogg"));
    touch(fresh + QStringLiteral("/Vorbis only/h.ogg"));
    // Expected when the whole tree is walked, subfolder included.
    const QString three = LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                                               {QStringLiteral("3"), QStringLiteral(".ogg, .opus")});
    // Expected when only the candidate folders are imported. The folder sub holds nothing playable
    // and is no candidate, so d.OGG is left out and b.ogg and c.opus remain.
    const QString two = LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                                             {QStringLiteral("2"), QStringLiteral(".ogg, .opus")});
    const QString one = LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                                             {QStringLiteral("1"), QStringLiteral(".ogg")});
    show();
    select(p);
    const struct {
        const char* name;
        std::function<void()> import;
        QString expected;
    } roads[] = {
        {"folder dropped on the list",
         [&] {
             // The data may live in this block because dropOn delivers its events before it
             // returns.
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(root)});
             dropOn(view->trackList()->viewport(), QPoint(20, 10), &data);
         },
         three},
        {"files chosen by name",
         [&] {
             // Two of the three chosen files are unsupported. They share a suffix apart from its
             // case, so the message says 2 and lists .ogg once.
             dialogs->files = {root + QStringLiteral("/b.ogg"), root + QStringLiteral("/sub/d.OGG"),
                               root + QStringLiteral("/a.wav")};
             view->openImportFilesPanel();
         },
         LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                               {QStringLiteral("2"), QStringLiteral(".ogg")})},
        {"folder dropped on the sidebar",
         [&] { view->imports().createPlaylistsFromFolders({QUrl::fromLocalFile(root)}); }, three},
        {"folder import",
         [&] { view->imports().importFolderCandidates(FolderPlaylistDiscovery::folderPlaylistCandidates(root, {})); }, two},
        // Through the sheet, as a person does: "Vorbis only" holds nothing
        // Kavio plays, so the sheet never lists it; its file is counted too.
        {"folder import through the sheet",
         [&] {
             QSignalSpy offered(&view->imports(), &PlaylistViewImports::folderOfferFinished);
             view->imports().offerFolderImport(QUrl::fromLocalFile(fresh));
             // The count is looked at first: if the signal has already come, waiting for another
             // would run into the time limit.
             ASSERT_TRUE(offered.count() > 0 || offered.wait(5000));
             ASSERT_NE(view->folderImportSheet(), nullptr);
             view->folderImportSheet()->confirmFolderImport();
         },
         LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                               {QStringLiteral("2"), QStringLiteral(".ogg")})},
        {"folder with nothing Kavio plays",
         [&] { view->imports().offerFolderImport(QUrl::fromLocalFile(dir.path() + QStringLiteral("/OnlyOgg"))); }, one},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Several roads expect the same text, so the number of matching toasts is taken before and
        // must grow by exactly one. More than that would mean a message for each file or folder
        // instead of one for the import.
        const qsizetype before = toastTexts().count(road.expected);
        QSignalSpy offered(&view->imports(), &PlaylistViewImports::folderOfferFinished);
        road.import();
        waitForImports();
        // Matches the last road alone, by the start of its name, so renaming the roads can break
        // this. That road starts no import for waitForImports to wait on, and the end of the offer
        // is what has to be awaited.
        if (QString::fromLatin1(road.name).startsWith(QLatin1String("folder with"))) {
            ASSERT_TRUE(offered.count() > 0 || offered.wait(5000));
        }
        drainEvents();
        EXPECT_EQ(toastTexts().count(road.expected), before + 1) << toastTexts().join(QLatin1Char('|')).toStdString();
        // The plain message about an empty folder would be misleading where music was found but
        // cannot be played, so it must not appear on any road.
        EXPECT_FALSE(toastTexts().contains(text("playlist.dropzone.folderEmpty")));
        clock.advance(5);  // the toasts go
        drainEvents();
    }
}

// Takes the column through its states in turn: no playlists, a list, a search without results, an
// empty playlist, and an import large enough to show progress.
TEST_F(PlaylistWindowTest, ColumnShowsImportingEmptyAndListStates) {
    show();
    EXPECT_EQ(view->currentColumnView(), view->emptyStateView());
    EXPECT_EQ(view->emptyStateView()->mode(), PlaylistEmptyStateView::Mode::noPlaylists);
    auto p = listOf({QStringLiteral("alpha.flac")});
    // The playlist was made after the window had opened, so the state must be told to read the
    // catalog again before it can be selected.
    view->state().reload(true);
    select(p);
    EXPECT_EQ(view->currentColumnView(), view->trackList());
    view->toolbar()->toggleSearch();
    QTest::keyClicks(view->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(view->currentColumnView(), view->emptyStateView());
    EXPECT_EQ(view->emptyStateView()->mode(), PlaylistEmptyStateView::Mode::noResults);
    // The search has to be closed first, or its text would still filter the next playlist and the
    // empty state could be the wrong one.
    view->toolbar()->closeSearch();
    auto empty = library->playlistCatalog().createPlaylist(QStringLiteral("Empty"));
    ASSERT_TRUE(PlayerFixture::view().save().ok());
    view->state().reload(true);
    select(empty);
    EXPECT_EQ(view->emptyStateView()->mode(), PlaylistEmptyStateView::Mode::noTracks);

    // 16 files: the importing view with the live file name and progress.
    QStringList files;
    // The names are padded to two digits, 00.wav to 15.wav.
    for (int i = 0; i < 16; ++i) {
        const QString path = dir.path() + QStringLiteral("/many/%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        put(path, MediaFixture::wav, QStringLiteral("wav"));
        files << path;
    }
    // Progress is coalesced on its way to the main thread, so a busy machine may
    // publish few file names: each one published must be the one shown.
    QStringList staleNames;
    bool sawImporting = false;
    // The importing view has gone again by the time waitForImports returns, so it is looked for at
    // the moment the library reports a change. The flag stays true once it has been set.
    QObject::connect(library.get(), &LibraryManager::importingTotalCountChanged, view.get(), [&] {
        sawImporting = sawImporting || view->currentColumnView() == view->importingView();
    });
    // Compares the name shown with the one just announced. An empty name is passed over, as it
    // stands for no file.
    QObject::connect(library.get(), &LibraryManager::currentImportingFileChanged, view.get(), [&](const QString& name) {
        sawImporting = sawImporting || view->currentColumnView() == view->importingView();
        if (!name.isEmpty() && view->importingView()->shownFileName() != name)
            staleNames << name;
    });
    dialogs->files = files;
    view->openImportFilesPanel();
    waitForImports();
    EXPECT_TRUE(sawImporting);
    EXPECT_TRUE(staleNames.isEmpty()) << staleNames.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(view->currentColumnView(), view->trackList());
    // A value that is not a number counts as no progress, and 1.7 is held at the full width of
    // 200. Without a limit it would fill 340.
    view->importingView()->setProgress(std::nan(""));
    EXPECT_EQ(view->importingView()->progress(), 0);
    view->importingView()->setProgress(1.7);
    EXPECT_EQ(view->importingView()->filledWidth(), 200);
}

TEST_F(PlaylistWindowTest, EverySearchClosePathClearsTheText) {
    auto p = listOf({QStringLiteral("alpha.flac"), QStringLiteral("beta.flac")});
    show();
    select(p);
    // Opens the search if it is closed and types three letters. The toggle is clicked only when
    // needed, because a click on an open search closes it. The single match also proves that the
    // field was empty before: leftover text would give "alpalp", which matches nothing.
    auto openAndType = [&] {
        if (!view->toolbar()->isSearchShown())
            QTest::mouseClick(view->toolbar()->searchToggle(), Qt::LeftButton);
        drainEvents();
        EXPECT_TRUE(view->searchField()->hasFocus());
        QTest::keyClicks(view->searchField(), QStringLiteral("alp"));
        EXPECT_EQ(view->state().listing().filteredTracks().size(), 1u);
    };
    openAndType();
    QTest::mouseClick(view->toolbar()->searchToggle(), Qt::LeftButton);
    EXPECT_FALSE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().searchText(), QString());
    openAndType();
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_EQ(view->state().listing().searchText(), QString());
    openAndType();
    // The free space of the toolbar takes a click as one outside the search.
    QTest::mouseClick(view->toolbar()->toolbarSpace(), Qt::LeftButton);
    EXPECT_FALSE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().searchText(), QString());
    openAndType();
    view->sidebar()->setFocus(Qt::MouseFocusReason);
    drainEvents();
    EXPECT_FALSE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().searchText(), QString());
    // A click on a filtered row leaves the search (and the row) alone.
    openAndType();
    QListView* list = view->trackList();
    // The click lands in the only row left by the filter, and the focus moves from the field to
    // the list. That move must not count as leaving the search.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    drainEvents();
    EXPECT_TRUE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().filteredTracks().size(), 1u);
    // A 10,000-character search is fine.
    view->searchField()->setText(QString(10000, QLatin1Char('x')));
    // The long text matches no name, so the list is simply empty.
    EXPECT_TRUE(view->state().listing().filteredTracks().empty());
}

// The keyboard plays what the search found: Return in the field plays the
// first found row; Down moves to the rows and Up back, and the search stays
// while the focus moves between them; anywhere else closes it.
TEST_F(PlaylistWindowTest, SearchKeysPlayWhatTheSearchFound) {
    auto p = listOf({QStringLiteral("alpha.flac"), QStringLiteral("beta.flac"), QStringLiteral("gamma.flac")});
    show();
    select(p);
    view->setFocus(Qt::ShortcutFocusReason);  // as the drawer gives it
    drainEvents();
    ASSERT_TRUE(view->trackList()->hasFocus());
    // The shortcut is sent to the list, which has the focus, so it must work from there and not
    // just from the field.
    QTest::keyClick(view->trackList(), Qt::Key_F, Qt::ControlModifier);
    drainEvents();
    ASSERT_TRUE(view->searchField()->hasFocus());
    QTest::keyClicks(view->searchField(), QStringLiteral("gam"));
    ASSERT_EQ(view->state().listing().filteredTracks().size(), 1u);
    // The ID is kept before Return is pressed, so the comparison does not depend on the list
    // afterwards.
    const QUuid gamma = view->state().listing().filteredTracks().front()->id();
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    drainEvents();
    ASSERT_NE(player->currentTrack(), nullptr);
    EXPECT_EQ(player->currentTrack()->id(), gamma);
    EXPECT_TRUE(view->toolbar()->isSearchShown());

    QTest::keyClick(view->searchField(), Qt::Key_Down);
    drainEvents();
    EXPECT_TRUE(view->trackList()->hasFocus());
    EXPECT_TRUE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().filteredTracks().size(), 1u);
    // The only row is also the first, so Up has nowhere to go in the list and returns to the field
    // with its text intact.
    QTest::keyClick(view->trackList(), Qt::Key_Up);
    drainEvents();
    EXPECT_TRUE(view->searchField()->hasFocus());
    EXPECT_TRUE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().searchText(), QStringLiteral("gam"));

    QTest::keyClick(view->searchField(), Qt::Key_Down);
    drainEvents();
    // The sidebar is neither the field nor the list of results, so the search closes and its text
    // is cleared.
    view->sidebar()->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_FALSE(view->toolbar()->isSearchShown());
    EXPECT_EQ(view->state().listing().searchText(), QString());
}

TEST_F(PlaylistWindowTest, SortMenuMarksAndFlips) {
    // One click in the sort menu and what must follow from it. The steps run in order on the same
    // playlist, so each expected direction depends on the step before.
    struct Step {
        int entry;  // 0..6 in the menu
        const char* storedType;
        bool ascending;
        const char* markedLabel;  // "" when no mark
    };
    // A newly chosen order starts in its own direction, descending for the date and ascending for
    // the title, and a second click on the same entry flips it. The custom order flips its stored
    // direction too but carries no mark in the menu.
    const std::vector<Step> steps{
        {5, "dateAdded", false, "sort.byDateAdded"}, {5, "dateAdded", true, "sort.byDateAdded"},
        {0, "title", true, "sort.byTitle"},          {0, "title", false, "sort.byTitle"},
        {6, "customOrder", true, ""},                {6, "customOrder", false, ""},
    };
    auto p = listOf({QStringLiteral("b.flac"), QStringLiteral("a.flac")});
    show();
    select(p);
    QMenu menu;
    for (const Step& s : steps) {
        view->toolbar()->fillSortMenu(&menu);
        // The same menu object is filled again and again. Seven entries, not 14, show that filling
        // it clears the old ones.
        ASSERT_EQ(menu.actions().size(), 7);
        menu.actions()[s.entry]->trigger();
        drainEvents();
        const auto stored = view->state().selectedCustomPlaylist();
        EXPECT_EQ(stored->sortType(), QLatin1String(s.storedType));
        EXPECT_EQ(stored->sortAscending(), s.ascending);
        // The mark is part of the entry's text, so the menu must be filled anew to show the effect
        // of the click.
        view->toolbar()->fillSortMenu(&menu);
        QStringList marked;
        for (QAction* a : menu.actions())
            if (a->text().endsWith(QStringLiteral(" ↑")) || a->text().endsWith(QStringLiteral(" ↓")))
                marked << a->text();
        if (*s.markedLabel)
            EXPECT_EQ(marked, QStringList{text(s.markedLabel) + (s.ascending ? QStringLiteral(" ↑") : QStringLiteral(" ↓"))});
        else
            EXPECT_TRUE(marked.isEmpty());
    }
    // No selection: nothing marked, nothing changes.
    view->state().selectPlaylist(std::nullopt);
    view->toolbar()->fillSortMenu(&menu);
    menu.actions()[0]->trigger();
    // With no playlist selected the click must have no effect, and the sort type reads as custom
    // order.
    EXPECT_EQ(view->state().listing().currentSortType(), SortType::customOrder);
}

// The row number handed to the menu refers to the filtered list. Row 2 there is "love c", while
// row 2 of the whole playlist is "love b", so mixing up the two lists would play the wrong song.
TEST_F(PlaylistWindowTest, PlayOnAFilteredRowQueuesOnlyTheVisibleTracks) {
    auto p = listOf({QStringLiteral("love a.flac"), QStringLiteral("other.flac"), QStringLiteral("love b.flac"),
                     QStringLiteral("love c.flac"), QStringLiteral("love d.flac")});
    show();
    select(p);
    view->toolbar()->toggleSearch();
    QTest::keyClicks(view->searchField(), QStringLiteral("LOVE"));
    // Four of the five names contain the word, although it was typed in capitals.
    ASSERT_EQ(view->state().listing().filteredTracks().size(), 4u);
    std::unique_ptr<QMenu> menu(view->playlistActions().buildMenu(2));
    menu->actions()[0]->trigger();
    ASSERT_TRUE(waitUntilPlayingCurrent());
    // The queue holds the four visible songs; "other" must not come along.
    EXPECT_EQ(player->state().queue().size(), 4u);
    EXPECT_EQ(player->currentTrack()->title(), QStringLiteral("love c.flac"));
}

// The drawer keeps its width of 396 and a column height of 360, whatever size is asked for. The
// detached window has lower limits instead, 396 wide and 240 for the columns, and grows beyond
// them.
TEST_F(PlaylistWindowTest, FramesFollowThePresentation) {
    show(LibrarySectionPresentation::drawer());
    EXPECT_EQ(view->width(), 396);
    EXPECT_EQ(view->columns()->height(), 360);
    view->resize(800, 900);
    drainEvents();
    EXPECT_EQ(view->width(), 396);
    // Replaces the drawer's window with a new one, since the presentation is handed over when the
    // view is built.
    show(LibrarySectionPresentation::detachedWindow(LibrarySection::playlist));
    view->resize(300, 200);
    drainEvents();
    EXPECT_GE(view->width(), 396);
    EXPECT_GE(view->columns()->height(), 240);
    view->resize(900, 900);
    drainEvents();
    EXPECT_EQ(view->width(), 900);
    EXPECT_GT(view->columns()->height(), 360);
}

TEST_F(PlaylistWindowTest, ToolbarDeleteButtonOnlyForCustomPlaylists) {
    auto p = listOf({QStringLiteral("a.flac")});
    show();
    view->state().selectPlaylist(PlaylistIdentifier::allTracks());
    drainEvents();
    EXPECT_TRUE(view->toolbar()->addButton()->isVisible());
    EXPECT_FALSE(view->toolbar()->deletePlaylistButton()->isVisible());
    select(p);
    EXPECT_TRUE(view->toolbar()->deletePlaylistButton()->isVisible());
    int asked = 0;
    // Takes the place of the question to the user. It counts the call and checks that the playlist
    // is named, but does not run the function it is given, so nothing is deleted.
    view->playlistActions().setConfirmation(
        [&](QWidget*, const QString&, const QString& message, const QString&, std::function<void()>) {
            ++asked;
            EXPECT_TRUE(message.contains(QStringLiteral("List")));
        });
    QTest::mouseClick(view->toolbar()->deletePlaylistButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST_F(PlaylistWindowTest, ImportButtonReadsOnALightThemeWithALightAccent) {
    // Drops the shared theme manager so that the theme and accent chosen here start from a fresh
    // one. The same call at the end keeps them out of later tests.
    ThemeManager::setShared(nullptr);
    ThemeManager::shared().selectTheme(*AppTheme::named(QStringLiteral("examDesk")), SettingsManager::shared());
    ThemeManager::shared().setAccentColorHex(QStringLiteral("#9BE7A9"));
    ImportMusicButton button([] {});
    // A ratio of 4.5 is the WCAG AA minimum for normal text. A pale green on a light ground would
    // miss it if the accent were used unchanged.
    EXPECT_GE(contrastRatio(button.contentColor(), ThemeTokens::current().playerBackground), 4.5);
    ThemeManager::setShared(nullptr);
}

TEST_F(PlaylistWindowTest, ImportButtonShowsItsPressScale) {
    int clicks = 0;
    ImportMusicButton button([&] { ++clicks; });
    // No layout holds the button, so it is given its preferred size by hand before it is drawn.
    button.resize(button.sizeHint());
    button.show();
    const QImage rest = button.grab().toImage();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The click has already been released at this point. The pressed look outlasts it, so that
    // even a quick click can be seen.
    EXPECT_TRUE(button.isPressedLook());
    EXPECT_DOUBLE_EQ(button.drawnScale(), 0.95);
    const QImage pressed = button.grab().toImage();
    EXPECT_NE(rest, pressed);
    // The drawn content is narrower while pressed.
    auto inkWidth = [](const QImage& image) {
        // Takes the top left pixel as the background and finds the outermost columns that differ
        // from it: ink from x = 10 to x = 30 gives 20. An image without ink would give a negative
        // number.
        int left = image.width(), right = -1;
        const QRgb ground = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != ground) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    EXPECT_LT(inkWidth(pressed), inkWidth(rest));
    // Moves the test clock past the time the pressed look is held, and the drain lets it end.
    clock.advance(0.11);
    drainEvents();
    EXPECT_FALSE(button.isPressedLook());
}

}  // namespace
}  // namespace corvanel::test
