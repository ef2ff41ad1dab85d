// The user's own lyrics: imports, edits, clearing and chosen candidates.

#include "lyrics/LyricsManagerTestSupport.h"
#include "model/TextSanitizers.h"
#include "platform/notify/NotificationCenter.h"
#include "support/TaskWait.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Adds the paths where a track's lyrics and its blacklist marker are expected, and a scratch
// folder for the files to import, kept apart from the lyrics folder.
class LyricsUserTest : public LyricsManagerFixture {
protected:
    // The name comes from artist and title alone, so another Track object with the same two finds
    // the same file. The marker below has the same name in the blacklist folder.
    QString cachePath(const Track& t) const { return lyricsDir() + u'/' + lyricsFileName(t.artist(), t.title()); }
    QString markerPath(const Track& t) const {
        return blacklistDir() + u'/' + lyricsFileName(t.artist(), t.title());
    }
    // A failed write is reported but does not stop the test, because a fatal assertion cannot be
    // used in a function that returns a value.
    QUrl file(const QString& name, const QByteArray& content) {
        const QString path = files.path() + u'/' + name;
        EXPECT_TRUE(writeFile(path, content));
        return QUrl::fromLocalFile(path);
    }
    QTemporaryDir files;
};

QByteArray utf16(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

// 'é' becomes the single byte 0xE9, which is not valid UTF-8 before a line break, so the importer
// cannot read these files as UTF-8.
QByteArray latin1(const QString& text) { return text.toLatin1(); }

// The cues stand in the order 3 s, 1 s, 2 s, so "first" comes out on top only if the import sorts
// by time. The accent shows whether the text was decoded properly.
const QString kSrt = QStringLiteral("1\n00:00:03,000 --> 00:00:04,000\nthird café\n\n"
                                    "2\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                                    "3\n00:00:02,000 --> 00:00:03,000\nsecond\n");
// Uses the short time form without hours, which WebVTT allows.
const QString kVtt = QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nun\n\n00:02.000 --> 00:03.000\ndeux\n\n"
                                    "00:03.000 --> 00:04.000\ntrois été\n");

// Each row imports for a track of its own, so no row can pass on a cache file left by another.
// Accepted rows are checked both in the manager and by reading the cache back; refused ones must
// leave no file.
TEST_F(LyricsUserTest, ImportAcceptsLyricAndSubtitleFiles) {
    LyricsManager& m = manager();
    struct Row {
        const char* name;
        QString fileName;
        QByteArray content;
        bool accepted;
        const char* firstLine;
    };
    // Row h has three lines but only two distinct times, 1 s and 2 s, and is refused. Row i has
    // three distinct times and is accepted; its first line must be "b" at 1 s, and what becomes of
    // the 99:59.99 line is left open.
    const std::vector<Row> rows = {
        {"LRC in capitals, out of order", QStringLiteral("a.LRC"),
         "[lang:ja]\n[origin:edited]\n[00:03.00]c\n[00:01.00]a\n[00:02.00]b\n", true, "a"},
        {"srt UTF-16", QStringLiteral("b.srt"), utf16(kSrt), true, "first"},
        {"srt Latin-1", QStringLiteral("c.srt"), latin1(kSrt), true, "first"},
        {"vtt UTF-16", QStringLiteral("d.vtt"), utf16(kVtt), true, "un"},
        {"vtt Latin-1", QStringLiteral("e.VTT"), latin1(kVtt), true, "un"},
        {"lrc without tags", QStringLiteral("f.lrc"), "just words\n", false, nullptr},
        {"srt of blanks", QStringLiteral("g.srt"), "   \n\n", false, nullptr},
        {"too few distinct times", QStringLiteral("h.lrc"), "[00:01.00]a\n[00:01.00]b\n[00:02.00]c\n", false, nullptr},
        {"absurd times", QStringLiteral("i.lrc"), "[99:59.99]a\n[00:01.00]b\n[00:02.00]c\n", true, "b"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = makeTrack(QStringLiteral("Import %1").arg(++n));
        ConsoleCapture console;
        EXPECT_EQ(m.importLyrics(file(row.fileName, row.content), *t), row.accepted);
        EXPECT_EQ(QFile::exists(cachePath(*t)), row.accepted);
        if (!row.accepted) {
            EXPECT_TRUE(console.contains(QStringLiteral("Invalid subtitle file")));
            continue;
        }
        ASSERT_TRUE(m.currentLyrics());
        // This holds for the first row too, whose file carries an origin tag saying "edited": the
        // import decides the origin, not the file.
        EXPECT_EQ(m.currentLyrics()->origin, Lyrics::Origin::manualImport);
        EXPECT_EQ(m.currentLyrics()->lines.first().text, QString::fromUtf8(row.firstLine));
        // Reading back shows that the origin was written to the cache and not just set in memory.
        const auto back = m.cacheStore().cachedLyrics(*t);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->origin, Lyrics::Origin::manualImport);
    }
    auto t = makeTrack(QStringLiteral("Import lang"));
    ASSERT_TRUE(
        m.importLyrics(file(QStringLiteral("j.lrc"), "[lang:ja]\n[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"), *t));
    EXPECT_EQ(m.currentLyrics()->language, QStringLiteral("ja"));
    // Import 3 is the Latin-1 srt row. A new Track with the same title and artist is enough to
    // find its file, and the last line proves that the accent survived both decoding and storing.
    const auto srt = m.cacheStore().cachedLyrics(*makeTrack(QStringLiteral("Import 3")));
    ASSERT_TRUE(srt);
    EXPECT_EQ(srt->lines.last().text, QStringLiteral("third café"));
}

TEST_F(LyricsUserTest, ImportRefusesOtherFilesBeforeTouchingThem) {
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Refused"));
    ConsoleCapture console;
    // A FIFO named .txt would block any reader: it is refused by name alone.
    const QString fifo = files.path() + QStringLiteral("/words.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(m.importLyrics(QUrl::fromLocalFile(fifo), *t));
    EXPECT_TRUE(console.contains(QStringLiteral("Invalid file type, expected .lrc/.srt/.vtt")));
    const QString fifoLrc = files.path() + QStringLiteral("/pipe.lrc");
    // This name has an accepted extension, so the refusal must come from the kind of file. Opening
    // a FIFO for reading waits for a writer, and none ever comes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoLrc).constData(), 0600), 0);
    EXPECT_FALSE(m.importLyrics(QUrl::fromLocalFile(fifoLrc), *t));
    // A file far too large is refused without being read whole.
    const QString huge = files.path() + QStringLiteral("/huge.srt");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));  // sparse 1 GB
    }
    EXPECT_FALSE(m.importLyrics(QUrl::fromLocalFile(huge), *t));
    // Checked once for all three attempts, as they share one track.
    EXPECT_FALSE(QFile::exists(cachePath(*t)));
}

