// The lookup chain, the timed lookup and the online search walk.

#include "lyrics/LRCLIBProvider.h"
#include "lyrics/LyricsError.h"
#include "lyrics/LyricsManagerTestSupport.h"
#include "lyrics/ProviderTestSupport.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/notify/NotificationCenter.h"
#include "transcription/TimedTextFixtures.h"

#include <QTemporaryDir>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Checks a lyrics lookup from start to finish: which source wins, when an online search starts,
// how it ends, and what it leaves on disk. A test builds a manager over scripted providers, places
// cache or marker files, starts the lookup, then moves the test clock and drains events so that
// delays, throttling and limits pass without real waiting. The results are read from the current
// lyrics, the searching flag, the providers' requests, the console and the files. Files must be
// placed before the lookup starts, and under the name built from artist and title, or it will not
// find them.
class LyricsLookupTest : public LyricsManagerFixture {
public:
    // The one provider answers every request, so an empty request list proves that the manager
    // chose not to search. The pointer is kept before the list is moved into the manager, because
    // the list owns the provider. Its lyrics begin with the line "found one".
    LyricsManager& answeringManager() {
        std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
        provider = addProvider(list, QStringLiteral("P1"), [](const LyricsSearchRequest&) {
            return QList<Lyrics>{songLyrics(QStringLiteral("found"))};
        });
        return manager(std::move(list));
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but runs on without
    // the file. The same holds for writeMarker.
    void writeCache(const Track& t, const QString& text) {
        ASSERT_TRUE(writeFile(lyricsDir() + u'/' + lyricsFileName(t.artist(), t.title()), text.toUtf8()));
    }
    // The creation time is a parameter so that a test can choose the marker's age. The file has
    // the same name as the cached lyrics would have and differs only in its directory.
    void writeMarker(LyricsManager& m, const Track& t, const QDateTime& created) {
        const QString text = LyricsBlacklist::markerText(LyricsTrackInfo::of(t), created);
        ASSERT_TRUE(writeFile(m.cacheStore().blacklistDirectory() + u'/' + lyricsFileName(t.artist(), t.title()),
                              text.toUtf8()));
    }
    // Looks only for the file. A marker counts here whatever its age or content.
    bool hasMarker(const Track& t) const {
        return QFile::exists(blacklistDir() + u'/' + lyricsFileName(t.artist(), t.title()));
    }

    // Null until answeringManager() runs; tests that build their own provider list must not use
    // it.
    ScriptedProvider* provider = nullptr;
};

// Without an origin line the text counts as lyrics found online, so the refusals for podcasts and
// streams apply to it.
const char kOnlineCache[] = "[00:01.00]cached one\n[00:02.00]cached two\n[00:03.00]cached three\n";
// The origin line makes these the user's own lyrics. Both lines share the time zero, so the rows
// that expect "mine" also show that equal times do not get such lyrics rejected.
const char kEditedCache[] = "[origin:edited]\n[00:00.00]mine\n[00:00.00]also mine\n";

// All rows share one manager and one set of directories, so each row needs its own title.
// Otherwise a cache file or marker left by an earlier row would decide a later one.
TEST_F(LyricsLookupTest, LookupChainDecidesWhereLyricsComeFrom) {
    struct Row {
        const char* name;
        std::function<void(Track&)> shape;
        std::function<void(LyricsLookupTest&, LyricsManager&, Track&)> prepare;
        const char* expectedFirstLine;  // null: no lyrics
        // Whether the provider received at least one new request during this row.
        bool searched;
        bool markerAfter;
        // Null skips the console check; otherwise part of a line that must be printed.
        const char* logLine;
    };
    const auto none = [](LyricsLookupTest&, LyricsManager&, Track&) {};
    const auto cacheOnline = [](LyricsLookupTest& f, LyricsManager&, Track& t) { f.writeCache(t, kOnlineCache); };
    // Podcast, live and HLS rows have a good cache and still expect nothing, so the refusal comes
    // before the cache is used. "Against" and "install" contain "inst" only inside a longer word
    // and must not count as instrumental. The limit of 480 s stops only the online search: a
    // cached track of 900 s still shows, 480.0 is searched, 480.1 is not, and a NaN length is
    // treated as too long. Length refusals leave no marker, while instrumental ones do unless user
    // lyrics were found first.
    const std::vector<Row> rows = {
        {"podcast", [](Track& t) { t.setIsPodcastEpisode(true); }, cacheOnline, nullptr, false, false, nullptr},
        {"live", [](Track& t) { t.setIsLiveStream(true); }, cacheOnline, nullptr, false, false, nullptr},
        {"hls", [](Track& t) { t.setFileURLString(QStringLiteral("https://example.test/live.M3U8")); }, cacheOnline,
         nullptr, false, false, nullptr},
        {"instrumental title", [](Track& t) { t.setTitle(QStringLiteral("Blue (Instrumental)")); }, none, nullptr,
         false, true, "Track marked as instrumental/off vocal"},
        {"karaoke folder", [](Track& t) { t.setFileURLString(QStringLiteral("/music/Karaoke/song.mp3")); }, none,
         nullptr, false, true, "Track marked as instrumental"},
        {"word inside another", [](Track& t) { t.setTitle(QStringLiteral("Against All Odds")); }, none, "found one",
         true, false, nullptr},
        {"path with install", [](Track& t) { t.setFileURLString(QStringLiteral("/mnt/install/a.mp3")); }, none,
         "found one", true, false, nullptr},
        {"blacklisted",
         [](Track&) {},
         [](LyricsLookupTest& f, LyricsManager& m, Track& t) { f.writeMarker(m, t, f.clock.now().addDays(-1)); },
         nullptr, false, true, "Lyrics blacklisted for Singer - "},
        {"user lyrics beat the marker",
         [](Track&) {},
         [](LyricsLookupTest& f, LyricsManager& m, Track& t) {
             // A marker made at this very moment cannot have expired, so the user's lyrics win by
             // rank and not by the marker's age. The marker stays on disk.
             f.writeMarker(m, t, f.clock.now());
             f.writeCache(t, kEditedCache);
         },
         "mine", false, true, "Loaded lyrics from cache"},
        {"user lyrics of an instrumental", [](Track& t) { t.setTitle(QStringLiteral("Theme [Karaoke]")); },
         [](LyricsLookupTest& f, LyricsManager&, Track& t) { f.writeCache(t, kEditedCache); }, "mine", false, false,
         "Loaded lyrics from cache"},
        {"cache hit", [](Track& t) { t.setDuration(900); }, cacheOnline, "cached one", false, false,
         "Loaded lyrics from cache"},
        {"480.0 s", [](Track& t) { t.setDuration(480.0); }, none, "found one", true, false, nullptr},
        {"480.1 s", [](Track& t) { t.setDuration(480.1); }, none, nullptr, false, false,
         "Track duration exceeds 480s, skipping online lyrics search"},
        {"unknown length", [](Track& t) { t.setDuration(std::nan("")); }, none, nullptr, false, false,
         "Track duration exceeds 480s"},
    };
    LyricsManager& m = answeringManager();
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto track = makeTrack(QStringLiteral("Song %1").arg(++n));
        row.shape(*track);
        // Must follow shape(): the file names come from the title, which shape() may have changed.
        row.prepare(*this, m, *track);
        // The request list grows over all rows, so only the difference from this count tells
        // whether this row searched.
        const qsizetype before = provider->requests.size();
        // Created anew for each row, so a line printed for an earlier track cannot satisfy this
        // row's check.
        ConsoleCapture console;
        load(m, *track);
        if (row.expectedFirstLine) {
            ASSERT_TRUE(m.currentLyrics());
            EXPECT_EQ(m.currentLyrics()->lines.first().text, QString::fromUtf8(row.expectedFirstLine));
            // The cache text written here holds no identifier, so the lookup has to give the
            // lyrics the one of the track being loaded.
            EXPECT_EQ(m.currentLyrics()->id, lyricsIdentifier(*track));
        } else {
            EXPECT_FALSE(m.currentLyrics());
        }
        EXPECT_EQ(provider->requests.size() > before, row.searched);
        EXPECT_EQ(hasMarker(*track), row.markerAfter);
        if (row.logLine) {
            EXPECT_TRUE(console.contains(QString::fromUtf8(row.logLine))) << console.lines.join(u'\n').toStdString();
        }
        EXPECT_FALSE(m.isSearching());
    }
}

