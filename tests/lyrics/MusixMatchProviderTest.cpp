/*
 * Drives MusixMatchProvider against a loopback HTTP server that plays the lyrics service. A search
 * gets a token, finds a track, fetches its subtitle with a macro call as fallback, then parses and
 * validates the text. The fixture scripts a successful run, and tests replace the reply they are
 * about before searching. A fake clock stands in for real time, so token expiry and timeouts need
 * no waiting. Several tests also check that the token stays out of console lines and error
 * messages.
 */
#include "lyrics/MusixMatchProvider.h"

#include "lyrics/LyricsError.h"
#include "lyrics/ProviderTestSupport.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/text/JsonDecoding.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace corvanel;
using namespace corvanel::test;
using Json = nlohmann::ordered_json;

namespace {

// Distinctive text, so that a plain substring search finds the token if it turns up in a console
// line or an error message.
const char kToken[] = "secret-user-token-0123";
// The times are deliberately out of order and two are equal, which shows both the sorting and the
// handling of ties. The last tag uses a second colon and so reads as hours, minutes and seconds:
// 3600 + 120 + 3 = 3723.
const char kLrc[] = "[ti:Song]\n[ar:Band]\n[au: Lyric Writer ]\n[by:Maker]\n[00:20.00]third\n[00:10.00]first\n"
                    "[00:10.00]second\n[01:02:03]late\n";

// The service's own status sits inside the JSON and is separate from the HTTP status given to
// jsonReply. It is 64 bits wide here so that a case can send a value that does not fit an int.
QByteArray envelope(qint64 status, const Json& body = Json::object()) {
    Json j;
    j["message"]["header"]["status_code"] = status;
    j["message"]["header"]["execute_time"] = 0.004;
    j["message"]["body"] = body;
    return QByteArray::fromStdString(j.dump());
}

Json tokenBody(const char* token) { return Json{{"user_token", token}, {"app_id", "ignored"}}; }

// An empty id list still yields a track_list, just with no entries, which is one of the ways the
// service can say that nothing matched.
Json searchBody(std::initializer_list<qint64> ids) {
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(Json{{"track", Json{{"track_id", id}, {"track_name", "Song"}}}});
    return Json{{"macro", Json{{"track_list", list}}}};
}

Json subtitleBody(const Json& lrc) { return Json{{"subtitle", Json{{"subtitle_body", lrc}, {"subtitle_id", 9}}}}; }

// Nests the subtitle one level deeper than subtitleBody does: a list whose entries each wrap a
// subtitle object.
Json macroSubtitleBody(const Json& lrc) {
    return Json{{"subtitle_list", Json::array({Json{{"subtitle", Json{{"subtitle_body", lrc}}}}})}};
}

class MusixMatchProviderTest : public ::testing::Test {
protected:
    MusixMatchProviderTest() : provider(configuration(), &session) {
        // The id of the parsed lyrics contains the wall-clock time, so it has to be fixed before a
        // search runs.
        clock.setWallClock(QDateTime(QDate(2025, 12, 12), QTime(0, 0), Qt::UTC));
        reply(QStringLiteral("token.get"), jsonReply(200, envelope(200, tokenBody(kToken))));
        reply(QStringLiteral("macro.search"), jsonReply(200, envelope(200, searchBody({1234}))));
        reply(QStringLiteral("track.subtitle.get"), jsonReply(200, envelope(200, subtitleBody(kLrc))));
        // The fallback finds nothing unless a test says otherwise, so a default run that gives
        // lyrics must have taken them from track.subtitle.get.
        reply(QStringLiteral("macro.subtitles.get"), jsonReply(200, envelope(404, "")));
    }
    // The destructor body runs before the members are destroyed, so an endless stream is told to
    // end before the server shuts down and waits for it.
    ~MusixMatchProviderTest() override { stop->store(true); }

