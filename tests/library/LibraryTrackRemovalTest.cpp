// Taking tracks out of the library on a real store: permanent deletion with
// its learning data, playlist deletion, the orphan cleanup, archiving, the
// Trash; and the music classification.
#include "LibraryManagerFixture.h"

#include "library/AppManagedMedia.h"
#include "library/ImportedMusicLibraryClassification.h"
#include "model/FileAvailabilityService.h"
#include "model/LearningEntities.h"
#include "model/TextSanitizers.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/Trash.h"
#include "support/QtPrinters.h"
#include "library/LibraryFavorites.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"

#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Shared state for the removal tests. The coverage remover and the player are replaced by
// recorders, so a test can check what removal asked of them and in which order. The media and
// Trash folders live outside the store, so they are emptied separately before and after each test.
class LibraryTrackRemovalTest : public LibraryManagerFixture {
protected:
    // Track ids as text, in call order and with repeats kept, so a test can check both the
    // sequence and that no track was handled twice.
    QStringList removedCoverage;
    // One entry per handler call: the playlist, its members, and those members about to be deleted
    // with it.
    std::vector<std::tuple<QUuid, QSet<QUuid>, QSet<QUuid>>> playerCalls;
    // The answer the fake player gives. A test sets it before deletePlaylist and finds it again in
    // the fifth field of the result.
    bool playerCloses = false;

    // The base setup must run first, because the handlers are installed on the library it
    // provides. Leftover folders go before a test starts, since an old file of the same name could
    // change the path a file gets in the Trash.
    void SetUp() override {
        LibraryManagerFixture::SetUp();
        QDir(AppPaths::mediaDir()).removeRecursively();
        QDir(Trash::homeTrashPath()).removeRecursively();
        QDir().mkpath(AppPaths::mediaDir());
        // Both handlers capture this, so they write into the fixture of the running test and must
        // not be called after it is gone.
        library->trackRemoval().setCoverageRemover([this](const QUuid& id) { removedCoverage << id.toString(); });
        library->trackRemoval().setPlaylistSourceRemovedHandler(
            [this](const QUuid& id, const QSet<QUuid>& members, const QSet<QUuid>& doomed) {
                playerCalls.emplace_back(id, members, doomed);
                return playerCloses;
            });
    }
    void TearDown() override {
        QDir(Trash::homeTrashPath()).removeRecursively();
        QDir(AppPaths::mediaDir()).removeRecursively();
        LibraryManagerFixture::TearDown();
    }

    // Missing parent folders are created on the way. The check is EXPECT and not ASSERT, because a
    // gtest ASSERT returns without a value and cannot be used in a function that returns one. The
    // file is closed on return, so its content is on disk when the caller goes on.
    static QString writeFile(const QString& path, const QByteArray& content = "audio") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString managedFile(const QString& name) { return writeFile(AppPaths::mediaDir() + QLatin1Char('/') + name); }
    QString externalFile(const QString& name) { return writeFile(dir.path() + QStringLiteral("/external/") + name); }
    // The path is stored as a file URL string, not as a plain path, so characters such as a
    // percent sign are escaped on the way in.
    std::shared_ptr<Track> trackAt(const QString& title, const QString& path) {
        return insertTrack(title, QUrl::fromLocalFile(path).toString());
    }
    // Stores count segments with orders 0 to count - 1. The save covers the whole view context, so
    // other pending changes are written with them; call it before poisonNextSave, not after.
    void addSegments(const QUuid& trackID, int count) {
        for (int i = 0; i < count; ++i) {
            auto s = view().insertNew<LearningSegment>();
            s->setTrackID(trackID);
            s->setOrder(i);
            s->setText(QStringLiteral("line"));
        }
        ASSERT_TRUE(view().save().ok());
    }
    // Counts through a new background context, so the result shows what has reached the store and
    // not what the view context still holds unsaved.
    int storedSegments(const QUuid& trackID) {
        return stack->persistentContainer().newBackgroundContext()->count<LearningSegment>(
            FetchRequest{QStringLiteral("\"trackID\" = ?1"), {QVariant::fromValue(trackID)}, QString(), -1});
    }
    // Asks a new context for the same reason as storedSegments: a track deleted in the view but
    // not yet saved still counts as stored.
    bool stored(const QUuid& trackID) {
        return stack->persistentContainer().newBackgroundContext()->object<Track>(trackID) != nullptr;
    }
    // Makes the next save of the view context fail: a playlist without a name.
    void poisonNextSave() { view().insertNew<Playlist>(); }
    // Reads the library's in-memory list, which is separate from the store. Tests that use it call
    // loadTracks first, so that a track missing afterwards was really taken out.
    QStringList listedTitles() {
        QStringList out;
        for (const auto& t : library->tracks())
            out << t->title();
        return out;
    }
};

