// Cache files, blacklist markers, the file-name indexes, bad files, and the
// folder statistics, clearing and the ZIP export.

#include "lyrics/LyricsManagerTestSupport.h"
#include "model/TextSanitizers.h"
#include "platform/notify/NotificationCenter.h"

#include "platform/files/RegularFile.h"
#include "support/TaskWait.h"

#include <QTemporaryDir>
#include <zip.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Exercises the lyrics cache against real files: what is stored for an artist and title, which
// files are accepted, refused or deleted, and when blacklist markers lapse. Many tests put a file
// at the path the store would choose, by way of cachePath or markerPath, then compare the store's
// answer with the disk and the console log. Calls to store() within one test give separate
// instances over the same folders, which is how index updates between instances are checked. An
// index must be read before a change for its refresh to prove anything, so the order of those
// reads matters.
class LyricsCacheStoreTest : public LyricsManagerFixture {
protected:
    // Uses lyricsFileName as the store does, so a file written here by hand is the one the store
    // looks up. The artist comes first, then the title.
    QString cachePath(const Track& t) const { return lyricsDir() + u'/' + lyricsFileName(t.artist(), t.title()); }
    QString markerPath(const Track& t) const { return blacklistDir() + u'/' + lyricsFileName(t.artist(), t.title()); }
};

// Artist and title alone pick the file: the two tracks differ in their audio path, yet what is
// saved for one is read back for the other.
TEST_F(LyricsCacheStoreTest, TracksWithEqualArtistAndTitleShareOneFile) {
    LyricsCacheStore& m = store();
    auto a = makeTrack(QStringLiteral("Song"), QStringLiteral("Singer"), 100, QStringLiteral("/a/one.mp3"));
    auto b = makeTrack(QStringLiteral("Song"), QStringLiteral("Singer"), 100, QStringLiteral("/b/two.mp3"));
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *a));
    const auto read = m.cachedLyrics(*b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines.size(), 3);
    // The id has to match the track that was asked for, although the other one was saved.
    EXPECT_EQ(read->id, lyricsIdentifier(*b));
    EXPECT_EQ(read->source, QStringLiteral("Local Cache"));

    // An empty artist becomes Unknown in the file name. An empty title has no such substitute, so
    // both saving and reading fail for it.
    auto noArtist = makeTrack(QStringLiteral("Song"), QString());
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *noArtist));
    EXPECT_TRUE(QFile::exists(lyricsDir() + QStringLiteral("/Unknown - Song.lrc")));
    auto noTitle = makeTrack(QString());
    EXPECT_FALSE(m.saveLyricsToCache(songLyrics(), *noTitle));
    EXPECT_FALSE(m.cachedLyrics(*noTitle));
}

TEST_F(LyricsCacheStoreTest, ReadingJudgesOnlineFilesAndTrustsTheUsersOwn) {
    LyricsCacheStore& m = store();
    struct Row {
        const char* name;
        QByteArray content;
        bool expectLyrics;
        // Kept apart from expectLyrics because a file can yield no lyrics and still stay on disk.
        // Of these rows only the online file with too few times is deleted.
        bool fileKept;
        // Null means the log is not checked for that row, not that it has to be silent.
        const char* logLine;
    };
    // Files without a user origin are judged by their times. 5, 4, 1 are three distinct times and
    // pass although they fall; 1, 1, 2 are only two, so that file goes. The edited file passes
    // with the single time 0 because of its origin line. Byte 0xE9 opens a multi-byte UTF-8
    // sequence that the newline breaks off, and 5 << 20 is 5,242,880 bytes; both files are refused
    // but kept, with an error logged.
    const std::vector<Row> rows = {
        {"edited, all at zero", "[origin:edited]\n[00:00.00]a\n[00:00.00]b\n[00:00.00]c\n", true, true, nullptr},
        {"online, decreasing", "[00:05.00]a\n[00:04.00]b\n[00:01.00]c\n", true, true, nullptr},
        {"online, too few times", "[00:01.00]a\n[00:01.00]b\n[00:02.00]c\n", false, false,
         "Invalid lyrics file detected: "},
        {"user file without lines", "[origin:manualImport]\nplain words\n", false, true, nullptr},
        {"not UTF-8", QByteArray("[00:01.00]caf\xe9\n", 15), false, true, "Failed to read lyrics file: "},
        {"over 4 MB", QByteArray(5 << 20, 'a'), false, true, "Failed to read lyrics file: "},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new title for each row gives it a file of its own, so nothing left by an earlier row
        // can affect it.
        auto t = makeTrack(QStringLiteral("Read %1").arg(++n));
        ASSERT_TRUE(writeFile(cachePath(*t), row.content));
        ConsoleCapture console;
        EXPECT_EQ(m.cachedLyrics(*t).has_value(), row.expectLyrics);
        EXPECT_EQ(QFile::exists(cachePath(*t)), row.fileKept);
        if (row.logLine) {
            EXPECT_TRUE(console.contains(QString::fromUtf8(row.logLine)));
        }
    }
}