    MusixMatchProvider::Configuration configuration() const {
        MusixMatchProvider::Configuration c;
        c.name = QStringLiteral("MusixMatch");
        c.baseURL = server.baseUrl() + QStringLiteral("/ws/1.1/");
        c.appID = QStringLiteral("web-desktop-app-v1.0");
        c.cookie = QStringLiteral("TBHVAZZTYM=5; GIALSC=5;");
        // Counted in seconds; the expiry test below depends on this value of 600.
        c.tokenCacheDuration = 600;
        return c;
    }
    // Registering a method again replaces its earlier reply. The tests rely on this to override
    // the constructor's defaults, also between two searches.
    void reply(const QString& method, HttpResponse response) {
        server.on(QStringLiteral("/ws/1.1/") + method, std::move(response));
    }
    void reply(const QString& method, LoopbackHttpServer::Handler handler) {
        server.on(QStringLiteral("/ws/1.1/") + method, std::move(handler));
    }
    // Runs one whole search to its end. The outcome holds either a value, possibly an empty list,
    // or an error that tests read by type through errorAs.
    Outcome<QList<Lyrics>> search(const char* title = "Song", const char* artist = "Band") {
        return finish(provider.searchLyrics(QString::fromUtf8(title), QString::fromUtf8(artist)));
    }
    QStringList methods() const {
        QStringList out;
        // The prefix "/ws/1.1/" has 8 characters, so "/ws/1.1/token.get" becomes "token.get".
        for (const RecordedRequest& r : server.requests())
            out << r.path.mid(8);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The provider's initialiser calls
    // configuration(), which reads the server's base URL, and takes the session's address, so both
    // must be declared before it.
    FakeClock clock;
    LoopbackHttpServer server;
    HttpSession session;
    MusixMatchProvider provider;
    // Streams hold their own copy of this pointer, so the flag outlives the member, which is
    // destroyed before the server.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

TEST_F(MusixMatchProviderTest, TokenTrackAndSubtitleGiveParsedLyrics) {
    ConsoleCapture console;
    const auto outcome = search();
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    const Lyrics& lyrics = outcome.value->first();
    EXPECT_EQ(lyrics.source, QStringLiteral("MusixMatch"));
    // The id is "temp_" followed by the fake wall clock in seconds since the Unix epoch, with one
    // decimal.
    EXPECT_EQ(lyrics.id, QStringLiteral("temp_1765497600.0"));
    EXPECT_EQ(lyrics.origin, Lyrics::Origin::online);
    // The [au:] value arrives without its surrounding spaces, and [by:] fills the composer. The
    // [ti:] tag does not set matchedTitle.
    EXPECT_EQ(lyrics.lyricist, QStringLiteral("Lyric Writer"));
    EXPECT_EQ(lyrics.composer, QStringLiteral("Maker"));
    EXPECT_EQ(lyrics.matchedTitle, std::nullopt);
    // Lines come out sorted by time, and the two at 10 keep the order they had in the text.
    EXPECT_EQ(lyrics.lines, (QList<LyricLine>{{10, QStringLiteral("first"), std::nullopt},
                                              {10, QStringLiteral("second"), std::nullopt},
                                              {20, QStringLiteral("third"), std::nullopt},
                                              {3723, QStringLiteral("late"), std::nullopt}}));

    // The first subtitle reply had text, so macro.subtitles.get is not called.
    EXPECT_EQ(methods(), (QStringList{"token.get", "macro.search", "track.subtitle.get"}));
    const QList<RecordedRequest> sent = server.requests();
    // No token exists yet at this point, so the request carries the app id alone; the two later
    // requests add usertoken.
    EXPECT_EQ(sent[0].query, (QList<QPair<QString, QString>>{{"app_id", "web-desktop-app-v1.0"}}));
    EXPECT_EQ(sent[1].query, (QList<QPair<QString, QString>>{{"app_id", "web-desktop-app-v1.0"},
                                                             {"usertoken", kToken},
                                                             {"q_track", "Song"},
                                                             {"q_artist", "Band"},
                                                             {"page_size", "5"},
                                                             {"page", "1"}}));
    EXPECT_EQ(sent[2].query, (QList<QPair<QString, QString>>{
                                 {"app_id", "web-desktop-app-v1.0"}, {"usertoken", kToken}, {"track_id", "1234"}}));
    for (const RecordedRequest& r : sent) {
        EXPECT_EQ(r.header("authority"), QByteArray("127.0.0.1"));
        EXPECT_EQ(r.header("cookie"), QByteArray("TBHVAZZTYM=5; GIALSC=5;"));
        EXPECT_NE(r.header("User-Agent"), QByteArray("Corvanel/1.0"));
    }
    // The list is compared whole, so an added, missing or reordered console line fails the test.
    // The character count covers the raw text including tags and line breaks, while the 4 lines
    // are the timed ones. The token step reports success without showing the token.
    EXPECT_EQ(console.lines, (QStringList{
                                 QStringLiteral("      🔹 [MusixMatch] Starting search for: 'Band' - 'Song'"),
                                 QStringLiteral("      🔹 [MusixMatch] Step 1: Getting token..."),
                                 QStringLiteral("      ✅ [MusixMatch] Token obtained"),
                                 QStringLiteral("      🔹 [MusixMatch] Step 2: Searching track..."),
                                 QStringLiteral("      ✅ [MusixMatch] Found track ID: 1234"),
                                 QStringLiteral("      🔹 [MusixMatch] Step 3: Fetching lyrics..."),
                                 QStringLiteral("      ✅ [MusixMatch] Lyrics content received (%1 characters)")
                                     .arg(QString::fromUtf8(kLrc).size()),
                                 QStringLiteral("      🔹 [MusixMatch] Step 4: Parsing LRC..."),
                                 QStringLiteral("      ✅ [MusixMatch] Parsed 4 lines"),
                                 QStringLiteral("      🔹 [MusixMatch] Step 5: Validating timestamps..."),
                                 QStringLiteral("      ✅ [MusixMatch] Validation passed"),
                             }));
}

TEST_F(MusixMatchProviderTest, OneTokenServesSearchesUntilItExpires) {
    ASSERT_TRUE(search().value);
    ASSERT_TRUE(search().value);
    EXPECT_EQ(methods().count(QStringLiteral("token.get")), 1);
    // The expiry is kept as a point on the monotonic clock, so changing the wall clock does not
    // move it.
    ASSERT_TRUE(provider.tokenExpiration());
    EXPECT_DOUBLE_EQ(*provider.tokenExpiration() - clock.monotonicSeconds(), 600);

    // The searches so far took no fake time, so the token is now 599.5 seconds old and still in
    // use. The next step brings its age to exactly 600.
    clock.advance(599.5);
    ASSERT_TRUE(search().value);
    EXPECT_EQ(methods().count(QStringLiteral("token.get")), 1);
    clock.advance(0.5);  // at the expiry the token is renewed
    ASSERT_TRUE(search().value);
    EXPECT_EQ(methods().count(QStringLiteral("token.get")), 2);
}

TEST_F(MusixMatchProviderTest, AFailedTokenRequestKeepsTheEarlierToken) {
    provider.setCachedToken(QStringLiteral("old"));
    // An expiry one second in the past makes the next search ask for a new token instead of using
    // "old".
    provider.setTokenExpiration(clock.monotonicSeconds() - 1);
    reply(QStringLiteral("token.get"), jsonReply(200, envelope(401, "")));
    EXPECT_EQ(search().errorAs<LyricsError>(), LyricsError(LyricsError::Kind::apiTokenError));
    // Failing to get a new token leaves the cached one in place, but the search stops there and
    // does not try it. A token that another method rejects is treated differently, as the next
    // test shows.
    EXPECT_EQ(provider.cachedToken(), QStringLiteral("old"));
    EXPECT_EQ(methods(), QStringList{"token.get"});
}

TEST_F(MusixMatchProviderTest, ARejectedTokenIsDroppedAndRenewedOnce) {
    // The handler captures these locals by reference and stays registered after the test body
    // ends, so no request may arrive later than that.
    std::mutex mutex;
    int tokensIssued = 0;
    reply(QStringLiteral("token.get"), [&](const RecordedRequest&) {
        std::lock_guard lock(mutex);
        ++tokensIssued;
        // The first request gets "stale" and every later one "fresh", including those in the
        // second half of this test.
        return jsonReply(200, envelope(200, tokenBody(tokensIssued == 1 ? "stale" : "fresh")));
    });
    // Only the fresh token is accepted, by every method.
    const auto onlyFresh = [](HttpResponse good) {
        // The reply is captured by value because the returned handler lives on after this call,
        // and it is copied out for each accepted request.
        return [good](const RecordedRequest& r) {
            return r.queryValue("usertoken") == u"fresh" ? good : jsonReply(200, envelope(401, ""));
        };
    };
    reply(QStringLiteral("macro.search"), onlyFresh(jsonReply(200, envelope(200, searchBody({7})))));
    ConsoleCapture console;
    const auto outcome = search();
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->size(), 1);
    // The search with the stale token gets status 401, so a new token is fetched and the same
    // request is sent again before the run goes on to the subtitle.
    EXPECT_EQ(methods(), (QStringList{"token.get", "macro.search", "token.get", "macro.search", "track.subtitle.get"}));
    EXPECT_EQ(provider.cachedToken(), QStringLiteral("fresh"));
    for (const QString& line : console.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("stale")) || line.contains(QStringLiteral("fresh")))
            << line.toStdString();