// Decides which URLs count as app-managed, the test that guards files against deletion. The path
// has to be judged after links and dots are resolved, not by its text.
TEST_F(LibraryTrackRemovalTest, ManagedFolderTestResolvesLinksAndDots) {
    const QString media = AppPaths::mediaDir();
    const QString outside = externalFile(QStringLiteral("user.mp3"));
    managedFile(QStringLiteral("a.mp3"));
    managedFile(QStringLiteral("deep/er/b.mp3"));
    // A sibling folder whose name begins with the media folder's name. Comparing the text without
    // a closing slash would take "Media2/c.mp3" for a file inside "Media".
    writeFile(media + QStringLiteral("2/c.mp3"));
    // One link to a file and one to a folder, both sitting in the media folder but leading to the
    // user's own file outside it.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(media + "/link.mp3").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(outside).absolutePath()).constData(),
                        QFile::encodeName(media + "/linkedFolder").constData()),
              0);
    // The folder itself is not inside itself. In the dotted case "deep/.." returns to the media
    // folder and the next ".." leaves it, so the path ends in the sibling although it starts with
    // the media path. The web address has a Media folder in its path but is not a local file.
    const std::vector<std::pair<QUrl, bool>> cases{
        {QUrl::fromLocalFile(media), false},
        {QUrl::fromLocalFile(media + "/a.mp3"), true},
        {QUrl::fromLocalFile(media + "/deep/er/b.mp3"), true},
        {QUrl::fromLocalFile(media + "2/c.mp3"), false},
        {QUrl::fromLocalFile(media + "/deep/../../Media2/c.mp3"), false},
        {QUrl::fromLocalFile(media + "/link.mp3"), false},
        {QUrl::fromLocalFile(media + "/linkedFolder/user.mp3"), false},
        {QUrl(QStringLiteral("https://example.org/Media/a.mp3")), false},
    };
    for (const auto& [url, inside] : cases)
        EXPECT_EQ(AppManagedMedia::isURLInsideManagedDirectory(url), inside) << url.toString().toStdString();

    auto linked = trackAt(QStringLiteral("Linked"), media + "/link.mp3");
    // The deletion applies the same rule: a link that resolves to the outside is reported as
    // skipped, and its target stays.
    const auto outcome = AppManagedMedia::deleteAppManagedMediaFile(*linked);
    EXPECT_TRUE(outcome.skipped);
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link in Media never reaches the user's file";
}