// Both halves need the same offline state: the cached track shows that local lyrics still work,
// the uncached one that the search is skipped.
TEST_F(LyricsLookupTest, OfflineShowsTheCacheButDoesNotSearch) {
    LyricsManager& m = answeringManager();
    goOffline();
    auto cached = makeTrack(QStringLiteral("Cached"));
    writeCache(*cached, kOnlineCache);
    auto fresh = makeTrack(QStringLiteral("Fresh"));
    ConsoleCapture console;
    load(m, *cached);
    EXPECT_TRUE(m.currentLyrics());
    load(m, *fresh);
    EXPECT_FALSE(m.currentLyrics());
    EXPECT_TRUE(console.contains(QStringLiteral("📵 Lyrics search skipped: offline")));
    EXPECT_TRUE(provider->requests.isEmpty());
    // Being offline says nothing about whether lyrics exist. A marker here would block the search
    // once the network is back.
    EXPECT_FALSE(hasMarker(*fresh));
}

TEST_F(LyricsLookupTest, ASecondLookupCancelsTheFirstAndItsLateAnswerHasNoEffect) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    // The answer carries the requested title, so a late result for "First" could not be mistaken
    // for the cached lyrics of "Second".
    ScriptedProvider* slow = addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest& r) {
        return QList<Lyrics>{songLyrics(r.title)};
    });
    slow->delay = 5;
    slow->honourCancellation = false;  // answers even though it was cancelled
    LyricsManager& m = manager(std::move(list));
    auto first = makeTrack(QStringLiteral("First"));
    auto second = makeTrack(QStringLiteral("Second"));
    writeCache(*second, kOnlineCache);

    bool firstDone = false;
    QCoro::connect(m.loadLyrics(*first), &m, [&] { firstDone = true; });
    // A short step starts the first search without reaching the provider's delay of 5 s, which
    // leaves the request pending for the second lookup to cancel.
    clock.advance(0.1);
    drainEvents();
    // Without a pending request the rest of the test would prove nothing about late answers.
    ASSERT_EQ(slow->requests.size(), 1);
    EXPECT_TRUE(m.isSearching());

    load(m, *second);  // a cache hit; the first search is cancelled meanwhile
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_FALSE(m.isSearching());
    // Up to 40 steps of 0.25 s make 10 s, enough to pass the delay of 5 s. The bound makes a
    // lookup that never ends fail the test and not hang it.
    for (int i = 0; i < 40 && !firstDone; ++i) {
        clock.advance(0.25);
        drainEvents();
    }
    ASSERT_TRUE(firstDone);
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("cached one"));
    // A late answer that was still accepted would have been saved under this name.
    EXPECT_FALSE(QFile::exists(lyricsDir() + QStringLiteral("/Singer - First.lrc")));
    EXPECT_FALSE(hasMarker(*first));
    // Still one request: the cancelled search did not go on to further variants of the title.
    EXPECT_EQ(slow->requests.size(), 1);
    EXPECT_FALSE(m.isSearching());
}