    // A token rejected again after renewal fails the search and is dropped.
    server.clearRequests();
    // The cached token is "fresh" by now, so it has to be expired by hand to make the run start
    // with a token request.
    provider.setTokenExpiration(clock.monotonicSeconds() - 1);
    reply(QStringLiteral("track.subtitle.get"), [](const RecordedRequest&) { return jsonReply(200, envelope(401, "")); });
    EXPECT_EQ(search().errorAs<LyricsError>(), LyricsError(LyricsError::Kind::apiTokenError));
    // After the 401 only the rejected step is repeated, not the track search before it. The second
    // 401 ends the run, so there is one renewal and no loop.
    EXPECT_EQ(methods(),
              (QStringList{"token.get", "macro.search", "track.subtitle.get", "token.get", "track.subtitle.get"}));
    EXPECT_EQ(provider.cachedToken(), std::nullopt);
}

TEST_F(MusixMatchProviderTest, TrackSearchAnswersThatFindNothing) {
    Json noMacro = Json::object();
    Json nullList = Json{{"macro", Json{{"track_list", nullptr}}}};
    // Four answers that mean no match and not a failure: macro missing, track_list null,
    // track_list empty, and status 404. In the last one the body is an array where an object would
    // normally be, and that does not turn it into a decoding error.
    const QByteArray bodies[] = {envelope(200, noMacro), envelope(200, nullList), envelope(200, searchBody({})),
                                 envelope(404, Json::array())};
    for (const QByteArray& body : bodies) {
        server.clearRequests();
        reply(QStringLiteral("macro.search"), jsonReply(200, body));
        ConsoleCapture console;
        const auto outcome = search();
        ASSERT_TRUE(outcome.value) << body.constData();
        EXPECT_TRUE(outcome.value->isEmpty());
        EXPECT_EQ(console.lines.last(), QStringLiteral("      ⚠️ [MusixMatch] No track found"));
        // Without a track id there is nothing to ask for, so neither subtitle method is called.
        EXPECT_EQ(methods().last(), QStringLiteral("macro.search"));
    }
    // With several tracks only the first is used.
    reply(QStringLiteral("macro.search"), jsonReply(200, envelope(200, searchBody({11, 22, 33}))));
    server.clearRequests();
    ASSERT_TRUE(search().value);
    // The track id sent with the last request shows which of the three tracks was chosen.
    EXPECT_EQ(server.requests().last().queryValue("track_id"), QStringLiteral("11"));
}

TEST_F(MusixMatchProviderTest, TheMacroSubtitleIsTheFallbackAndNeitherMeansNoLyrics) {
    // A subtitle that is present but empty counts as none, even with status 200, and leads to the
    // fallback.
    reply(QStringLiteral("track.subtitle.get"), jsonReply(200, envelope(200, subtitleBody(""))));
    reply(QStringLiteral("macro.subtitles.get"), jsonReply(200, envelope(200, macroSubtitleBody("[00:01.00]macro"))));
    auto outcome = search();
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    EXPECT_EQ(outcome.value->first().lines.first().text, QStringLiteral("macro"));
    // The first two entries, the token and track requests, are skipped.
    EXPECT_EQ(methods().mid(2), (QStringList{"track.subtitle.get", "macro.subtitles.get"}));

    // Now the first method reports 404 and the fallback succeeds with an empty list. Both mean
    // that the track has no lyrics, so the search succeeds with an empty result.
    reply(QStringLiteral("track.subtitle.get"), jsonReply(200, envelope(404, "")));
    reply(QStringLiteral("macro.subtitles.get"), jsonReply(200, envelope(200, Json{{"subtitle_list", Json::array()}})));
    ConsoleCapture console;
    outcome = search();
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(outcome.value->isEmpty());
    EXPECT_EQ(console.lines.last(), QStringLiteral("      ⚠️ [MusixMatch] No lyrics content"));
}

TEST_F(MusixMatchProviderTest, ServiceFailuresAreErrorsNotAnEmptyAnswer) {
    struct Case {
        const char* name;
        const char* method;
        HttpResponse response;
        // True when the reply cannot be decoded and a DecodingError is expected. Otherwise a
        // LyricsError must carry the status below, which is not read for decoding cases.
        bool decoding;
        int status;
    };
    // The JSON status decides the error, not the HTTP status: an HTML page sent with 503 or an
    // empty 429 reply fails as undecodable. A status of 2 to the power of 40 is reported as
    // 2147483647, the largest 32-bit int, where plain truncation would give 0. Wrong types are not
    // converted, so "200" and "1" as text fail too.
    const Case cases[] = {
        {"search status 503", "macro.search", jsonReply(200, envelope(503, "")), false, 503},
        {"search status 429", "macro.search", jsonReply(200, envelope(429, "")), false, 429},
        {"subtitle status 500", "track.subtitle.get", jsonReply(200, envelope(500, "")), false, 500},
        {"huge status", "macro.search", jsonReply(200, envelope(qint64(1) << 40, "")), false, 2147483647},
        {"HTTP 503 page", "macro.search", jsonReply(503, "<html>Service Unavailable</html>"), true, 0},
        {"HTTP 429 empty", "track.subtitle.get", jsonReply(429, ""), true, 0},
        {"truncated", "macro.search", jsonReply(200, envelope(200, searchBody({1})).chopped(3)), true, 0},
        {"status as text", "macro.search", jsonReply(200, "{\"message\":{\"header\":{\"status_code\":\"200\"},\"body\":{}}}"), true, 0},
        {"track id as text", "macro.search", jsonReply(200, envelope(200, Json{{"macro", Json{{"track_list",
                                                    Json::array({Json{{"track", Json{{"track_id", "1"}}}}})}}}})), true, 0},
        {"body missing", "track.subtitle.get", jsonReply(200, "{\"message\":{\"header\":{\"status_code\":200}}}"), true, 0},
        {"subtitle of wrong type", "track.subtitle.get", jsonReply(200, envelope(200, Json{{"subtitle", "x"}})), true, 0},
    };
    for (const Case& c : cases) {
        // Both replies are restored first, because the previous case replaced one of them.
        reply(QStringLiteral("macro.search"), jsonReply(200, envelope(200, searchBody({1234}))));
        reply(QStringLiteral("track.subtitle.get"), jsonReply(200, envelope(200, subtitleBody(kLrc))));
        reply(QString::fromLatin1(c.method), c.response);
        ConsoleCapture console;
        const auto outcome = search();
        EXPECT_FALSE(outcome.value) << c.name;
        if (c.decoding) {
            const auto error = outcome.errorAs<DecodingError>();
            ASSERT_TRUE(error) << c.name;
            // The token is part of the requests that failed here, so the error text must not quote
            // it.
            EXPECT_FALSE(QString::fromUtf8(error->what()).contains(QLatin1String(kToken))) << c.name;
        } else {
            EXPECT_EQ(outcome.errorAs<LyricsError>(), LyricsError::apiError(c.status)) << c.name;
        }
        for (const QString& line : console.lines)
            EXPECT_FALSE(line.contains(QLatin1String(kToken))) << line.toStdString();
    }
    // An HTTP error status around a successful record still counts as success.
    reply(QStringLiteral("track.subtitle.get"), jsonReply(500, envelope(200, subtitleBody(kLrc))));
    EXPECT_TRUE(search().value);
}

TEST_F(MusixMatchProviderTest, LyricsWithoutValidTimesFail) {
    // The first text has tags but no timed line. In the second, [24:00:00] is 24 x 3600 = 86400
    // seconds, which is out of range, and that one line fails the whole text although the other
    // line is valid.
    for (const char* lrc : {"[ti:A]\n[ar:B]", "[24:00:00]too late\n[00:01.00]ok"}) {
        reply(QStringLiteral("track.subtitle.get"), jsonReply(200, envelope(200, subtitleBody(lrc))));
        ConsoleCapture console;
        EXPECT_EQ(search().errorAs<LyricsError>(), LyricsError(LyricsError::Kind::noTimestamps)) << lrc;
        EXPECT_EQ(console.lines.last(), QStringLiteral("      ❌ [MusixMatch] Invalid timestamps"));
    }
}

TEST_F(MusixMatchProviderTest, QueryValuesTravelAsData) {
    MusixMatchProvider::Configuration c = configuration();
    // Unescaped, the & would split this into two parameters and the + could be read as a space.
    c.appID = QStringLiteral("app&id=1+2");
    // A second provider starts without a cached token, so its first request is token.get.
    MusixMatchProvider odd(c, &session);
    ASSERT_TRUE(finish(odd.searchLyrics(QStringLiteral("C++ & You"), QStringLiteral("Me & You"))).value);
    const QList<RecordedRequest> sent = server.requests();
    EXPECT_EQ(sent[0].queryValue("app_id"), QStringLiteral("app&id=1+2"));
    EXPECT_EQ(sent[0].query.size(), 1);
    EXPECT_EQ(sent[1].queryValue("q_track"), QStringLiteral("C++ & You"));
    EXPECT_EQ(sent[1].queryValue("q_artist"), QStringLiteral("Me & You"));
    // The six are app_id, usertoken, q_track, q_artist, page_size and page; a value that broke
    // apart would raise the count.
    EXPECT_EQ(sent[1].query.size(), 6);
}

TEST_F(MusixMatchProviderTest, ASlowReplyTimesOutAndTheTokenNeverReachesTheLog) {
    reply(QStringLiteral("macro.search"), endlessReply(stop));
    ConsoleCapture console;
    QCoro::Task<QList<Lyrics>> task = provider.searchLyrics(QStringLiteral("Song"), QStringLiteral("Band"));
    // Waits until the token and track requests have both reached the server. Moving the clock
    // earlier could time out the token request instead of the one under test.
    runUntil([&] { return server.requestCount() == 2; });
    // Moves fake time by the full request timeout, so the endless reply is given up without a real
    // wait.
    clock.advance(MusixMatchProvider::kRequestTimeout);
    const auto outcome = finish(std::move(task));
    const auto error = outcome.errorAs<TransportError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TransportError::Code::timedOut);
    EXPECT_FALSE(QString::fromUtf8(error->what()).contains(QLatin1String(kToken)));
    for (const QString& line : console.lines)
        EXPECT_FALSE(line.contains(QLatin1String(kToken)));
}