// Runs the same deletion twice, first with a save that fails and then with one that succeeds.
// Files, coverage, availability marks and notifications cannot be rolled back with the store, so
// they may change only once the save has gone through.
TEST_F(LibraryTrackRemovalTest, PermanentDeletionTakesLearningDataAndFilesOnlyAfterTheCommit) {
    const QString managed = managedFile(QStringLiteral("gone.mp3"));
    const QString external = externalFile(QStringLiteral("kept.mp3"));
    auto a = trackAt(QStringLiteral("A"), managed);
    auto b = trackAt(QStringLiteral("B"), external);
    auto other = insertTrack(QStringLiteral("Other"));
    // The third track shares the playlist but is not deleted, which shows that the removal is
    // limited to the tracks it is given.
    playlistWithTracks(QStringLiteral("List"), {a, b, other});
    addSegments(a->id(), 3);
    addSegments(other->id(), 2);
    // The mark is kept in a shared service and not in the store, so it has to be cleared
    // separately when the track goes.
    FileAvailabilityService::shared().markUnavailable(a->id());
    library->trackList().loadTracks();
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);

    // The first deletion now runs into a save error. Everything checked up to the next call must
    // look as it did before.
    poisonNextSave();
    library->trackRemoval().permanentlyDeleteTracks({a, b});
    EXPECT_TRUE(QFileInfo::exists(managed)) << "a failed save deletes no file";
    EXPECT_TRUE(stored(a->id()));
    EXPECT_EQ(storedSegments(a->id()), 3);
    EXPECT_TRUE(removedCoverage.isEmpty());
    EXPECT_TRUE(FileAvailabilityService::shared().isUnavailable(a->id()));
    EXPECT_TRUE(deleted.posted.empty());

    // Starts after the failed attempt, so the captured lines belong to the second one.
    ConsoleCapture console;
    // This works without the test removing the nameless playlist, so the failed save must have
    // discarded it along with the pending deletions. If it stayed in the context, this save would
    // fail as well.
    library->trackRemoval().permanentlyDeleteTracks({a, b});
    EXPECT_FALSE(QFileInfo::exists(managed));
    // The track is deleted, but a file outside the media folder belongs to the user and stays.
    EXPECT_TRUE(QFileInfo::exists(external));
    EXPECT_FALSE(stored(a->id()));
    EXPECT_FALSE(stored(b->id()));
    EXPECT_EQ(storedSegments(a->id()), 0);
    // Segments are removed by track id, so the two of the remaining track are untouched.
    EXPECT_EQ(storedSegments(other->id()), 2);
    // The ids come in the order the tracks were given, once each; the failed attempt has added
    // none.
    EXPECT_EQ(removedCoverage, (QStringList{a->id().toString(), b->id().toString()}));
    EXPECT_FALSE(FileAvailabilityService::shared().isUnavailable(a->id()));
    EXPECT_EQ(listedTitles(), QStringList{"Other"});
    ASSERT_EQ(deleted.posted.size(), 2u);
    EXPECT_TRUE(console.contains(QStringLiteral("🗑️ Permanently deleted 2 track(s)")));
}

// Follows which members go with their playlist. A favourite and a music library track both survive
// the loss of their last ordinary playlist, and the result counts the deleted tracks alone.
TEST_F(LibraryTrackRemovalTest, PlaylistDeletionResults) {
    // Three tracks, one also a favourite: two go, the favourite stays.
    auto one = insertTrack(QStringLiteral("One"));
    auto two = insertTrack(QStringLiteral("Two"));
    auto loved = insertTrack(QStringLiteral("Loved"));
    auto list = playlistWithTracks(QStringLiteral("List"), {one, two, loved});
    library->favorites().addToFavorites(loved);
    auto library1 = insertTrack(QStringLiteral("Lib1"));
    // The flag is what keeps this track: it is in no other playlist and is not a favourite.
    library1->setIsMusicLibraryTrack(true);
    auto libraryOnly = playlistWithTracks(QStringLiteral("Library only"), {library1});
    auto empty = playlistWithTracks(QStringLiteral("Empty"), {});
    addSegments(one->id(), 2);
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    QList<QUuid> unmonitored;
    library->setFolderMonitoringRemover([&](const QUuid& id) { unmonitored << id; });

    // Must be set before the call, since the handler is asked during the deletion.
    playerCloses = true;
    auto result = library->trackRemoval().deletePlaylist(list->id());
    // Three members less one favourite gives 2 deleted tracks. Both file counts are 0 as no file
    // handling was asked for, and the true in fifth place is the player's answer.
    EXPECT_EQ(result, (LibraryTrackRemoval::PlaylistDeleteResult{true, 2, 0, 0, true, {}}));
    ASSERT_EQ(playerCalls.size(), 1u);
    // The player gets all three members but only two of them as doomed, so it can tell a track
    // that loses its playlist from one that ceases to exist.
    EXPECT_EQ(std::get<1>(playerCalls[0]), (QSet<QUuid>{one->id(), two->id(), loved->id()}));
    EXPECT_EQ(std::get<2>(playerCalls[0]), (QSet<QUuid>{one->id(), two->id()}));
    EXPECT_EQ(deleted.posted.size(), 2u);
    EXPECT_TRUE(stored(loved->id()));
    EXPECT_FALSE(stored(one->id()));
    EXPECT_EQ(storedSegments(one->id()), 0) << "deleted tracks take their learning data";
    // Monitoring stops for the deleted playlist, so its folder no longer feeds it.
    EXPECT_EQ(unmonitored, QList<QUuid>{list->id()});

    playerCloses = false;
    // The playlist goes while its single member stays, so the track count is 0 although the
    // deletion succeeded.
    result = library->trackRemoval().deletePlaylist(libraryOnly->id());
    EXPECT_EQ(result, (LibraryTrackRemoval::PlaylistDeleteResult{true, 0, 0, 0, false, {}}));
    EXPECT_TRUE(stored(library1->id()));
    // Still the two notifications from the first deletion: a surviving track is not announced as
    // deleted.
    EXPECT_EQ(deleted.posted.size(), 2u);

    // An unknown id is no error. It gives the default result, with nothing deleted and no message.
    EXPECT_EQ(library->trackRemoval().deletePlaylist(QUuid::createUuid()), LibraryTrackRemoval::PlaylistDeleteResult{});
    // A playlist without members is deleted as well, and no track notification follows.
    result = library->trackRemoval().deletePlaylist(empty->id());
    EXPECT_TRUE(result.deletedPlaylist);
    EXPECT_EQ(deleted.posted.size(), 2u);
}