// The user's own lyrics, saved while the online search for the same song
// still runs, stay: the search's late answer neither shows nor overwrites them.
TEST_F(LyricsLookupTest, LyricsTheUserSavesDuringASearchOutliveItsAnswer) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    ScriptedProvider* slow = addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest&) {
        return QList<Lyrics>{songLyrics(QStringLiteral("online"))};
    });
    slow->delay = 5;
    slow->honourCancellation = false;  // answers even though it was cancelled
    LyricsManager& m = manager(std::move(list));
    auto t = makeTrack(QStringLiteral("Mine"));
    bool done = false;
    QCoro::connect(m.loadLyrics(*t), &m, [&] { done = true; });
    clock.advance(0.1);
    drainEvents();
    ASSERT_EQ(slow->requests.size(), 1);
    ASSERT_TRUE(m.isSearching());

    const QList<TimedSubtitleLine> mine = {{1, 2, QStringLiteral("my own line"), std::nullopt,
                                            TimedSubtitleLine::Source::lyrics}};
    // Saving has to end the running search at once, as the next check shows, although the provider
    // ignores the cancellation and answers later.
    ASSERT_TRUE(m.saveUserLyrics(mine, *t, Lyrics::Origin::edited, std::nullopt));
    EXPECT_FALSE(m.isSearching());
    for (int i = 0; i < 40 && !done; ++i) {
        clock.advance(0.25);
        drainEvents();
    }
    ASSERT_TRUE(done);
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("my own line"));
    // Read back from the store after the late answer has arrived, since correct lyrics on screen
    // would not reveal an overwritten file.
    const auto stored = m.cacheStore().cachedLyrics(*t);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->origin, Lyrics::Origin::edited);
    EXPECT_EQ(stored->lines.first().text, QStringLiteral("my own line"));
}

