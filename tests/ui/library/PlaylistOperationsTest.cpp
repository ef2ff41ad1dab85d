// The playlist view's list operations on a real store: adding tracks,
// shareable files, moving a track to the trash.
#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "platform/files/AppPaths.h"
#include "platform/files/Trash.h"
#include "ui/library/PlaylistViewState.h"

#include "ui/library/PlaylistViewStateFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvanel::test {
namespace {

using PlaylistOperationsTest = PlaylistViewStateFixture;

// Runs the playlist view's operations on a real store and real files, then compares the toasts,
// the stored playlists and the files on disk. A state has to load its playlists before an
// operation can look one up. Store failures are produced by triggers on the playlist tables that
// make a save fail, so a change already made in memory has to be taken back. Toasts pile up over a
// test, so later checks read the last one or those added after a mark.
TEST_F(PlaylistOperationsTest, AddingATrackReportsDuplicatesAndFailures) {
    auto p = lettered(2);
    // The name holds quotes, a placeholder and markup. The toast must show it letter for letter,
    // neither filling in the placeholder nor dropping the tags.
    auto other = playlist(QStringLiteral("Other \"%@\" <b>x</b>"), {});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    s.selectPlaylist(PlaylistIdentifier::custom(p->id()));
    // A is already in this playlist, so nothing is added; the user gets one toast and the existing
    // row is highlighted. Comparing with a one-entry list also shows that loading and selecting
    // raised no toast.
    s.operations().addTrackToPlaylist(byTitle("A"), s.playlistWithID(p->id()));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Already in \"List\"")});
    EXPECT_EQ(s.rowHighlight().highlightedTrackID(), byTitle("A")->id());
    s.operations().addTrackToPlaylist(byTitle("A"), s.playlistWithID(other->id()));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Added to \"Other \"%@\" <b>x</b>\""));
    EXPECT_TRUE(s.playlistWithID(other->id())->containsTrack(byTitle("A")->id()));
    // From here on every playlist save fails. A, added above, is already stored and is not
    // affected.
    refuseSaves();
    s.operations().addTrackToPlaylist(byTitle("B"), s.playlistWithID(other->id()));
    EXPECT_FALSE(toastTexts().last().startsWith(QStringLiteral("Added to")));
    // The playlist is looked up again after the failure: B must not linger in memory when the
    // store has turned it down.
    EXPECT_FALSE(s.playlistWithID(other->id())->containsTrack(byTitle("B")->id()));
    EXPECT_FALSE(s.operations().renamePlaylist(s.playlistWithID(other->id()), QStringLiteral("New")));
    EXPECT_EQ(s.playlistWithID(other->id())->name(), QStringLiteral("Other \"%@\" <b>x</b>"));
    EXPECT_FALSE(s.operations().clearPlaylist(s.playlistWithID(other->id())));
    EXPECT_EQ(s.operations().createPlaylist(QStringLiteral("Refused")), nullptr);
    // A playlist that could not be created must not take over the selection.
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(p->id()));
}

TEST_F(PlaylistOperationsTest, ShareableFiles) {
    // `create` tells whether the file is put on disk before the question is asked, which separates
    // a wrong type from a missing file.
    struct Case {
        QString file;
        bool create;
        bool expected;
    };
    // The files are created empty, so the name has to decide: mp4 passes where m4v and mov do not,
    // and upper-case MP3 counts like lower-case. gone.flac fails because it does not exist, and
    // the http address because it is no local file.
    const std::vector<Case> cases{
        {QStringLiteral("song.mp4"), true, true},    {QStringLiteral("song.MP3"), true, true},
        {QStringLiteral("clip.m4v"), true, false},   {QStringLiteral("clip.mov"), true, false},
        {QStringLiteral("gone.flac"), false, false}, {QStringLiteral("http://example.invalid/a.mp3"), false, false},
    };
    for (const Case& c : cases) {
        Track t;
        if (c.file.startsWith(QLatin1String("http"))) {
            t.setFileURLString(c.file);
        } else {
            const QString path = dir.path() + QLatin1Char('/') + c.file;
            if (c.create) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            // A plain path is stored here, not a file: URL, so this form has to be understood as
            // well.
            t.setFileURLString(path);
        }
        EXPECT_EQ(PlaylistOperations::shareableFileURL(t).has_value(), c.expected) << c.file.toStdString();
    }
}