TEST_F(LyricsCacheStoreTest, LinksAndSpecialFilesAreNeverFollowedReadOrIndexed) {
    LyricsCacheStore& m = store();
    QTemporaryDir outside;
    const QString secret = outside.path() + QStringLiteral("/secret.lrc");
    // Three distinct times make this text acceptable as lyrics, so when the read below fails, the
    // link is the reason and not the content.
    ASSERT_TRUE(writeFile(secret, "[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"));
    auto linked = makeTrack(QStringLiteral("Linked"));
    ASSERT_TRUE(QFile::link(secret, cachePath(*linked)));
    auto fifo = makeTrack(QStringLiteral("Fifo"));
    // An ordinary open of a FIFO for reading waits for a writer, and there is none, so code that
    // opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(cachePath(*fifo)).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(markerPath(*fifo)).constData(), 0600), 0);

    EXPECT_FALSE(m.cachedLyrics(*linked));
    EXPECT_FALSE(m.cachedLyrics(*fifo));  // does not block
    EXPECT_FALSE(
        m.cachedLyricsFilenames().contains(lyricsFileName(QStringLiteral("Singer"), QStringLiteral("Linked"))));
    EXPECT_FALSE(m.blacklist().isBlacklisted(*fifo));
    // Both entries carry names like those of cached files, so the count has to look at the file
    // type and not just the name.
    EXPECT_EQ(m.lyricsCount(), 0);

    // Writing replaces the link; the file it pointed to is untouched.
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *linked));
    EXPECT_FALSE(QFileInfo(cachePath(*linked)).isSymLink());
    EXPECT_EQ(readAll(secret), QByteArray("[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"));
}

TEST_F(LyricsCacheStoreTest, HostileTagsStayInsideTheLyricsFolder) {
    LyricsCacheStore& m = store();
    // QStringLiteral takes its length from the literal, so the third title keeps its NUL and the
    // text after it. The 10,000 letters are far more than one file name can hold.
    const QStringList titles = {
        QStringLiteral("../../escape"), QStringLiteral("a/b/../../c"),     QString(QStringLiteral("nul\0here")),
        QStringLiteral("line\nbreak"),  QStringLiteral("sep\u2028arator"), QStringLiteral("\u202Ebidi\u202C"),
        QString(10000, u'x'),           QStringLiteral("漢字のタイトル"),  QStringLiteral(".."),
        QStringLiteral("del\x7f"),
    };
    for (const QString& title : titles) {
        auto t = makeTrack(title, QStringLiteral("../artist"));
        ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *t)) << title.left(40).toStdString();
        // Reading must arrive at the same cleaned and shortened name as saving did, or the track
        // would lose its own file.
        EXPECT_TRUE(m.cachedLyrics(*t));
        const QString name = lyricsFileName(t->artist(), t->title());
        // File systems commonly limit a name to 255 bytes, not characters, so the UTF-8 form is
        // measured. The seven characters of the Japanese title, for example, take 21 bytes.
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(name.contains(u'\n'));
        EXPECT_FALSE(name.contains(QChar(0x2028)));
    }
    EXPECT_EQ(lyricsFileName(QStringLiteral("a"), QStringLiteral("line\nbreak")), QStringLiteral("a - line_break.lrc"));
    // Nothing was written outside the lyrics folder (the blacklist folder is its only sub-folder).
    const QStringList entries = QDir(AppPaths::dataDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    EXPECT_EQ(entries, QStringList{QStringLiteral("Lyrics")});
    EXPECT_EQ(QDir(lyricsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral(".blacklist")});
}