// The limit has to work without the provider's help: it answers only after 10 s and ignores
// cancellation.
TEST_F(LyricsLookupTest, TimedLookupGivesUpAfterItsLimit) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    ScriptedProvider* slow = addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest& r) {
        return QList<Lyrics>{songLyrics(r.title)};
    });
    slow->delay = 10;
    slow->honourCancellation = false;
    LyricsManager& m = manager(std::move(list));
    auto track = makeTrack(QStringLiteral("Slow Song"));

    // Two levels keep two facts apart. The outer one is filled when the lookup has ended, the
    // inner one only if it found lyrics, so a lookup that gave up is a filled outer value with an
    // empty inner one.
    std::optional<std::optional<Lyrics>> result;
    QCoro::connect(m.awaitLyrics(*track, 3.5), &m, [&](std::optional<Lyrics> l) { result = std::move(l); });
    // The two steps enclose the limit of 3.5 s: at 3.4 s the lookup still waits, at 3.6 s it must
    // have given up.
    clock.advance(3.4);
    drainEvents();
    EXPECT_FALSE(result);
    EXPECT_TRUE(m.isSearching());
    clock.advance(0.2);
    drainEvents();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(m.isSearching());
    // The provider's late answer is dropped: no cache file, no marker.
    clock.advance(10);
    // The clock now stands 13.6 s after the start, past the provider's delay of 10 s, so its
    // answer has had the chance to do harm.
    drainEvents();
    EXPECT_FALSE(m.currentLyrics());
    EXPECT_FALSE(hasMarker(*track));
    EXPECT_FALSE(QFile::exists(lyricsDir() + QStringLiteral("/Singer - Slow Song.lrc")));

    // A cache hit answers at once; a non-finite limit means no limit.
    writeCache(*track, kOnlineCache);
    std::optional<std::optional<Lyrics>> hit;
    QCoro::connect(m.awaitLyrics(*track, 3.5), &m, [&](std::optional<Lyrics> l) { hit = std::move(l); });
    // The clock is not moved between the call and this check, so the answer cannot depend on a
    // delay or on the limit running out.
    drainEvents();
    ASSERT_TRUE(hit && *hit);
    std::optional<std::optional<Lyrics>> unlimited;
    QCoro::connect(m.awaitLyrics(*track, std::numeric_limits<double>::infinity()), &m,
                   [&](std::optional<Lyrics> l) { unlimited = std::move(l); });
    drainEvents();
    ASSERT_TRUE(unlimited && *unlimited);
}

// The provider is the outer loop and the title variant the inner one: P1 is asked for every
// variant before P2 is asked at all.
TEST_F(LyricsLookupTest, SearchWalksProvidersThenVariantsAndThrottles) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    int p2calls = 0;
    addProvider(list, QStringLiteral("P1"), [](const LyricsSearchRequest&) { return QList<Lyrics>{}; });
    addProvider(list, QStringLiteral("P2"), [&p2calls](const LyricsSearchRequest&) {
        // Only the second call succeeds, so P2 fails on the first variant, answers the second and
        // must not be asked for the third.
        return ++p2calls == 2 ? QList<Lyrics>{songLyrics(QStringLiteral("p2"))} : QList<Lyrics>{};
    });
    LyricsManager& m = manager(std::move(list));
    // Three variants: the title as it is, then two letter cases of it.
    auto track = makeTrack(QStringLiteral("hello world"), QStringLiteral("band"));
    auto other = makeTrack(QStringLiteral("Other"));
    ConsoleCapture console;
    load(m, *other);  // the first search; the next one is throttled
    // The search for "Other" has already filled the journal and raised the call count. Without
    // both resets the order below would contain foreign entries, and P2 would not answer on its
    // second variant.
    journal.clear();
    p2calls = 0;
    bool done = false;
    // Searches are kept one second apart. After 0.3 s there remain 0.7 s, the figure expected in
    // the console line.
    clock.advance(0.3);
    QCoro::connect(m.loadLyrics(*track), &m, [&] { done = true; });
    drainEvents();
    EXPECT_TRUE(console.contains(QStringLiteral("Throttling search, waiting 0.7s...")));
    // Nobody may be asked during the wait; the throttle comes before the first request.
    EXPECT_TRUE(journal.isEmpty());
    for (int i = 0; i < 20 && !done; ++i) {
        clock.advance(0.25);
        drainEvents();
    }
    ASSERT_TRUE(done);
    // Five entries and not six: "HELLO WORLD" never reaches P2, because the walk stops at the
    // first success.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("P1:hello world"), QStringLiteral("P1:Hello World"),
                                    QStringLiteral("P1:HELLO WORLD"), QStringLiteral("P2:hello world"),
                                    QStringLiteral("P2:Hello World")}));
    EXPECT_TRUE(console.contains(QStringLiteral("   ⏭ [LyricsManager] All variants failed for P1")));
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("p2 one"));
    // The hit came from the variant "Hello World", but the file is named after the track's own
    // title. Otherwise the next lookup of this track would miss it.
    EXPECT_TRUE(QFile::exists(lyricsDir() + QStringLiteral("/band - hello world.lrc")));
}

