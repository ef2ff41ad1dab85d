// Cache files, blacklist markers, the file-name indexes and bad files.

#include "lyrics/LyricsManagerTestSupport.h"
#include "model/TextSanitizers.h"
#include "platform/notify/NotificationCenter.h"

#include "platform/files/RegularFile.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Exercises the cache and blacklist functions as LyricsManager offers them, on real files in the
// fixture's folders. A test typically prepares the disk, either through the manager or by writing
// to cachePath or markerPath directly, then checks the returned value, the files left and the
// console log. Two calls to manager() give two instances that share the folders but hold their own
// indexes. Files written directly bypass those indexes, so such tests either read before any index
// exists or have it dropped first.
class LyricsCacheTest : public LyricsManagerFixture {
protected:
    QString cachePath(const Track& t) const { return lyricsDir() + u'/' + lyricsFileName(t.artist(), t.title()); }
    // A marker has the same file name as the cached lyrics and differs only in its folder, so one
    // track can have both at once.
    QString markerPath(const Track& t) const {
        return blacklistDir() + u'/' + lyricsFileName(t.artist(), t.title());
    }
};

// The audio path plays no part in choosing the cache file, so the second track finds what was
// saved for the first.
TEST_F(LyricsCacheTest, TracksWithEqualArtistAndTitleShareOneFile) {
    LyricsManager& m = manager();
    auto a = makeTrack(QStringLiteral("Song"), QStringLiteral("Singer"), 100, QStringLiteral("/a/one.mp3"));
    auto b = makeTrack(QStringLiteral("Song"), QStringLiteral("Singer"), 100, QStringLiteral("/b/two.mp3"));
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *a));
    const auto read = m.cachedLyrics(*b);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines.size(), 3);
    // Compared with the identifier of the track that was passed in for reading, not the one used
    // for saving.
    EXPECT_EQ(read->id, lyricsIdentifier(*b));
    EXPECT_EQ(read->source, QStringLiteral("Local Cache"));

    auto noArtist = makeTrack(QStringLiteral("Song"), QString());
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *noArtist));
    EXPECT_TRUE(QFile::exists(lyricsDir() + QStringLiteral("/Unknown - Song.lrc")));
    // A missing title makes the track uncacheable, whereas a missing artist is replaced by
    // Unknown, as the file name above shows.
    auto noTitle = makeTrack(QString());
    EXPECT_FALSE(m.saveLyricsToCache(songLyrics(), *noTitle));
    EXPECT_FALSE(m.cachedLyrics(*noTitle));
}

TEST_F(LyricsCacheTest, ReadingJudgesOnlineFilesAndTrustsTheUsersOwn) {
    LyricsManager& m = manager();
    struct Row {
        const char* name;
        QByteArray content;
        bool expectLyrics;
        // Tells apart the two kinds of refusal: an online file with unusable times is deleted,
        // while a user's file or one that cannot be read stays on disk.
        bool fileKept;
        const char* logLine;
    };
    // The third row has three lines but only two distinct times, 1 and 2, and is rejected; the
    // second has 5, 4 and 1 and is accepted, so falling order is no obstacle. The origin line lets
    // the first row pass with every time at zero. The length 15 counts 10 bytes of time tag, 4 of
    // text and the newline. The last row holds 5 MB against the 4 MB limit.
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
        auto t = makeTrack(QStringLiteral("Read %1").arg(++n));
        ASSERT_TRUE(writeFile(cachePath(*t), row.content));
        // Created anew for each row after its file is written, so the message looked for comes
        // from this row's read.
        ConsoleCapture console;
        EXPECT_EQ(m.cachedLyrics(*t).has_value(), row.expectLyrics);
        EXPECT_EQ(QFile::exists(cachePath(*t)), row.fileKept);
        if (row.logLine) {
            EXPECT_TRUE(console.contains(QString::fromUtf8(row.logLine)));
        }
    }
}