TEST_F(LyricsCacheStoreTest, ChangesReachEveryInstancesIndexes) {
    LyricsCacheStore& first = store();
    LyricsCacheStore& second = store();
    auto t = makeTrack(QStringLiteral("Shared"));
    const QString name = lyricsFileName(t->artist(), t->title());
    // Without this read the second index would first be built after the save, and finding the name
    // there would say nothing about invalidation.
    EXPECT_FALSE(second.cachedLyricsFilenames().contains(name));  // built now
    int posted = 0;
    QVariant trackID;
    // Declared after the variables the lambda captures by reference, so it is destroyed before
    // them.
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("lyricsCacheDidChange"), &context,
                                                    [&](const Notification& n) {
                                                        ++posted;
                                                        trackID = n.userInfo.value(QStringLiteral("trackID"));
                                                    });
    ASSERT_TRUE(first.saveLyricsToCache(songLyrics(), *t));
    // Checked with no event loop run in between, so the notification has to arrive before the save
    // returns.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(trackID.toUuid(), t->id());
    EXPECT_TRUE(second.cachedLyricsFilenames().contains(name));
    first.clearCache(*t);
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(second.cachedLyricsFilenames().contains(name));

    // A marker drops the writer's indexes only: another instance keeps its blacklist index.
    EXPECT_FALSE(second.blacklist().filenames().contains(name));
    first.blacklist().add(*t);
    EXPECT_TRUE(first.blacklist().filenames().contains(name));
    EXPECT_FALSE(second.blacklist().filenames().contains(name));
    ConsoleCapture console;
    // The marker added above does not count as something to clear. The counter staying at 2 shows
    // that neither adding a marker nor a failed clear posts this notification.
    first.clearCache(*t);  // nothing there any more
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to clear cache: ")));
    EXPECT_EQ(posted, 2);
}