// Deletes a playlist together with its files, with one track of each kind: a managed file, an
// external file and a managed path with nothing behind it. As with permanent deletion, the files
// are touched after the save.
TEST_F(LibraryTrackRemovalTest, PlaylistDeletionWithFilesCommitsFirst) {
    const QString managed = managedFile(QStringLiteral("m.mp3"));
    const QString external = externalFile(QStringLiteral("e.mp3"));
    auto m = trackAt(QStringLiteral("M"), managed);
    auto e = trackAt(QStringLiteral("E"), external);
    // The path lies in the media folder, but the file is never created.
    auto gone = trackAt(QStringLiteral("Gone"), AppPaths::mediaDir() + QStringLiteral("/missing.mp3"));
    auto list = playlistWithTracks(QStringLiteral("List"), {m, e, gone});
    QList<QUuid> unmonitored;
    library->setFolderMonitoringRemover([&](const QUuid& id) { unmonitored << id; });

    // Left pending in the view context, the bad playlist makes the save inside deletePlaylist
    // fail.
    poisonNextSave();
    auto failed = library->trackRemoval().deletePlaylist(list->id(), true, false);
    EXPECT_FALSE(failed.deletedPlaylist);
    // On failure this number still tells how many tracks were chosen for deletion. Whether they
    // went is told by deletedPlaylist, which is false here.
    EXPECT_EQ(failed.deletedTrackCount, 3);
    EXPECT_EQ(failed.deletedFileCount, 0);
    // The failed save is reported once, not once per track.
    ASSERT_EQ(failed.errors.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(managed)) << "a forced save failure deletes no file";
    EXPECT_TRUE(unmonitored.isEmpty()) << "the playlist still exists, so it is still fed";
    EXPECT_TRUE(removedCoverage.isEmpty());
    EXPECT_TRUE(stored(m->id()));

    // The same playlist can be deleted after the failure, so the failed attempt left the context
    // usable.
    auto result = library->trackRemoval().deletePlaylist(list->id(), false, true);
    // Three tracks went but only m.mp3 was deleted from disk, hence 1. The external and the
    // missing file make up the 2 that were not.
    EXPECT_EQ(result, (LibraryTrackRemoval::PlaylistDeleteResult{true, 3, 1, 2, false, {}}));
    EXPECT_FALSE(QFileInfo::exists(managed));
    EXPECT_TRUE(QFileInfo::exists(external));
    // Coverage belongs to the track and not to its file, so it is removed for all three.
    EXPECT_EQ(removedCoverage.size(), 3);
}

// Clearing deletes the tracks it leaves without a playlist. The archived track is in no playlist
// either, so a cleanup that looked for playlist-less tracks across the whole store would wrongly
// take it.
TEST_F(LibraryTrackRemovalTest, ClearingKeepsUnrelatedArchivedTracks) {
    auto cleared = insertTrack(QStringLiteral("Cleared"));
    auto elsewhere = insertTrack(QStringLiteral("Elsewhere"));
    auto archived = insertTrack(QStringLiteral("Archived"));
    archived->setIsArchived(true);
    auto list = playlistWithTracks(QStringLiteral("List"), {cleared, elsewhere});
    // The second membership is what saves this track when the first list is cleared.
    playlistWithTracks(QStringLiteral("Other"), {elsewhere});
    addSegments(cleared->id(), 1);
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);

    library->playlistEditor().clearPlaylist(list->id());
    // The cleanup may finish after clearPlaylist has returned, so the event loop has to run until
    // the notification arrives. The store checks below rely on that.
    ASSERT_TRUE(processEventsUntil([&] { return deleted.posted.size() == 1; }));
    EXPECT_EQ(deleted.posted[0].value(QStringLiteral("trackID")).toUuid(), cleared->id());
    EXPECT_FALSE(stored(cleared->id()));
    EXPECT_EQ(storedSegments(cleared->id()), 0);
    EXPECT_TRUE(stored(elsewhere->id()));
    EXPECT_TRUE(stored(archived->id())) << "an archived track stays revivable";
}