TEST_F(LyricsCacheTest, LinksAndSpecialFilesAreNeverFollowedReadOrIndexed) {
    LyricsManager& m = manager();
    QTemporaryDir outside;
    const QString secret = outside.path() + QStringLiteral("/secret.lrc");
    // This text would pass as lyrics, with three distinct times, so only the link can make the
    // read fail.
    ASSERT_TRUE(writeFile(secret, "[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"));
    auto linked = makeTrack(QStringLiteral("Linked"));
    ASSERT_TRUE(QFile::link(secret, cachePath(*linked)));
    auto fifo = makeTrack(QStringLiteral("Fifo"));
    // Reading must not begin with an ordinary blocking open, since no process ever writes to this
    // FIFO and the test would stand still.
    ASSERT_EQ(::mkfifo(QFile::encodeName(cachePath(*fifo)).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(markerPath(*fifo)).constData(), 0600), 0);

    EXPECT_FALSE(m.cachedLyrics(*linked));
    EXPECT_FALSE(m.cachedLyrics(*fifo));  // does not block
    EXPECT_FALSE(m.cachedLyricsFilenames().contains(lyricsFileName(QStringLiteral("Singer"), QStringLiteral("Linked"))));
    // A FIFO in place of a marker counts as no marker at all, so the track is not treated as
    // blacklisted.
    EXPECT_FALSE(m.isBlacklisted(*fifo));
    EXPECT_EQ(m.lyricsCount(), 0);

    // Writing replaces the link; the file it pointed to is untouched.
    ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *linked));
    EXPECT_FALSE(QFileInfo(cachePath(*linked)).isSymLink());
    EXPECT_EQ(readAll(secret), QByteArray("[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"));
}

TEST_F(LyricsCacheTest, HostileTagsStayInsideTheLyricsFolder) {
    LyricsManager& m = manager();
    // Covers path separators, a NUL inside the title, line breaks, direction marks, excess length,
    // non-Latin text, a bare parent-folder name and a control character. The artist adds a path
    // step of its own to each one.
    const QStringList titles = {
        QStringLiteral("../../escape"), QStringLiteral("a/b/../../c"), QString(QStringLiteral("nul\0here")),
        QStringLiteral("line\nbreak"),  QStringLiteral("sep\u2028arator"), QStringLiteral("\u202Ebidi\u202C"),
        QString(10000, u'x'),           QStringLiteral("漢字のタイトル"), QStringLiteral(".."),
        QStringLiteral("del\x7f"),
    };
    for (const QString& title : titles) {
        auto t = makeTrack(title, QStringLiteral("../artist"));
        ASSERT_TRUE(m.saveLyricsToCache(songLyrics(), *t)) << title.left(40).toStdString();
        // Shows that the changed name is repeatable: looking the track up must lead to the file
        // that saving created.
        EXPECT_TRUE(m.cachedLyrics(*t));
        const QString name = lyricsFileName(t->artist(), t->title());
        // Measured in UTF-8 bytes, because that is how common file systems count their limit of
        // 255 for a name.
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(name.contains(u'\n'));
        EXPECT_FALSE(name.contains(QChar(0x2028)));
    }
    EXPECT_EQ(lyricsFileName(QStringLiteral("a"), QStringLiteral("line\nbreak")), QStringLiteral("a - line_break.lrc"));
    // Nothing was written outside the lyrics folder (the blacklist folder is its only sub-folder).
    const QStringList entries = QDir(AppPaths::dataDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // A title or artist that worked as a path would leave another entry beside the Lyrics folder
    // here.
    EXPECT_EQ(entries, QStringList{QStringLiteral("Lyrics")});
    EXPECT_EQ(QDir(lyricsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral(".blacklist")});
}

TEST_F(LyricsCacheTest, ChangesReachEveryInstancesIndexes) {
    LyricsManager& first = manager();
    LyricsManager& second = manager();
    auto t = makeTrack(QStringLiteral("Shared"));
    const QString name = lyricsFileName(t->artist(), t->title());
    // This read comes before the save on purpose: the second manager now holds an index without
    // the name, which the save has to make out of date.
    EXPECT_FALSE(second.cachedLyricsFilenames().contains(name));  // built now
    int posted = 0;
    QVariant trackID;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("lyricsCacheDidChange"), &context,
                                                    [&](const Notification& n) {
                                                        ++posted;
                                                        trackID = n.userInfo.value(QStringLiteral("trackID"));
                                                    });
    ASSERT_TRUE(first.saveLyricsToCache(songLyrics(), *t));
    // Both counts are read straight after the call, so delivery cannot depend on a later turn of
    // the event loop.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(trackID.toUuid(), t->id());
    EXPECT_TRUE(second.cachedLyricsFilenames().contains(name));
    first.clearCache(*t);
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(second.cachedLyricsFilenames().contains(name));

    // A marker drops the writer's indexes only: another instance keeps its blacklist index.
    EXPECT_FALSE(second.blacklistFilenames().contains(name));
    first.addToBlacklist(*t);
    EXPECT_TRUE(first.blacklistFilenames().contains(name));
    EXPECT_FALSE(second.blacklistFilenames().contains(name));
    ConsoleCapture console;
    first.clearCache(*t);  // nothing there any more
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to clear cache: ")));
    // Still 2: a clear that finds no file posts nothing, and neither did adding the marker.
    EXPECT_EQ(posted, 2);
}