TEST_F(LyricsCacheStoreTest, BlacklistMarkersAgeAndBreak) {
    LyricsCacheStore& m = store();
    const QDateTime now = clock.now();
    // Builds a marker with a chosen version and creation time, so a row can vary one of them while
    // the rest stays well formed.
    const auto marker = [](const QString& version, const QDateTime& created) {
        return (QStringLiteral("# Lyrics not found\n# This file marks that online search failed for this track\n"
                               "# Version: ") +
                version + QStringLiteral("\n# Created at: ") +
                created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + QStringLiteral("\n# Track: x - y"))
            .toUtf8();
    };
    struct Row {
        const char* name;
        QByteArray content;
        bool blacklisted;
        const char* reason;  // logged removal, or null when kept
    };
    // The age limit falls between 30 days 23 hours (2,674,800 s, kept) and 31 days (2,678,400 s,
    // removed). A date six hours ahead is tolerated, two days ahead is not. Version 20 is kept, so
    // a number above 2 does not count as old. Unlike a cached lyrics file, a marker that is not
    // UTF-8 is deleted.
    const std::vector<Row> rows = {
        {"30 d 23 h", marker(QStringLiteral("2"), now.addSecs(-(30 * 86400 + 23 * 3600))), true, nullptr},
        {"31 d", marker(QStringLiteral("2"), now.addSecs(-31 * 86400)), false, "expired"},
        {"version 1", marker(QStringLiteral("1"), now), false, "old version"},
        {"version 20", marker(QStringLiteral("20"), now), true, nullptr},
        {"no date", "# Version: 2\n# Created at: yesterday\n", false, "missing creation date"},
        {"hours ahead", marker(QStringLiteral("2"), now.addSecs(6 * 3600)), true, nullptr},
        {"two days ahead", marker(QStringLiteral("2"), now.addDays(2)), false, "creation date in the future"},
        {"not UTF-8", QByteArray("# Version: 2\n\xff\xfe"), false, "unreadable"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = makeTrack(QStringLiteral("Marked %1").arg(++n));
        ASSERT_TRUE(writeFile(markerPath(*t), row.content));
        // The marker was written straight to disk, past the store, so an index built in the
        // previous round could lack it.
        m.blacklist().add(*makeTrack(QStringLiteral("other")));  // drops the indexes
        ConsoleCapture console;
        EXPECT_EQ(m.blacklist().isBlacklisted(*t), row.blacklisted);
        // The reason doubles as the expected outcome: the file must survive exactly when no reason
        // is given.
        EXPECT_EQ(QFile::exists(markerPath(*t)), row.reason == nullptr);
        if (row.reason) {
            EXPECT_TRUE(console.contains(QStringLiteral("Removed lyrics blacklist marker (") +
                                         QString::fromUtf8(row.reason) + QStringLiteral("): ")));
        }
    }
}

TEST_F(LyricsCacheStoreTest, StrayTemporariesOlderThanAMinuteGoAtStart) {
    // No store has been created in this test yet, so the folders are made here. The blacklist
    // folder lies inside the lyrics folder, so one call makes both.
    QDir().mkpath(blacklistDir());
    const QString oldStray = lyricsDir() + QStringLiteral("/A - B.lrc.Ab12Cd");
    const QString newStray = lyricsDir() + QStringLiteral("/A - C.lrc.Zz99yy");
    const QString oldMarkerStray = blacklistDir() + QStringLiteral("/A - D.lrc.qwerty");
    const QString keep = lyricsDir() + QStringLiteral("/notes.txt");
    for (const QString& p : {oldStray, newStray, oldMarkerStray, keep})
        ASSERT_TRUE(writeFile(p, "x"));
    // Sets these files back 120 seconds, twice the one-minute limit, while newStray keeps its
    // current time. The notes file is aged too, to show that age alone does not get a file
    // removed. Real time is used here, not the fixture's clock, because a new file gets its time
    // from the system.
    for (const QString& p : {oldStray, oldMarkerStray, keep}) {
        QFile f(p);
        // QFile::setFileTime works only on an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime));
    }
    // Creating the instance is what runs the sweep, so the files have to be in place and aged
    // before this call.
    store();
    EXPECT_FALSE(QFile::exists(oldStray));
    EXPECT_FALSE(QFile::exists(oldMarkerStray));
    EXPECT_TRUE(QFile::exists(newStray));
    EXPECT_TRUE(QFile::exists(keep));
}

TEST_F(LyricsCacheStoreTest, AKilledWriterLeavesTheOldOrTheNewText) {
    LyricsCacheStore& m = store();
    auto t = makeTrack(QStringLiteral("Killed"));
    const QString path = cachePath(*t);
    // Large enough that a kill often lands inside a write.
    const QByteArray a = Lyrics(songLyrics(QStringLiteral("old"))).lrcText().toUtf8().repeated(4000);
    // Differs from the first text in both wording and length, so a cut-off or mixed file equals
    // neither.
    const QByteArray b = Lyrics(songLyrics(QStringLiteral("new"))).lrcText().toUtf8().repeated(5000);
    ASSERT_TRUE(RegularFile::writeAtomically(path, a));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops until it is killed and so never returns into the test framework. Its
        // first write is b, which differs from the a on disk in the first round.
        if (child == 0) {
            for (int i = 0;; ++i)
                RegularFile::writeAtomically(path, i % 2 ? a : b);
        }
        // Let it write a few times, then kill it wherever it is.
        const QDateTime start = QFileInfo(path).lastModified();
        // A changed modification time shows that a new file is in place. The extra sleep grows
        // from 1 to 5 ms over the rounds, so the kill lands at different points of the writing.
        runEventsUntil([&] { return QFileInfo(path).lastModified() != start; }, 5000);
        ::usleep(useconds_t(1000 * (round + 1)));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it is gone before the file is read; kill alone returns
        // without that guarantee.
        int status = 0;
        ::waitpid(child, &status, 0);
        const QByteArray back = readAll(path);
        EXPECT_TRUE(back == a || back == b) << "round " << round << ": " << back.size() << " bytes";
    }
    // Whichever text survived must still load, so the repeat counts have to keep both below the
    // size limit for reading.
    EXPECT_TRUE(m.cachedLyrics(*t));
}