// Archiving removes a track from playlists, favourites and the list but keeps its row. It posts
// the same notification as a deletion, so a listener cannot take that notification as proof that
// the track is gone from the store.
TEST_F(LibraryTrackRemovalTest, ArchivingHidesTracksFromEveryPlaylist) {
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    auto keep = insertTrack(QStringLiteral("Keep"));
    auto list = playlistWithTracks(QStringLiteral("List"), {a, b, keep});
    library->favorites().addToFavorites(a);
    library->trackList().loadTracks();
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ConsoleCapture console;

    // An empty batch counts as success and does no work, not even a log line.
    EXPECT_TRUE(library->trackRemoval().archiveTracks({}));
    EXPECT_TRUE(console.lines.isEmpty());
    ASSERT_TRUE(library->trackRemoval().archiveTracks({a, b}));
    EXPECT_TRUE(a->isArchived());
    // The whole batch shares one time. Reading the clock once per track could give two different
    // values.
    EXPECT_EQ(a->archivedAt(), b->archivedAt());
    // The remaining member keeps its place in the stored playlist; the two archived ones are gone
    // from it.
    EXPECT_EQ(storedTitles(list->id()), QStringList{"Keep"});
    EXPECT_FALSE(library->favorites().isFavorite(*a));
    EXPECT_EQ(listedTitles(), QStringList{"Keep"});
    EXPECT_EQ(deleted.posted.size(), 2u);
    EXPECT_TRUE(console.contains(QStringLiteral("🗄️ Archived 2 track(s)")));
    // The row is still there, which is what separates archiving from permanent deletion.
    EXPECT_TRUE(stored(a->id()));
}