TEST_F(LyricsLookupTest, EveryVariantEmptyWritesTheFiveLineMarker) {
    LyricsManager& m = manager();  // no provider: nothing to ask, nothing found
    auto track = makeTrack(QStringLiteral("Quiet"), QStringLiteral("Nobody"));
    ConsoleCapture console;
    load(m, *track);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ [LyricsManager] No lyrics found for Quiet - Nobody after trying")));
    const QByteArray marker = readAll(blacklistDir() + QStringLiteral("/Nobody - Quiet.lrc"));
    // The marker is stamped from the test clock, so the expected text can be built exactly. This
    // relies on the clock still standing in the same second as when the marker was written.
    const QString created = clock.now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    // The whole file is compared, including the missing line break after the last line.
    EXPECT_EQ(QString::fromUtf8(marker), QStringLiteral("# Lyrics not found\n"
                                                        "# This file marks that online search failed for this track\n"
                                                        "# Version: 2\n"
                                                        "# Created at: ") +
                                             created + QStringLiteral("\n# Track: Nobody - Quiet"));
    // Reads the marker back, so the written format and the one the blacklist understands are
    // checked together.
    EXPECT_TRUE(m.cacheStore().blacklist().isBlacklisted(*track));
}

// An error is no answer. If a failed request left a marker, a short outage would stop later
// searches for a song that may well have lyrics.
TEST_F(LyricsLookupTest, FailingProvidersWriteNoMarker) {
    LoopbackHttpServer server;
    HttpSession session;
    // Shared ownership keeps the flag alive for the reply handler, which holds its own copy of the
    // pointer; it is atomic because it may be read on another thread.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    struct Case {
        const char* name;
        std::function<void()> serve;
        // Only its sign matters: above zero the clock moves 1 s at each poll, otherwise 0.25 s.
        // The larger step brings the request time-out about sooner.
        double advance;
    };
    const std::vector<Case> cases = {
        {"503", [&] { server.setFallback([](const RecordedRequest&) { return jsonReply(503, "{}"); }); }, 0},
        {"malformed JSON", [&] { server.setFallback([](const RecordedRequest&) { return jsonReply(200, "{oops"); }); },
         0},
        {"time-out", [&] { server.setFallback([stop](const RecordedRequest&) { return endlessReply(stop); }); },
         LRCLIBProvider::kRequestTimeout + 1},
    };
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    list.push_back(std::make_unique<LRCLIBProvider>(QStringLiteral("LRCLIB"), server.baseUrl() + QStringLiteral("/api"),
                                                    &session));
    // Counts the calls, to prove that the walk went on to the second provider after the first had
    // failed.
    int thrown = 0;
    addProvider(list, QStringLiteral("Throwing"), [&thrown](const LyricsSearchRequest&) -> QList<Lyrics> {
        ++thrown;
        throw LyricsError(LyricsError::Kind::rateLimited);
    });
    LyricsManager& m = manager(std::move(list));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        auto track = makeTrack(QStringLiteral("Unlucky %1").arg(++n));
        ConsoleCapture console;
        bool done = false;
        QCoro::connect(m.loadLyrics(*track), &m, [&] { done = true; });
        // Real sockets need real event processing, while the throttle and the time-out follow the
        // test clock. Each poll therefore does both: it handles events and moves the clock.
        runEventsUntil([&] {
            clock.advance(c.advance > 0 ? 1.0 : 0.25);
            return done;
        });
        ASSERT_TRUE(done);
        EXPECT_TRUE(console.contains(QStringLiteral("   ❌ [LyricsManager] LyricsError: rateLimited")));
        EXPECT_FALSE(hasMarker(*track));
        EXPECT_FALSE(m.currentLyrics());
        EXPECT_FALSE(m.isSearching());
    }
    EXPECT_GT(thrown, 0);
    // Lets the endless reply of the time-out case finish before the server is destroyed.
    stop->store(true);
}