TEST_F(LyricsUserTest, ManyCuesImportAndReadBack) {
    LyricsManager& m = manager();
    QByteArray srt;
    for (int i = 0; i < 100000; ++i) {
        // Keeps the times inside the 24 hours a QTime can hold: the largest s, 85999, is 23:53:19.
        // From i = 86000 the times start again at 0, so 14000 cues repeat an earlier time.
        const int s = i % 86000;
        srt += QByteArray::number(i + 1) + "\n" +
               QTime(0, 0).addSecs(s).toString(QStringLiteral("HH:mm:ss")).toLatin1() + ",000 --> " +
               QTime(0, 0).addSecs(s).toString(QStringLiteral("HH:mm:ss")).toLatin1() + ",500\ncue\n\n";
    }
    auto t = makeTrack(QStringLiteral("Long"));
    EXPECT_TRUE(m.importLyrics(file(QStringLiteral("long.srt"), srt), *t));
    const auto back = m.cacheStore().cachedLyrics(*t);
    ASSERT_TRUE(back);
    // A loose bound on purpose of the repeated times: it holds whether or not cues with equal
    // times are merged.
    EXPECT_GT(back->lines.size(), 50000);
}

TEST_F(LyricsUserTest, SavedUserLyricsAreTrustedShownAndBeatTheMarker) {
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Edited"));
    // The marker is set first, so that saving has one to remove.
    m.cacheStore().blacklist().add(*t);
    // Two lines share the start 0 and one has no usable time. An import with so few distinct times
    // would be refused, but the user's own edit is accepted.
    const QList<TimedSubtitleLine> lines = {
        {0, 1, QStringLiteral("zero"), std::nullopt, TimedSubtitleLine::Source::lyrics},
        {0, 1, QStringLiteral("also zero"), QStringLiteral("aussi"), TimedSubtitleLine::Source::lyrics},
        {std::nan(""), 1, QStringLiteral("no time"), std::nullopt, TimedSubtitleLine::Source::lyrics},
    };
    ASSERT_TRUE(m.saveUserLyrics(lines, *t, Lyrics::Origin::edited, QStringLiteral("fr")));
    EXPECT_FALSE(QFile::exists(markerPath(*t)));
    const auto back = m.cacheStore().cachedLyrics(*t);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->origin, Lyrics::Origin::edited);
    EXPECT_EQ(back->language, QStringLiteral("fr"));
    // Only the NaN line is dropped. The two lines at 0 both stay, in the order given, so the
    // translation is found at index 1.
    ASSERT_EQ(back->lines.size(), 2);
    EXPECT_EQ(back->lines[1].translatedText, QStringLiteral("aussi"));

    ConsoleCapture console;
    EXPECT_FALSE(m.saveUserLyrics({}, *t, Lyrics::Origin::edited, std::nullopt));
    EXPECT_TRUE(console.contains(QStringLiteral("saveUserLyrics: empty lyrics, skip")));
}