// Follows a managed file into the Trash: the file itself, the record that remembers where it came
// from, and the archiving of its track.
TEST_F(LibraryTrackRemovalTest, MoveToTrashPutsTheManagedFileInTheTrashAndArchives) {
    // The percent sign, the space and the line break are all legal in a file name but need
    // escaping in the record, where an entry has to fit on one line.
    const QString path = managedFile(QStringLiteral("100% new\nline.mp3"));
    auto track = trackAt(QStringLiteral("Song"), path);
    // With a bookmark stored, the file is reached through it, which the two access messages
    // checked at the end depend on. The file has to exist before the bookmark is made.
    track->setBookmarkData(*FileBookmark::create(path));
    auto list = playlistWithTracks(QStringLiteral("List"), {track});
    library->trackList().loadTracks();
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);
    ConsoleCapture console;

    EXPECT_EQ(library->trackRemoval().moveTrackToTrash(track), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
    // In the files folder the name stays as it was, line break included. Escaping applies to the
    // path in the record alone.
    const QString trashed = Trash::homeTrashPath() + QStringLiteral("/files/100% new\nline.mp3");
    EXPECT_TRUE(QFileInfo::exists(trashed));
    QFile info(Trash::homeTrashPath() + QStringLiteral("/info/100% new\nline.mp3.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray record = info.readAll();
    // Compares with the encoder that the Trash itself uses, so this shows that the full original
    // path was recorded.
    EXPECT_TRUE(record.contains("Path=" + Trash::encodeInfoPath(QFile::encodeName(QFileInfo(path).absoluteFilePath()))));
    // Checks the encoder against a fixed text: the percent sign becomes %25, the space %20 and the
    // line break %0A.
    EXPECT_TRUE(record.contains("%25%20new%0Aline.mp3"));
    EXPECT_TRUE(track->isArchived());
    EXPECT_TRUE(storedTitles(list->id()).isEmpty());
    EXPECT_TRUE(library->tracks().empty());
    ASSERT_EQ(deleted.posted.size(), 1u);
    // Access that was started must also be stopped, even though the file has moved in between.
    EXPECT_TRUE(console.contains(QStringLiteral("🔓 Started accessing bookmarked file for deletion")));
    EXPECT_TRUE(console.contains(QStringLiteral("🔒 Stopped accessing bookmarked file")));
}

// The file decides what happens on disk, not whether the track is archived: an external or missing
// file is left alone and its track still goes. A track without any file address is refused.
TEST_F(LibraryTrackRemovalTest, MoveToTrashKeepsExternalAndMissingFiles) {
    const QString external = externalFile(QStringLiteral("mine.mp3"));
    auto ext = trackAt(QStringLiteral("Ext"), external);
    auto missing = trackAt(QStringLiteral("Missing"), AppPaths::mediaDir() + QStringLiteral("/missing.mp3"));
    // Made without a store and without a file address, so there is nothing to move.
    auto nowhere = std::make_shared<Track>();
    nowhere->setTitle(QStringLiteral("Nowhere"));
    playlistWithTracks(QStringLiteral("List"), {ext, missing});
    ConsoleCapture console;

    // No value means success, even though the file was deliberately kept.
    EXPECT_EQ(library->trackRemoval().moveTrackToTrash(ext), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(external));
    EXPECT_TRUE(ext->isArchived());
    EXPECT_TRUE(console.contains(QStringLiteral("🛡️ Kept external/original media file while removing track: ") + external));
    EXPECT_EQ(library->trackRemoval().moveTrackToTrash(missing), std::nullopt);
    EXPECT_TRUE(missing->isArchived());
    using Failure = LibraryTrackRemoval::TrashFailure;
    EXPECT_EQ(library->trackRemoval().moveTrackToTrash(nowhere),
              (Failure{Failure::Cause::noFile, QStringLiteral("File URL not found")}));
    EXPECT_FALSE(nowhere->isArchived());
    // Passes if the Trash has no files folder or an empty one, since nothing here may create an
    // entry.
    EXPECT_FALSE(QDir(Trash::homeTrashPath() + QStringLiteral("/files")).exists() &&
                 !QDir(Trash::homeTrashPath() + QStringLiteral("/files")).isEmpty());
}

// Covers a failure before the move and one after it. In both cases the track has to stay in its
// playlist with its file in place.
TEST_F(LibraryTrackRemovalTest, MoveToTrashFailuresLeaveTrackAndFile) {
    const QString path = managedFile(QStringLiteral("song.mp3"));
    auto track = trackAt(QStringLiteral("Song"), path);
    auto list = playlistWithTracks(QStringLiteral("List"), {track});

    // The Trash cannot take records: the error comes back, nothing moves.
    QDir().mkpath(Trash::homeTrashPath());
    // A plain file now sits where the info folder belongs, so no record can be written. A file
    // moved without its record could not be put back to its old place.
    writeFile(Trash::homeTrashPath() + QStringLiteral("/info"));
    using Cause = LibraryTrackRemoval::TrashFailure::Cause;
    const auto error = library->trackRemoval().moveTrackToTrash(track);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause, Cause::trashUnusable);
    EXPECT_FALSE(error->message.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(track->isArchived());
    EXPECT_EQ(storedTitles(list->id()), QStringList{"Song"});

    // The archive save fails after the move: the file comes back.
    QFile::remove(Trash::homeTrashPath() + QStringLiteral("/info"));
    // The Trash works again, so this time the file is moved before the save fails and has to be
    // brought back.
    poisonNextSave();
    const auto unsaved = library->trackRemoval().moveTrackToTrash(track);
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->cause, Cause::notSaved);
    EXPECT_TRUE(QFileInfo::exists(path));
    // The file was moved back and not copied: no second one remains in the Trash.
    EXPECT_TRUE(QDir(Trash::homeTrashPath() + QStringLiteral("/files")).isEmpty());
    EXPECT_EQ(storedTitles(list->id()), QStringList{"Song"});
}

// Gives the classification fixed answers in place of its real sources. Both the sources and the
// cache of answers are shared across tests, so they are reset before and after each one.
class ClassificationTest : public LibraryManagerFixture {
protected:
    // File names of the lyrics that count as cached. The source reads this set at each call, so a
    // test can fill it after setup.
    QSet<QString> cachedLyrics;
    void SetUp() override {
        LibraryManagerFixture::SetUp();
        ImportedMusicLibraryClassification::resetCache();
        // The three sources are the practice check, the music genre check and the cached lyrics.
        // Audiobook satisfies both of the first two on purpose, so that the order of the rules
        // decides the outcome.
        ImportedMusicLibraryClassification::setSources(
            {[](const Track& t) { return t.genre() == QStringLiteral("Audiobook"); },
             [](const Track& t) { return t.genre() == QStringLiteral("Rock") || t.genre() == QStringLiteral("Audiobook"); },
             [this] { return cachedLyrics; }});
    }
    // The lyrics source captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override {
        ImportedMusicLibraryClassification::setSources({});
        ImportedMusicLibraryClassification::resetCache();
        LibraryManagerFixture::TearDown();
    }
};