// The provider returns a bad result followed by a good one. Ending without lyrics proves that the
// second is not tried as a replacement.
TEST_F(LyricsLookupTest, InvalidResultIsLikeNoResultAndOnlyTheFirstResultCounts) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    addProvider(list, QStringLiteral("P"), [](const LyricsSearchRequest&) {
        Lyrics unordered = makeLyrics({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // One bad line is enough to reject the whole result; the other two stay valid.
        unordered.lines[2].timestamp = 90000;  // out of range
        return QList<Lyrics>{unordered, songLyrics()};
    });
    LyricsManager& m = manager(std::move(list));
    auto track = makeTrack(QStringLiteral("Broken"));
    ConsoleCapture console;
    load(m, *track);
    EXPECT_FALSE(m.currentLyrics());
    EXPECT_TRUE(console.contains(QStringLiteral("   ⚠️ [LyricsManager] Lyrics validation failed")));
    EXPECT_TRUE(hasMarker(*track));  // every attempt got a definite answer
}

// No search could be made, so nothing is known about the song and no marker may be written.
TEST_F(LyricsLookupTest, MissingArtistCannotSearch) {
    LyricsManager& m = answeringManager();
    auto track = makeTrack(QStringLiteral("Alone"), QString());
    ConsoleCapture console;
    load(m, *track);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ [LyricsManager] Missing title or artist, cannot search")));
    EXPECT_TRUE(provider->requests.isEmpty());
    EXPECT_FALSE(hasMarker(*track));
}

TEST_F(LyricsLookupTest, RequestCarriesAlbumDurationAndFileName) {
    LyricsManager& m = answeringManager();
    // The path is a URL with an encoded space, and the request must carry the decoded last part
    // only: "My%20Song.flac" becomes "My Song.flac".
    auto track = makeTrack(QStringLiteral("Song"), QStringLiteral("Singer"), 215.5,
                           QStringLiteral("file:///music/My%20Song.flac"));
    // The surrounding spaces must be gone in the request, where "Album" is expected.
    track->setAlbum(QStringLiteral("  Album  "));
    load(m, *track);
    ASSERT_FALSE(provider->requests.isEmpty());
    const LyricsSearchRequest& r = provider->requests.first();
    EXPECT_EQ(r.album, QStringLiteral("Album"));
    EXPECT_EQ(r.duration, 215.5);
    EXPECT_EQ(r.fileName, QStringLiteral("My Song.flac"));
}

}  // namespace