TEST_F(LyricsCacheTest, BlacklistMarkersAgeAndBreak) {
    LyricsManager& m = manager();
    const QDateTime now = clock.now();
    // Produces the marker text with only version and creation time left open, so that each row
    // using it tests one rule.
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
    // With the limit between 30 days 23 hours and 31 days, a marker lasts through its 30th full
    // day. Dates ahead of the clock pass at 6 hours but not at two days. The row without a date
    // has a valid version, so the unreadable date alone decides it. The bytes 0xFF and 0xFE cannot
    // occur in UTF-8, and a marker containing them is removed.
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
        // Needed because the marker above was written without the manager, whose index from an
        // earlier row may not list it.
        m.addToBlacklist(*makeTrack(QStringLiteral("other")));  // drops the indexes
        ConsoleCapture console;
        EXPECT_EQ(m.isBlacklisted(*t), row.blacklisted);
        EXPECT_EQ(QFile::exists(markerPath(*t)), row.reason == nullptr);
        if (row.reason) {
            EXPECT_TRUE(console.contains(QStringLiteral("Removed lyrics blacklist marker (") +
                                         QString::fromUtf8(row.reason) + QStringLiteral("): ")));
        }
    }
}

TEST_F(LyricsCacheTest, StrayTemporariesOlderThanAMinuteGoAtStart) {
    QDir().mkpath(blacklistDir());
    const QString oldStray = lyricsDir() + QStringLiteral("/A - B.lrc.Ab12Cd");
    const QString newStray = lyricsDir() + QStringLiteral("/A - C.lrc.Zz99yy");
    // Placed in the second folder to show that the sweep also covers the markers.
    const QString oldMarkerStray = blacklistDir() + QStringLiteral("/A - D.lrc.qwerty");
    const QString keep = lyricsDir() + QStringLiteral("/notes.txt");
    for (const QString& p : {oldStray, newStray, oldMarkerStray, keep})
        ASSERT_TRUE(writeFile(p, "x"));
    // Two minutes back is clearly beyond the one-minute limit. The new stray is left out so that
    // it still looks like a write in progress, and the notes file is included to show that the
    // name counts as well as the age.
    for (const QString& p : {oldStray, oldMarkerStray, keep}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime));
    }
    // The result is not needed; creating the manager triggers the sweep.
    manager();
    EXPECT_FALSE(QFile::exists(oldStray));
    EXPECT_FALSE(QFile::exists(oldMarkerStray));
    EXPECT_TRUE(QFile::exists(newStray));
    EXPECT_TRUE(QFile::exists(keep));
}

TEST_F(LyricsCacheTest, AKilledWriterLeavesTheOldOrTheNewText) {
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Killed"));
    const QString path = cachePath(*t);
    // Large enough that a kill often lands inside a write.
    const QByteArray a = Lyrics(songLyrics(QStringLiteral("old"))).lrcText().toUtf8().repeated(4000);
    // The other text and repeat count let a partly written or mixed file be told from both
    // complete versions.
    const QByteArray b = Lyrics(songLyrics(QStringLiteral("new"))).lrcText().toUtf8().repeated(5000);
    ASSERT_TRUE(RegularFile::writeAtomically(path, a));
    for (int round = 0; round < 5; ++round) {
        // The child needs no exit path, since its loop ends only with the SIGKILL from the parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                RegularFile::writeAtomically(path, i % 2 ? a : b);
        }
        // Let it write a few times, then kill it wherever it is.
        const QDateTime start = QFileInfo(path).lastModified();
        // Waits until the child has replaced the file at least once, for up to 5 seconds. The
        // sleep after it shifts the kill by 1 ms more in each round.
        runEventsUntil([&] { return QFileInfo(path).lastModified() != start; }, 5000);
        ::usleep(useconds_t(1000 * (round + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child has been reaped by now, so nothing can change the file during this read.
        const QByteArray back = readAll(path);
        EXPECT_TRUE(back == a || back == b) << "round " << round << ": " << back.size() << " bytes";
    }
    // After five kills the path must still hold a text the manager accepts, not just bytes that
    // match.
    EXPECT_TRUE(m.cachedLyrics(*t));
}

}  // namespace
