// The playlist view's import roads without the view: where files land, the
// column hold of large drops, the folder offer and what it never listed, and
// imports that outlive their owner.
#include "library/FolderArrivalChecks.h"
#include "library/FolderMonitor.h"
#include "library/FolderScanner.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlayerFixture.h"
#include "support/MediaFixtures.h"
#include "ui/library/PlaylistViewImports.h"
#include "ui/library/PlaylistViewState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <cstdio>

namespace corvanel::test {
namespace {

// Looks a text up by its key in the language now set, so the tests need not repeat the wording of
// a toast.
QString text(const char* key) { return LocalizationManager::shared().localizedString(QLatin1String(key)); }

// Runs the imports and the view state without a widget, over the base fixture's library. Both
// report to the one `toasts` held here, so what a person would have been told can be read back.
// Files come from put() and touch(), and each test lets the work end before it reads the outcome.
class PlaylistViewImportsTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
        state = std::make_unique<PlaylistViewState>(
            PlaylistViewState::Services{library.get(), player.get(), defaults.get(), &toasts, nullptr});
        // Made after the state and taken down before it, as it is given bare pointers to the state
        // and the library. `toasts` is a member of the fixture and outlives both.
        imports = std::make_unique<PlaylistViewImports>(
            PlaylistViewImports::Services{library.get(), settings.get(), state.get(), &toasts});
    }
    void TearDown() override {
        imports.reset();
        state.reset();
        PlayerFixture::TearDown();
    }
    void put(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The sound file is generated when missing and copied from then on. QFile::copy refuses to
        // overwrite, so `path` must not exist yet.
        const QString source = dir.path() + QStringLiteral("/fixture.wav");
        if (!QFile::exists(source)) {
            ASSERT_TRUE(writeMediaFixture(source, MediaFixture::wav, 0.2));
        }
        ASSERT_TRUE(QFile::copy(source, path)) << path.toStdString();
        // Its name as its title (as an untagged file shows it) and a year of
        // its own: no two copies share their content.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        FixtureTags tags;
        tags.title = QFileInfo(path).completeBaseName();
        static unsigned made = 0;
        // 1901 for the first file, 1902 for the next; being static, the count runs on through the
        // tests of one process.
        tags.year = 1900 + ++made;  // also for two files of one name
        ASSERT_TRUE(writeTags(path, tags));
    }
    void touch(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Four bytes under an .ogg name are enough, as the file is meant to be skipped for its
        // type.
        f.write("OggS");
    }
    void waitForImports() {
        // Asks both sides, the count of running imports and the library's own flag. The drain
        // afterwards delivers what was still queued when they came to rest.
        ASSERT_TRUE(runEventsUntil([&] { return imports->runningImports() == 0 && !library->isImporting(); }));
        drainEvents();
    }
    QStringList toastTexts() {
        // Returns what the manager still holds, older toasts included, so a test that must tell
        // new ones from old dismisses the old ones first.
        drainEvents();
        QStringList out;
        for (const auto& t : toasts.toasts())
            out << t.message;
        return out;
    }

    ToastManager toasts;
    std::unique_ptr<PlaylistViewState> state;
    std::unique_ptr<PlaylistViewImports> imports;
};

TEST_F(PlaylistViewImportsTest, FilesGoIntoTheSelectedPlaylistOrItIsSaidWhyNot) {
    auto p = library->playlistCatalog().createPlaylist(QStringLiteral("Chosen"));
    library->playlistCatalog().createPlaylist(QStringLiteral("Other"));
    state->loadPlaylistsAndRestoreSelection();
    const QString song = dir.path() + QStringLiteral("/in/song.wav");
    put(song);
    QSignalSpy finished(imports.get(), &PlaylistViewImports::importFinished);

    // Playlists, but all tracks shown: nothing starts.
    state->selectPlaylist(PlaylistIdentifier::allTracks());
    imports->importIntoSelection({QUrl::fromLocalFile(song)}, std::nullopt);
    EXPECT_EQ(imports->runningImports(), 0);
    EXPECT_TRUE(toastTexts().contains(text("playlist.destination.choosePlaylist")));
    EXPECT_EQ(finished.count(), 0);

    state->selectPlaylist(PlaylistIdentifier::custom(p->id()));
    imports->importIntoSelection({QUrl::fromLocalFile(song)}, std::nullopt);
    // Read before any event has run: an import counts as running from the call on.
    EXPECT_EQ(imports->runningImports(), 1);
    waitForImports();
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(state->playlistWithID(p->id())->trackIDs().size(), 1u);
    EXPECT_FALSE(imports->holdsColumn());  // a named audio file never held it
}