namespace {

// The encoding has to be named, since TagLib reads a std::string as Latin-1 by default and would
// garble text beyond ASCII.
TagLib::String tagText(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

// Each value except none fits one container: MP3, FLAC or MP4. writeSong does not check the
// pairing, so the caller must pass the matching format.
enum class FileLyrics { none, id3Uslt, vorbisLyrics, mp4Lyr };

// A real file of `format` whose lyrics tag (if any) holds `lrc`.
bool writeSong(const QString& path, AudioFormat format, FileLyrics tag, const QString& lrc) {
    // The audio file must exist first, because TagLib edits a file in place and does not create
    // one.
    if (!writeAudioFile(path, format, 2.0))
        return false;
    // Kept in a variable because the TagLib constructors below receive a pointer into its data.
    const QByteArray name = QFile::encodeName(path);
    switch (tag) {
    case FileLyrics::none:
        return true;
    case FileLyrics::id3Uslt: {
        TagLib::MPEG::File f(name.constData());
        // Not deleted here: addFrame() hands the frame to the tag, which frees it.
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setText(tagText(lrc));
        // The argument true creates the tag if the file has none yet; without it the call could
        // return null. The same goes for xiphComment(true) below.
        f.ID3v2Tag(true)->addFrame(frame);
        return f.save();
    }
    case FileLyrics::vorbisLyrics: {
        TagLib::FLAC::File f(name.constData());
        f.xiphComment(true)->addField("LYRICS", tagText(lrc));
        return f.save();
    }
    case FileLyrics::mp4Lyr: {
        TagLib::MP4::File f(name.constData());
        // The item name starts with the byte 0xA9, written in octal. An octal escape takes at most
        // three digits, so the following letters stay separate characters.
        f.tag()->setItem("\251lyr", TagLib::MP4::Item(TagLib::StringList(tagText(lrc))));
        return f.save();
    }
    }
    // Every enumerator returns above; this is reached only with a value outside the enum.
    return false;
}

// One arg() call replaces all three places, so "tag" gives "tag one", "tag two" and "tag three".
// The last time, 1.4 s, lies within the 2 s of audio that writeSong produces.
QString lrcOf(const QString& word) {
    return QStringLiteral("[00:00.20]%1 one\n[00:00.80]%1 two\n[00:01.40]%1 three\n").arg(word);
}

}  // namespace

// The lyric window's lookup reads the file's own lyrics and a sidecar file
// before anything found online: the user's own lyrics, then the file, then
// the cache of online lyrics and the search, as the resolver orders them.
TEST_F(LyricsLookupTest, TheWindowShowsTheFilesOwnLyricsOffline) {
    struct Row {
        const char* name;
        AudioFormat format;
        const char* extension;
        FileLyrics tag;
        bool sidecar;
        // Also becomes the first word of the cached lyrics, so the first line shown names its
        // source.
        const char* cache;          // none, "user" or "online"
        const char* expectedFirst;  // null: no lyrics
    };
    // Taken together the rows fix the full order: user lyrics, sidecar, tag, online cache. Where
    // several sources exist at once, the first line tells which one won.
    const std::vector<Row> rows = {
        {"ID3 USLT", AudioFormat::mp3, "mp3", FileLyrics::id3Uslt, false, nullptr, "tag one"},
        {"Vorbis LYRICS", AudioFormat::flac, "flac", FileLyrics::vorbisLyrics, false, nullptr, "tag one"},
        {"MP4 lyr", AudioFormat::m4a, "m4a", FileLyrics::mp4Lyr, false, nullptr, "tag one"},
        {"sidecar", AudioFormat::mp3, "mp3", FileLyrics::none, true, nullptr, "sidecar one"},
        {"sidecar before the tag", AudioFormat::flac, "flac", FileLyrics::vorbisLyrics, true, nullptr, "sidecar one"},
        {"user lyrics first", AudioFormat::mp3, "mp3", FileLyrics::id3Uslt, true, "user", "user one"},
        {"the file before online lyrics", AudioFormat::m4a, "m4a", FileLyrics::mp4Lyr, false, "online", "tag one"},
        {"online cache without file lyrics", AudioFormat::mp3, "mp3", FileLyrics::none, false, "online",
         "online one"},
        {"nothing anywhere", AudioFormat::flac, "flac", FileLyrics::none, false, nullptr, nullptr},
    };
    // A provider that would answer: it must never be asked while offline.
    LyricsManager& m = answeringManager();
    // Offline, a lookup that overlooks the file's lyrics cannot be rescued by an answer from the
    // provider.
    goOffline();
    QTemporaryDir folder;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString base = folder.filePath(QStringLiteral("song%1").arg(++n));
        const QString path = base + u'.' + QString::fromLatin1(row.extension);
        // The text is passed in every row, but with FileLyrics::none it is ignored and the file
        // stays without a tag.
        ASSERT_TRUE(writeSong(path, row.format, row.tag, lrcOf(QStringLiteral("tag"))));
        if (row.sidecar) {
            // A sidecar is found by name: the same folder and base name as the audio file, with
            // the extension lrc.
            ASSERT_TRUE(writeFile(base + QStringLiteral(".lrc"), lrcOf(QStringLiteral("sidecar")).toUtf8()));
        }
        auto track = makeTrack(QStringLiteral("Song %1").arg(n), QStringLiteral("Singer"), 2.0, path);
        if (row.cache) {
            const bool user = QString::fromLatin1(row.cache) == QStringLiteral("user");
            Lyrics cached = makeLyrics(
                {QStringLiteral("%1 one").arg(QString::fromLatin1(row.cache)), QStringLiteral("two"),
                 QStringLiteral("three")},
                0.4);
            cached.id = lyricsIdentifier(*track);
            // Origin alone separates the two kinds of cache. Marked as edited, the lyrics outrank
            // the file; left as they are, they come after it.
            ASSERT_TRUE(
                m.cacheStore().saveLyricsToCache(user ? cached.withOrigin(Lyrics::Origin::edited) : cached, *track));
        }
        ConsoleCapture console;
        bool done = false;
        QCoro::connect(m.loadDisplayLyrics(*track), &m, [&] { done = true; });
        // Waits for the lookup's own end and does not move the test clock, as nothing here should
        // depend on a throttle or a delay.
        ASSERT_TRUE(runEventsUntil([&] { return done; }));
        if (row.expectedFirst) {
            ASSERT_TRUE(m.currentLyrics()) << console.lines.join(u'\n').toStdString();
            EXPECT_EQ(m.currentLyrics()->lines.first().text, QString::fromUtf8(row.expectedFirst));
            EXPECT_EQ(m.currentLyrics()->lines.size(), 3);
            EXPECT_EQ(m.currentLyrics()->id, lyricsIdentifier(*track));
        } else {
            EXPECT_FALSE(m.currentLyrics());
        }
        EXPECT_FALSE(m.isSearching());
        EXPECT_TRUE(provider->requests.isEmpty());
        EXPECT_FALSE(hasMarker(*track));
    }
    // The file's lyrics are shown, never written to the cache.
    EXPECT_FALSE(QFile::exists(lyricsDir() + QStringLiteral("/Singer - Song 1.lrc")));
    // Songs 1 and 4 are the first tag row and the first sidecar row. Neither had a cache file to
    // begin with, so one found now could only come from the lookup.
    EXPECT_FALSE(QFile::exists(lyricsDir() + QStringLiteral("/Singer - Song 4.lrc")));
}