TEST_F(LyricsUserTest, AFailedWriteMakesImportAndSavingFail) {
    // The manager has to come first: the fixture removed the lyrics folder, and the chmod below
    // needs it to exist.
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Nowhere"));
    // A read-only folder; root writes there anyway, so a folder in the file's place too.
    ASSERT_EQ(::chmod(QFile::encodeName(lyricsDir()).constData(), 0500), 0);
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(cachePath(*t)));
    }
    ConsoleCapture console;
    // The source file lies in the scratch folder, which stays writable, and has three distinct
    // times, so only the write to the cache can fail. Both results are kept and checked after the
    // folder's permissions are restored.
    const bool imported = m.importLyrics(file(QStringLiteral("x.lrc"), "[00:01.00]a\n[00:02.00]b\n[00:03.00]c\n"), *t);
    const bool saved =
        m.saveUserLyrics({{1, 2, QStringLiteral("a"), std::nullopt, TimedSubtitleLine::Source::lyrics}}, *t,
                         Lyrics::Origin::edited, std::nullopt);
    ::chmod(QFile::encodeName(lyricsDir()).constData(), 0700);
    EXPECT_FALSE(imported);
    EXPECT_FALSE(saved);
    // Lyrics that could not be stored must not be shown either.
    EXPECT_FALSE(m.currentLyrics());
    EXPECT_TRUE(console.contains(QStringLiteral("Failed to save lyrics: ")));
}

TEST_F(LyricsUserTest, ClearingUserLyricsKeepsOnlineOnes) {
    LyricsManager& m = manager();
    auto online = makeTrack(QStringLiteral("Online"));
    auto mine = makeTrack(QStringLiteral("Mine"));
    // Stored straight through the cache store with the default origin, so these do not count as
    // the user's own and clearing must leave them alone.
    ASSERT_TRUE(m.cacheStore().saveLyricsToCache(songLyrics(), *online));
    EXPECT_FALSE(m.clearUserLyrics(*online));
    EXPECT_TRUE(QFile::exists(cachePath(*online)));
    ASSERT_TRUE(m.saveUserLyrics({{1, 2, QStringLiteral("a"), std::nullopt, TimedSubtitleLine::Source::lyrics}}, *mine,
                                 Lyrics::Origin::edited, std::nullopt));
    EXPECT_TRUE(m.currentLyrics());
    EXPECT_TRUE(m.clearUserLyrics(*mine));
    EXPECT_FALSE(QFile::exists(cachePath(*mine)));
    // Clearing removes the shown lyrics as well as the file.
    EXPECT_FALSE(m.currentLyrics());
    // With nothing left to clear, the second call reports false.
    EXPECT_FALSE(m.clearUserLyrics(*mine));
}

TEST_F(LyricsUserTest, ApplyingACandidateStoresItAsTheUsersAndRemovesTheMarker) {
    LyricsManager& m = manager();
    auto t = makeTrack(QStringLiteral("Chosen"));
    m.cacheStore().blacklist().add(*t);
    ASSERT_TRUE(m.applyLyricsCandidate(songLyrics(QStringLiteral("pick")), *t));
    EXPECT_FALSE(QFile::exists(markerPath(*t)));
    EXPECT_EQ(m.currentLyrics()->origin, Lyrics::Origin::manualImport);
    // This manager has no providers, so the lookup can find the lyrics only in what was stored. It
    // would come back empty if the candidate had merely been shown.
    load(m, *t);
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("pick one"));
}

}  // namespace