TEST_F(PlaylistViewImportsTest, AFolderHoldsTheColumnUntilItsFewFilesAreWalked) {
    auto p = library->playlistCatalog().createPlaylist(QStringLiteral("List"));
    state->loadPlaylistsAndRestoreSelection();
    state->selectPlaylist(PlaylistIdentifier::custom(p->id()));
    const QString root = dir.path() + QStringLiteral("/Folder");
    put(root + QStringLiteral("/a.wav"));
    put(root + QStringLiteral("/b.wav"));
    QSignalSpy started(imports.get(), &PlaylistViewImports::largeDropStarted);
    QSignalSpy changed(imports.get(), &PlaylistViewImports::columnHoldChanged);
    imports->importURLs({QUrl::fromLocalFile(root)}, PlaylistIdentifier::custom(p->id()), std::nullopt);
    // At once, before the walk has counted anything.
    EXPECT_TRUE(imports->holdsColumn());
    // Announced as a large drop although the folder holds two files, since their number is not
    // known until the walk is done.
    EXPECT_EQ(started.count(), 1);
    waitForImports();
    EXPECT_FALSE(imports->holdsColumn());
    // One change when the hold is taken and one when it is let go; a hold that flickered in
    // between would count more.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(state->playlistWithID(p->id())->trackIDs().size(), 2u);
}

TEST_F(PlaylistViewImportsTest, AnOfferTellsWhatItNeverListedWithTheChosenFolders) {
    const QString root = dir.path() + QStringLiteral("/Music");
    // Alpha has a file that can be imported beside its .ogg, while "Vorbis only" has nothing but
    // an .ogg. The offer therefore lists one candidate out of two folders.
    put(root + QStringLiteral("/Alpha/1.wav"));
    touch(root + QStringLiteral("/Alpha/2.ogg"));
    touch(root + QStringLiteral("/Vorbis only/3.ogg"));
    state->loadPlaylistsAndRestoreSelection();
    QSignalSpy offered(imports.get(), &PlaylistViewImports::folderOfferFinished);
    QList<FolderPlaylistCandidate> candidates;
    // Runs for the second offer too and replaces the list, so the second import takes the
    // candidates of its own offer.
    QObject::connect(imports.get(), &PlaylistViewImports::folderSelectionReady,
                     [&](const FolderImportSelection& selection) { candidates = selection.candidates; });
    imports->offerFolderImport(QUrl::fromLocalFile(root));
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() == 1; }));
    ASSERT_EQ(candidates.size(), 1);

    // Declined: only the chosen folder's own files are told, not what the
    // offer left out.
    imports->forgetOffer();
    // The test holds the candidates itself, so they can be imported after the offer is forgotten.
    // Alpha's 2.ogg alone makes the count 1.
    imports->importOfferedFolders(candidates);
    waitForImports();
    const QString one = LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                                              {QStringLiteral("1"), QStringLiteral(".ogg")});
    EXPECT_TRUE(toastTexts().contains(one)) << toastTexts().join(QLatin1Char('|')).toStdString();

    // Offered again and taken: the folder the offer left out is counted too.
    imports->offerFolderImport(QUrl::fromLocalFile(root));
    ASSERT_TRUE(runEventsUntil([&] { return offered.count() == 2; }));
    imports->importOfferedFolders(candidates);
    waitForImports();
    // 2.ogg and 3.ogg together make 2. A toast left from the first import says 1 and cannot pass
    // for this one.
    const QString two = LocalizationManager::fillPlaceholders(text("playlist.toast.unsupportedSkipped"),
                                                              {QStringLiteral("2"), QStringLiteral(".ogg")});
    EXPECT_TRUE(toastTexts().contains(two)) << toastTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(PlaylistViewImportsTest, ImportsOutliveTheirOwnerWithoutAWord) {
    const QString root = dir.path() + QStringLiteral("/Gone");
    put(root + QStringLiteral("/1.wav"));
    state->loadPlaylistsAndRestoreSelection();
    imports->createPlaylistsFromFolders({QUrl::fromLocalFile(root)});
    // Dropped with no event run since the call, so the import is still under way. From here on
    // `imports` is null: the wait below has to ask the library alone, not waitForImports().
    imports.reset();
    drainEvents();
    ASSERT_TRUE(runEventsUntil([&] { return !library->isImporting(); }));
    drainEvents();
    EXPECT_TRUE(toastTexts().isEmpty()) << toastTexts().join(QLatin1Char('|')).toStdString();
    // The playlist was to be made by the owner's side of the work, so with the owner gone none
    // appears, though the library was left to finish.
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylists().empty());
}