// A song that cannot go to the Trash stays, and the toast names why in the
// interface language; the library's English words go to the console only.
TEST_F(PlaylistOperationsTest, TrashFailureNamesItsCauseInTheInterfaceLanguage) {
    lettered(1);
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    auto t = byTitle("A");
    ASSERT_TRUE(QDir().mkpath(AppPaths::mediaDir()));
    const QString managed = AppPaths::mediaDir() + QStringLiteral("/A.flac");
    // The song is moved into the app's media folder and its new address saved while saves still
    // work, so a later rollback returns to this address and not to the old one.
    ASSERT_TRUE(QFile::rename(dir.path() + QStringLiteral("/A.flac"), managed));
    t->setFileURLString(QUrl::fromLocalFile(managed).toString());
    ASSERT_TRUE(view().save().ok());
    const QString trashInfo = Trash::homeTrashPath() + QStringLiteral("/info");

    // `arrange` sets up one obstacle and `undo` removes it completely, since the same track goes
    // through every case in every language.
    struct Case {
        const char* cause;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* key;
        QString english;  // the start of the library's words
    };
    const std::vector<Case> cases{
        {"no file", [&] { t->setFileURLString(QString()); },
         [&] { t->setFileURLString(QUrl::fromLocalFile(managed).toString()); }, "toast.moveToTrash.error.noFile",
         QStringLiteral("File URL not found")},
        {"unusable Trash",
         [&] {
             // A plain file takes the place of the Trash's info folder, so that folder can be
             // neither used nor created. The old Trash is removed first because an existing info
             // folder would stop the blocker from being opened.
             QDir(Trash::homeTrashPath()).removeRecursively();
             QDir().mkpath(Trash::homeTrashPath());
             QFile blocker(trashInfo);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [&] { QDir(Trash::homeTrashPath()).removeRecursively(); }, "toast.moveToTrash.error.trash",
         QStringLiteral("Cannot use the Trash folder")},
        {"library not saved", [&] { refuseSaves(); },
         [&] {
             // Two tables times three operations makes six triggers to drop,
             // refuse_Playlist_UPDATE being the first. Any that stayed would make the following
             // cases fail for the wrong reason.
             for (const char* table : {"Playlist", "PlaylistTrack"})
                 for (const char* op : {"UPDATE", "INSERT", "DELETE"})
                     view().database()->exec(
                         QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(QLatin1String(table), QLatin1String(op)));
         },
         "toast.moveToTrash.error.notSaved", QString()},
    };
    for (const SupportedLanguage language :
         {SupportedLanguage::english, SupportedLanguage::arabic, SupportedLanguage::german}) {
        LocalizationManager::shared().setLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.cause) + " in " + rawValue(language).toStdString());
            c.arrange();
            // Marks where the old toasts end. With 4 shown so far, mid(4) gives only those of this
            // attempt, and exactly one is expected.
            const int before = int(toastTexts().size());
            // The same failure is logged in each language round, so a line from an earlier round
            // could otherwise satisfy the check.
            console.lines.clear();
            s.operations().moveTrackToTrash(t);
            const QStringList shown = toastTexts().mid(before);
            EXPECT_EQ(shown, QStringList{LocalizationManager::shared().localizedString(QLatin1String(c.key))});
            EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to move track to trash: ") + c.english));
            // After each failure the track is still in the library and its file still in place,
            // including the case where only the save fails.
            EXPECT_FALSE(t->isArchived());
            EXPECT_TRUE(QFileInfo::exists(managed));
            c.undo();
        }
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    // Once nothing stands in the way, the song goes.
    s.operations().moveTrackToTrash(t);
    EXPECT_TRUE(t->isArchived());
    EXPECT_FALSE(QFileInfo::exists(managed));
}

}  // namespace
}  // namespace corvanel::test