TEST_F(LyricsCacheStoreTest, StatisticsClearAndExport) {
    LyricsCacheStore& m = store();
    LyricsCacheStore& other = store();
    EXPECT_EQ(m.lyricsCount(), 0);
    EXPECT_EQ(m.lyricsFolderSize(), 0);
    ConsoleCapture console;
    QTemporaryDir out;
    // With nothing to export the task reports false. The listing of this folder further down also
    // shows that no empty.zip was left.
    EXPECT_FALSE(runTask(m.exportLyricsAsZip(out.path() + QStringLiteral("/empty.zip"))));
    EXPECT_TRUE(console.contains(QStringLiteral("No lyrics files to export")));

    QStringList saved;
    for (const QString& title : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("日本語")}) {
        auto t = makeTrack(title);
        ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *t));
        // Stored relative to the data folder, which serves twice: to find the file sizes below and
        // as the expected entry names in the archive.
        saved << QStringLiteral("Lyrics/") + lyricsFileName(t->artist(), t->title());
    }
    auto marked = makeTrack(QStringLiteral("Marked"));
    m.blacklist().add(*marked);
    ASSERT_TRUE(writeFile(lyricsDir() + QStringLiteral("/notes.txt"), "12345"));
    ASSERT_TRUE(writeFile(lyricsDir() + QStringLiteral("/.hidden.lrc"), "[00:01.00]x\n"));
    QTemporaryDir outside;
    ASSERT_TRUE(writeFile(outside.path() + QStringLiteral("/t.lrc"), "[00:01.00]x\n"));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/t.lrc"), lyricsDir() + QStringLiteral("/link.lrc")));
    // Starts with the 5 bytes of notes.txt. The marker, the hidden file and the link are not part
    // of the expected size.
    qint64 expectedSize = 5;
    for (const QString& entry : saved)
        expectedSize += QFileInfo(AppPaths::dataDir() + u'/' + entry).size();
    // Four fits the three songs plus notes.txt, the same files whose sizes are added up.
    EXPECT_EQ(m.lyricsCount(), 4);
    EXPECT_EQ(m.lyricsFolderSize(), expectedSize);

    const QString zipPath = out.path() + QStringLiteral("/Corvanel_Lyrics_2026-05-01.zip");
    ASSERT_TRUE(runTask(m.exportLyricsAsZip(zipPath)));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    QStringList names;
    // Each name is copied into a QString before zip_close, because the pointer from zip_get_name
    // belongs to the archive.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    zip_close(archive);
    names.sort();
    saved.sort();
    // Both lists are sorted, so the order inside the archive does not matter. Unlike the
    // statistics, the export leaves out notes.txt.
    EXPECT_EQ(names, saved);
    // Hidden files are listed too, so a leftover temporary with a leading dot would show up.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("Corvanel_Lyrics_2026-05-01.zip")}));

    // An unwritable destination: false, and no temporary left behind.
    if (::geteuid() != 0) {
        QTemporaryDir locked;
        // Mode 0500 takes away write permission, which does not stop root; hence the user check
        // around this block.
        ASSERT_EQ(::chmod(QFile::encodeName(locked.path()).constData(), 0500), 0);
        EXPECT_FALSE(runTask(m.exportLyricsAsZip(locked.path() + QStringLiteral("/x.zip"))));
        EXPECT_TRUE(QDir(locked.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
        ::chmod(QFile::encodeName(locked.path()).constData(), 0700);
    }
    EXPECT_FALSE(runTask(m.exportLyricsAsZip(out.path() + QStringLiteral("/missing/x.zip"))));
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to export lyrics as ZIP: ")));

    // Clearing empties the folder, keeps an empty blacklist folder and tells every instance.
    const QString name = lyricsFileName(QStringLiteral("Singer"), QStringLiteral("Alpha"));
    // Makes the other instance build its index while the file still exists, so its absence after
    // clearing proves a refresh.
    EXPECT_TRUE(other.cachedLyricsFilenames().contains(name));
    int posted = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("lyricsCacheDidChange"), &context,
                                                    [&](const Notification&) { ++posted; });
    ASSERT_TRUE(runTask(m.clearAllLyrics()));
    // One notification covers the whole clearing, not one for each file.
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(other.cachedLyricsFilenames().contains(name));
    EXPECT_TRUE(other.blacklist().filenames().isEmpty());
    EXPECT_EQ(QDir(lyricsDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral(".blacklist")});
    EXPECT_TRUE(QDir(blacklistDir()).isEmpty());
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/t.lrc")));  // the link went, not its target
    EXPECT_EQ(m.lyricsCount(), 0);
}

}  // namespace