// Runs the rules over one otherwise complete track, changed in one or two points per case.
// Exclusions come first, then genre, then artwork, with cached lyrics giving the stronger answer
// when artwork is present.
TEST_F(ClassificationTest, RulesApplyInOrder) {
    using E = ImportedMusicLibraryClassification::Evidence;
    // The name is built from artist and title, so it matches the default track below until a case
    // changes one of them.
    cachedLyrics = {lyricsFileName(QStringLiteral("Band"), QStringLiteral("Song"))};
    struct Case {
        const char* name;
        std::function<void(Track&)> shape;
        ImportedMusicLibraryClassification::CachedEvidence expected;
    };
    // A blank album counts as missing, although it is not empty. Artwork with the title "Other" no
    // longer matches the cached lyrics and falls back to artwork, and lyrics alone are not enough.
    const std::vector<Case> cases{
        {"music genre", [](Track& t) { t.setGenre("Rock"); }, E::genre},
        {"practice wins over genre", [](Track& t) { t.setGenre("Audiobook"); }, std::nullopt},
        {"blank album", [](Track& t) { t.setGenre("Rock"); t.setAlbum("   "); }, std::nullopt},
        {"no artist", [](Track& t) { t.setGenre("Rock"); t.setArtist({}); }, std::nullopt},
        {"podcast", [](Track& t) { t.setGenre("Rock"); t.setIsPodcastEpisode(true); }, std::nullopt},
        {"music library", [](Track& t) { t.setGenre("Rock"); t.setIsMusicLibraryTrack(true); }, std::nullopt},
        {"web address", [](Track& t) { t.setGenre("Rock"); t.setFileURLString("https://x.org/a.mp3"); }, std::nullopt},
        {"artwork and lyrics", [](Track& t) { t.setArtworkData("jpg"); }, E::lyrics},
        {"artwork only", [](Track& t) { t.setArtworkData("jpg"); t.setTitle("Other"); }, E::artwork},
        {"lyrics without artwork", [](Track&) {}, std::nullopt},
        {"genre wins over artwork", [](Track& t) { t.setGenre("Rock"); t.setArtworkData("jpg"); }, E::genre},
    };
    for (const Case& c : cases) {
        auto track = std::make_shared<Track>();
        // A new id per case keeps an answer remembered for an earlier case from being returned
        // here.
        track->setId(QUuid::createUuid());
        track->setTitle(QStringLiteral("Song"));
        track->setArtist(QStringLiteral("Band"));
        track->setAlbum(QStringLiteral("Album"));
        track->setFileURLString(QStringLiteral("file:///music/song.mp3"));
        c.shape(*track);
        EXPECT_EQ(ImportedMusicLibraryClassification::classify(*track), c.expected) << c.name;
    }
}

// Answers are remembered by track id, including the answer that a track is not music. Later
// changes to the track do not alter it until the cache is reset.
TEST_F(ClassificationTest, TheFirstAnswerStaysForATrackWithAnId) {
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setArtist(QStringLiteral("Band"));
    track->setAlbum(QStringLiteral("Album"));
    // A plain path without a scheme is accepted as a local file too, as the last check shows.
    track->setFileURLString(QStringLiteral("/music/song.mp3"));
    EXPECT_EQ(ImportedMusicLibraryClassification::classify(*track), std::nullopt);
    track->setArtworkData("jpg");
    // Artwork would now be evidence, but the earlier empty answer is returned for this id.
    EXPECT_EQ(ImportedMusicLibraryClassification::classify(*track), std::nullopt);
    // Without an id there is nothing to remember the answer under, so the track is judged afresh
    // and its artwork counts.
    track->setId(QUuid());
    EXPECT_EQ(ImportedMusicLibraryClassification::classify(*track),
              ImportedMusicLibraryClassification::Evidence::artwork);
}

}  // namespace