// A file whose name is not valid UTF-8 (a Latin-1 "café") cannot be reached
// by any path Kavio writes: on every road it meets one, it names it (as it
// reads, the bad byte as "\xE9") and says why; it is not counted among the
// files that could not be read, and the file beside it is imported.
TEST_F(PlaylistViewImportsTest, AFileNamedInAnotherEncodingIsNamedWithTheReasonOnEveryRoad) {
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a longer sequence that the dot breaks
    // off. The expected text spells it as four plain characters: backslash, x, E and 9.
    const QByteArray badName("caf\xE9.wav");
    const QString shown = QStringLiteral("caf\\xE9.wav");
    const QString reason = LocalizationManager::fillPlaceholders(text("playlist.toast.unnamable.one"), {shown});
    // Writes the fixture under the raw name (no text path can).
    const auto putRaw = [&](const QString& folder) {
        // put() tags the file before the rename, so its title stays "staging"; were it imported,
        // that title would turn up in the check at the end. The rename works on bytes and needs a
        // file system that accepts such a name.
        put(folder + QStringLiteral("/staging.wav"));
        const QByteArray from = QFile::encodeName(folder + QStringLiteral("/staging.wav"));
        const QByteArray to = QFile::encodeName(folder) + '/' + badName;
        ASSERT_EQ(std::rename(from.constData(), to.constData()), 0);
    };
    // Matches the English wording, so the interface must be in English here; the reason itself is
    // looked up by key.
    const auto unreadableToasts = [&](const QStringList& texts) {
        int n = 0;
        for (const QString& t : texts)
            n += t.contains(QStringLiteral("could not be read")) ? 1 : 0;
        return n;
    };
    // The monitor's folders are kept in the standard defaults and outlast the monitor object. They
    // are cleared here and again at the end, so no mapping passes from one test to another.
    UserDefaults::standard().remove(FolderMonitor::kConfigKey);
    UserDefaults::standard().remove(FolderMonitor::kPendingMappingKey);
    // The monitor roads read their toasts from the shared manager, the import roads from the
    // fixture's own.
    ToastManager::setShared(std::make_unique<ToastManager>());
    std::unique_ptr<FolderMonitor> monitor;
    // Needs a live `monitor`. Time passes on the test clock in three steps, the middle one being
    // the arrival checks' stability delay, and running scans end before the next step. Queue and
    // imports are asked last, because the final step may still have added to them.
    const auto settle = [&] {
        for (double seconds : {1.0, FolderArrivalChecks::kStabilityDelaySeconds, 1.0}) {
            drainEvents();
            clock.advance(seconds);
            ASSERT_TRUE(runEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
        }
        ASSERT_TRUE(runEventsUntil([&] {
            return !monitor->isImporting() && monitor->queuedCount() == 0 && !library->isImporting();
        }));
        drainEvents();
    };
    const auto sharedToasts = [] {
        QStringList out;
        for (const auto& t : ToastManager::shared().toasts())
            out << t.message;
        return out;
    };

    struct Road {
        const char* name;
        // Brings `folder` (holding the bad file and "good.wav") to the library
        // into `playlist`; the toasts the person saw.
        std::function<QStringList(const QString& folder, const std::shared_ptr<Playlist>& playlist)> take;
    };
    // The import roads take the files the loop has put in place. The monitor roads clear them away
    // and write them again at the moment that makes them an arrival or a launch find.
    const Road roads[] = {
        {"import file",
         [&](const QString& folder, const std::shared_ptr<Playlist>& playlist) {
             state->selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
             // As a file manager's drop names it: its bytes percent-encoded.
             const QUrl bad = QUrl::fromEncoded("file://" + QFile::encodeName(folder).toPercentEncoding("/") + '/' +
                                                badName.toPercentEncoding("/"));
             // The bad byte travels as %E9, so the URL can name the file where a text path cannot.
             // The good file goes along in the same drop.
             imports->importIntoSelection({bad, QUrl::fromLocalFile(folder + QStringLiteral("/good.wav"))},
                                          std::nullopt);
             waitForImports();
             return toastTexts();
         }},
        {"import folder",
         [&](const QString& folder, const std::shared_ptr<Playlist>& playlist) {
             state->selectPlaylist(PlaylistIdentifier::custom(playlist->id()));
             imports->importIntoSelection({QUrl::fromLocalFile(folder)}, std::nullopt);
             waitForImports();
             return toastTexts();
         }},
        {"watched folder arrival",
         [&](const QString& folder, const std::shared_ptr<Playlist>& playlist) {
             // The loop's good.wav has to go: it must not be there when the watch begins, and
             // put() could not copy over it.
             QDir(folder).removeRecursively();
             QDir().mkpath(folder);
             monitor = std::make_unique<FolderMonitor>(*stack, *library);
             drainEvents();
             monitor->addMonitoring(QUrl::fromLocalFile(folder), playlist->id());
             EXPECT_TRUE(runEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
             // The first scan and its delays are over before a file is written, so what follows is
             // seen as an arrival and not as part of the folder's first contents.
             settle();
             put(folder + QStringLiteral("/good.wav"));
             putRaw(folder);
             settle();
             QStringList seen = sharedToasts();
             monitor.reset();
             return seen;
         }},
        {"launch scan",
         [&](const QString& folder, const std::shared_ptr<Playlist>& playlist) {
             QDir(folder).removeRecursively();
             QDir().mkpath(folder);
             monitor = std::make_unique<FolderMonitor>(*stack, *library);
             drainEvents();
             monitor->addMonitoring(QUrl::fromLocalFile(folder), playlist->id());
             EXPECT_TRUE(runEventsUntil([&] { return monitor->scanner().scansInFlight() == 0; }));
             settle();
             monitor.reset();
             // Arrived while Kavio was closed.
             put(folder + QStringLiteral("/good.wav"));
             putRaw(folder);
             // This second monitor is told of no folder: it has to find the mapping that the first
             // one left in the defaults.
             monitor = std::make_unique<FolderMonitor>(*stack, *library);
             drainEvents();
             // Taken before the clock moves, so the wait below ends on a scan finished after the
             // launch delay and not on an earlier one.
             const int before = monitor->scanner().finishedScanCount();
             clock.advance(FolderScanner::kInitialScanDelaySeconds);
             EXPECT_TRUE(runEventsUntil([&] { return monitor->scanner().finishedScanCount() > before; }));
             settle();
             QStringList seen = sharedToasts();
             monitor.reset();
             return seen;
         }},
    };
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road has its own folder and playlist, "Road1" with "Road 1" and so on, so no track
        // found at the end comes from another road.
        const QString folder = dir.path() + QStringLiteral("/Road%1").arg(++round);
        put(folder + QStringLiteral("/good.wav"));
        putRaw(folder);
        auto playlist = library->playlistCatalog().createPlaylist(QStringLiteral("Road %1").arg(round));
        state->loadPlaylistsAndRestoreSelection();
        for (ToastManager* manager : {&toasts, &ToastManager::shared()}) {
            // The ids are gathered first, since dismissing changes the list being walked. With
            // both managers emptied, a reason seen afterwards was given on this road.
            QList<QUuid> shownIDs;
            for (const auto& t : manager->toasts())
                shownIDs << t.id;
            for (const QUuid& id : shownIDs)
                manager->dismiss(id);
        }
        drainEvents();
        const QStringList seen = road.take(folder, playlist);
        EXPECT_TRUE(seen.contains(reason)) << seen.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(unreadableToasts(seen), 0) << seen.join(QLatin1Char('|')).toStdString();
        // The file beside it arrived.
        library->trackList().loadTracks();
        // A new context reads what was saved, apart from the objects the view's context already
        // holds.
        const auto fresh = stack->persistentContainer().newBackgroundContext();
        auto stored = fresh->object<Playlist>(playlist->id());
        ASSERT_TRUE(stored);
        QStringList titles;
        for (const auto& t : fresh->tracks(*stored))
            titles << t->title();
        // The whole list is compared: the good file came in once and the badly named one not at
        // all.
        EXPECT_EQ(titles, QStringList{QStringLiteral("good")});
    }
    // Shared manager and defaults reach beyond this test, so both are put back for the next one in
    // the process.
    ToastManager::setShared(nullptr);
    UserDefaults::standard().remove(FolderMonitor::kConfigKey);
    UserDefaults::standard().remove(FolderMonitor::kPendingMappingKey);
}

}  // namespace
}  // namespace corvanel::test