// With lyrics in the file, no search starts online either; a track without
// any goes on to the search as before.
TEST_F(LyricsLookupTest, TheFilesLyricsSpareTheOnlineSearch) {
    LyricsManager& m = answeringManager();
    QTemporaryDir folder;
    const QString tagged = folder.filePath(QStringLiteral("tagged.mp3"));
    ASSERT_TRUE(writeSong(tagged, AudioFormat::mp3, FileLyrics::id3Uslt, lrcOf(QStringLiteral("tag"))));
    const QString bare = folder.filePath(QStringLiteral("bare.mp3"));
    // The empty text is never used, since no tag is written.
    ASSERT_TRUE(writeSong(bare, AudioFormat::mp3, FileLyrics::none, QString()));
    auto withLyrics = makeTrack(QStringLiteral("Tagged"), QStringLiteral("Singer"), 2.0, tagged);
    auto without = makeTrack(QStringLiteral("Bare"), QStringLiteral("Singer"), 2.0, bare);
    bool done = false;
    QCoro::connect(m.loadDisplayLyrics(*withLyrics), &m, [&] { done = true; });
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("tag one"));
    EXPECT_TRUE(provider->requests.isEmpty());
    done = false;
    QCoro::connect(m.loadDisplayLyrics(*without), &m, [&] { done = true; });
    // Unlike the first lookup, this one goes on to the online search, so the clock has to move for
    // any timed wait to end.
    ASSERT_TRUE(runEventsUntil([&] {
        clock.advance(0.25);
        return done;
    }));
    ASSERT_TRUE(m.currentLyrics());
    EXPECT_EQ(m.currentLyrics()->lines.first().text, QStringLiteral("found one"));
    // The count covers both lookups: none for the tagged file and one for the bare one, whose
    // first request was already answered.
    EXPECT_EQ(provider->requests.size(), 1);
}

// The window shows "searching" exactly while a search of the current lookup
// runs: a search that stops, cancelled or superseded, lowers the flag it
// raised, and never the flag of the search that replaced it.
TEST_F(LyricsLookupTest, AStoppedSearchNeverLeavesTheSearchingFlagBehind) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    ScriptedProvider* slow = addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest&) {
        // Empty answers keep a search going through its variants, and no lyrics appear that could
        // end it early.
        return QList<Lyrics>{};
    });
    slow->delay = 5;
    slow->honourCancellation = false;  // its answer comes after the cancellation
    LyricsManager& m = manager(std::move(list));
    QList<bool> seen;
    // Records every change, because a listener such as the window follows the signal and does not
    // poll the flag.
    QObject::connect(&m, &LyricsManager::isSearchingChanged, &m, [&](bool searching) { seen << searching; });
    auto first = makeTrack(QStringLiteral("First"));
    auto second = makeTrack(QStringLiteral("Second"));

    bool firstDone = false, secondDone = false;
    QCoro::connect(m.loadLyrics(*first), &m, [&] { firstDone = true; });
    clock.advance(0.1);
    drainEvents();
    ASSERT_TRUE(m.isSearching());
    // A track change: the second lookup searches too, after the throttle.
    QCoro::connect(m.loadLyrics(*second), &m, [&] { secondDone = true; });
    // Lowered during the call itself: the first search is already cancelled, and the second raises
    // the flag only after its throttle wait.
    EXPECT_FALSE(m.isSearching());
    // At most 2 s pass here, enough for the throttle but short of the first provider delay of 5 s.
    // The first search is therefore still pending when the second begins.
    for (int i = 0; i < 8 && !m.isSearching(); ++i) {
        clock.advance(0.25);
        drainEvents();
    }
    ASSERT_TRUE(m.isSearching());
    // The first search's late answer ends it; the second one still runs.
    for (int i = 0; i < 40 && !firstDone; ++i) {
        clock.advance(0.25);
        drainEvents();
        // Once the second search has ended the flag may rightly be down, so the check applies only
        // while it runs.
        if (!secondDone) {
            EXPECT_TRUE(m.isSearching());
        }
    }
    ASSERT_TRUE(firstDone);
    // Stopped by the caller while it waits for an answer.
    m.cancelSearch();
    // The flag falls at once, although the provider ignores the cancellation and its answer is
    // still to come.
    EXPECT_FALSE(m.isSearching());
    // The cancelled lookup must also finish. Up to 15 s of test time let the late answer arrive,
    // after which the flag must still be down.
    for (int i = 0; i < 60 && !secondDone; ++i) {
        clock.advance(0.25);
        drainEvents();
    }
    ASSERT_TRUE(secondDone);
    EXPECT_FALSE(m.isSearching());
    ASSERT_FALSE(seen.isEmpty());
    // The last signal has to agree with the flag, or a listener would go on showing a search that
    // has ended.
    EXPECT_FALSE(seen.last());
}