TEST(MusixMatchProviderParsing, TwoDigitTagsOfHundredthsOrWholeSeconds) {
    struct Case {
        const char* line;
        std::optional<double> time;
        const char* text;
    };
    // Seconds may exceed 59, so [00:75.00] is 75, and text in front of the tag is dropped. A
    // three-digit fraction, a one-digit minute, a tag without text and a second bracketed tag
    // after the time each give no line.
    const Case cases[] = {
        {"[00:12.34]Hello", 12.34, "Hello"},
        {"[01:02:03]Hi", 3723, "Hi"},
        {"[00:75.00]Late", 75, "Late"},
        {"intro [00:05.00]Go", 5, "Go"},
        {"[00:12.34] x", 12.34, "x"},
        {"[00:12.345]Hello", std::nullopt, nullptr},
        {"[0:12.34]Hello", std::nullopt, nullptr},
        {"[00:12.34]", std::nullopt, nullptr},
        {"[00:10.00][tr]Hallo", std::nullopt, nullptr},
        {"[AU:x]", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const auto line = MusixMatchProvider::parseLRCLine(QString::fromUtf8(c.line));
        // Asserted first, because the block below reads c.time whenever a line was parsed.
        ASSERT_EQ(line.has_value(), c.time.has_value()) << c.line;
        if (line) {
            EXPECT_DOUBLE_EQ(line->timestamp, *c.time) << c.line;
            EXPECT_EQ(line->text, QString::fromUtf8(c.text)) << c.line;
        }
    }
    FakeClock clock;
    // The text uses CRLF line ends, and none of them may leak into a value. The lyricist ends up
    // unset because an empty [au:] follows the filled one, and a time followed by spaces alone
    // adds no line.
    const Lyrics lyrics = MusixMatchProvider::parseLRC(
        QStringLiteral("[au:\tA \t]\r\n[00:12.34]   \r\n[au:]\r\n[by: B]\r\n[00:02.00]x\r\n"), QStringLiteral("M"));
    EXPECT_EQ(lyrics.lyricist, std::nullopt);
    EXPECT_EQ(lyrics.composer, QStringLiteral("B"));
    EXPECT_EQ(lyrics.lines, (QList<LyricLine>{{2, QStringLiteral("x"), std::nullopt}}));
}
