/*
 * Runs a lyrics provider against a loopback HTTP server and compares its result, the requests it
 * sent and its console output with fixed expectations. The usual flow is to register replies for
 * /api/get and /api/search, run the search coroutine to its end and inspect the outcome. The
 * server records what it receives, so a test can tell which endpoints were asked and in what
 * order. The later tests leave the server out and call the line parser, the text parser and the
 * JSON record type directly.
 */
#include "lyrics/LRCLIBProvider.h"

#include "lyrics/LRCLIBResponse.h"
#include "lyrics/LyricsError.h"
#include "lyrics/ProviderTestSupport.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/text/JsonDecoding.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvanel;
using namespace corvanel::test;
using Json = nlohmann::ordered_json;

namespace {

// The lines are out of order on purpose, and two share 10 seconds, so both sorting and the order
// of equal times are tested. The padded au value and the escaped ampersand check trimming and
// entity decoding.
const char kSynced[] = "[ti:Blue Bird]\n[ar:Someone]\n[au: Lyric Writer ]\n[by:Composer]\n"
                       "[00:20.00]third\n[00:10.00]first\n[00:10.00]second\n[00:05.500]intro &amp; more\n";

// Builds one record as the service would send it. Taking the lyrics as Json lets a caller pass
// nullptr for a JSON null or a string for text, two cases the provider has to tell apart from
// usable lyrics.
QByteArray record(const char* track, const Json& synced, const Json& plain = nullptr) {
    Json j = Json::object();
    j["id"] = 42;
    j["trackName"] = track;
    j["artistName"] = "Someone";
    j["albumName"] = "Album";
    j["duration"] = 215.5;
    j["plainLyrics"] = plain;
    j["syncedLyrics"] = synced;
    return QByteArray::fromStdString(j.dump());
}

class LRCLIBProviderTest : public ::testing::Test {
protected:
    // The provider is built from the server's address and a pointer to the session, so both
    // members must stay declared before it.
    LRCLIBProviderTest() : provider(QStringLiteral("LRCLIB"), server.baseUrl() + QStringLiteral("/api"), &session) {
        // Midnight UTC on this day is 1765497600 seconds after the epoch, the number expected in
        // the generated lyrics id.
        clock.setWallClock(QDateTime(QDate(2025, 12, 12), QTime(0, 0), Qt::UTC));
    }
    // Raises the flag before any member is destroyed, so a reply that was given it can stop while
    // the server still exists.
    ~LRCLIBProviderTest() override { stop->store(true); }

    // Drives the coroutine to completion and keeps either its value or its exception, so tests can
    // examine failures without try blocks.
    Outcome<QList<Lyrics>> search(const LyricsSearchRequest& request) {
        return finish(provider.searchLyrics(request));
    }
    static LyricsSearchRequest request(const QString& title = QStringLiteral("Blue Bird"),
                                       const QString& artist = QStringLiteral("Someone")) {
        LyricsSearchRequest r;
        r.title = title;
        r.artist = artist;
        return r;
    }
    // Lists the request paths in the order received since the last clearRequests().
    QStringList paths() const {
        QStringList out;
        for (const RecordedRequest& r : server.requests())
            out << r.path;
        return out;
    }

    FakeClock clock;
    LoopbackHttpServer server;
    HttpSession session;
    LRCLIBProvider provider;
    // Shared ownership lets a reply keep the flag valid even after the fixture has gone.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// Covers the whole successful path: one request to /api/get, names taken from the reply and not
// from the request, tags moved into their own fields, and lines sorted by time.
TEST_F(LRCLIBProviderTest, ExactLookupGivesParsedSortedLyricsWithTheMatchedNames) {
    server.on(QStringLiteral("/api/get"), jsonReply(200, record("Blue Bird (Matched)", kSynced)));
    ConsoleCapture console;
    LyricsSearchRequest r = request();
    r.album = QStringLiteral("Album");
    r.duration = 215.5;

    const auto outcome = search(r);
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    const Lyrics& lyrics = outcome.value->first();
    EXPECT_EQ(lyrics.source, QStringLiteral("LRCLIB"));
    EXPECT_EQ(lyrics.origin, Lyrics::Origin::online);
    EXPECT_EQ(lyrics.id, QStringLiteral("temp_1765497600.0"));
    EXPECT_EQ(lyrics.downloadedAt, clock.now());
    EXPECT_EQ(lyrics.matchedTitle, QStringLiteral("Blue Bird (Matched)"));
    EXPECT_EQ(lyrics.matchedArtist, QStringLiteral("Someone"));
    EXPECT_EQ(lyrics.matchedAlbum, QStringLiteral("Album"));
    EXPECT_EQ(lyrics.lyricist, QStringLiteral("Lyric Writer"));
    EXPECT_EQ(lyrics.composer, QStringLiteral("Composer"));
    EXPECT_EQ(lyrics.language, std::nullopt);
    // Sorting has to be stable: "first" and "second" both stand at 10 seconds and keep the order
    // they had in the text. The three-digit fraction .500 gives 5.5.
    const QList<LyricLine> expected{{5.5, QStringLiteral("intro & more"), std::nullopt},
                                    {10, QStringLiteral("first"), std::nullopt},
                                    {10, QStringLiteral("second"), std::nullopt},
                                    {20, QStringLiteral("third"), std::nullopt}};
    EXPECT_EQ(lyrics.lines, expected);

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest sent = server.requests().first();
    EXPECT_EQ(sent.path, QStringLiteral("/api/get"));
    EXPECT_EQ(sent.header("User-Agent"), QByteArray("Corvanel/1.0"));
    // Compared as a list, so the order of the items counts too. The duration 215.5 goes out as the
    // whole number 216.
    EXPECT_EQ(sent.query, (QList<QPair<QString, QString>>{{"track_name", "Blue Bird"},
                                                          {"artist_name", "Someone"},
                                                          {"album_name", "Album"},
                                                          {"duration", "216"}}));
    // The full console output is compared, so an added, missing or reordered message fails here.
    // The character count is that of the raw text, before any parsing.
    EXPECT_EQ(console.lines, (QStringList{
                                 QStringLiteral("      🔹 [LRCLIB] Starting search for: 'Someone' - 'Blue Bird'"),
                                 QStringLiteral("      🔹 [LRCLIB] HTTP Status: 200"),
                                 QStringLiteral("      ✅ [LRCLIB] Got synced lyrics (%1 characters)")
                                     .arg(QString::fromUtf8(kSynced).size()),
                                 QStringLiteral("      ✅ [LRCLIB] Parsed 4 lines"),
                                 QStringLiteral("      ✅ [LRCLIB] Found lyrics via /api/get"),
                             }));
}

// Both endpoints answer with nothing found, so each pass of the loop produces one request to each
// and both query forms can be checked.
TEST_F(LRCLIBProviderTest, QueryValuesAreEncodedAsDataAndOptionalItemsLeftOut) {
    server.on(QStringLiteral("/api/get"), jsonReply(404, "{}"));
    server.on(QStringLiteral("/api/search"), jsonReply(200, "[]"));
    struct Case {
        std::optional<double> duration;
        const char* sent;
    };
    // Halves round up, even from 0.5 to 1, where rounding to even would give 0. The null entry
    // skips the exact comparison, and the size check after the loop covers that value.
    for (const Case& c : {Case{215.49, "215"}, Case{0.5, "1"}, Case{1e300, nullptr}}) {
        server.clearRequests();
        LyricsSearchRequest r = request(QStringLiteral("C++ 100%"), QStringLiteral("Me & You"));
        r.duration = c.duration;
        const auto outcome = search(r);
        ASSERT_TRUE(outcome.value);
        EXPECT_TRUE(outcome.value->isEmpty());
        ASSERT_EQ(paths(), (QStringList{"/api/get", "/api/search"}));
        const RecordedRequest get = server.requests()[0];
        EXPECT_EQ(get.queryValue("track_name"), QStringLiteral("C++ 100%"));
        EXPECT_EQ(get.queryValue("artist_name"), QStringLiteral("Me & You"));
        // Looks at the raw target, since decoded values would hide the encoding. The plus signs
        // must be sent as %2B because many servers read a bare plus as a space, and the percent
        // sign must itself be escaped.
        EXPECT_TRUE(get.target.contains("C%2B%2B%20100%25")) << get.target.constData();
        EXPECT_FALSE(get.target.contains("album_name"));
        if (c.sent) {
            EXPECT_EQ(get.queryValue("duration"), QString::fromLatin1(c.sent));
        }
        const RecordedRequest find = server.requests()[1];
        // The fallback sends a single item with the artist first, then a space and the title;
        // album and duration play no part in it.
        EXPECT_EQ(find.query, (QList<QPair<QString, QString>>{{"q", "Me & You C++ 100%"}}));
    }
    // A duration of 1e300 is written in full, never converted to an integer.
    EXPECT_EQ(server.requests()[0].queryValue("duration").size(), 301);
}

// A 404 from the exact lookup is the signal to try the search endpoint, not a failure.
TEST_F(LRCLIBProviderTest, NotFoundFallsBackToTheFirstSearchRecordWithSyncedLyrics) {
    server.on(QStringLiteral("/api/get"), jsonReply(404, "{\"message\":\"Failed to find specified track\"}"));
    // Null and empty synced lyrics are both passed over, even when plain lyrics are present. The
    // third record wins with its two lines, and the fourth, though usable, is not returned.
    const QByteArray array = "[" + record("Null", nullptr, "plain") + "," + record("Empty", "") + "," +
                             record("Third", "[00:01.00]a\n[00:02.00]b") + "," + record("Fourth", "[00:09.00]z") +
                             "]";
    server.on(QStringLiteral("/api/search"), jsonReply(200, array));
    ConsoleCapture console;

    const auto outcome = search(request());
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    EXPECT_EQ(outcome.value->first().matchedTitle, QStringLiteral("Third"));
    EXPECT_EQ(outcome.value->first().lines.size(), 2);
    EXPECT_TRUE(console.contains(QStringLiteral("      🔹 [LRCLIB] Trying fallback search endpoint...")));
    EXPECT_TRUE(console.contains(QStringLiteral("      ✅ [LRCLIB] Found lyrics via /api/search")));
}

// A 200 reply without synced lyrics is treated like a miss, so the search endpoint is still asked.
// Its empty array then gives a successful empty list, which callers can tell apart from an error.
TEST_F(LRCLIBProviderTest, PlainLyricsOnlyCountAsNothingAndAnEmptySearchIsADefiniteNo) {
    server.on(QStringLiteral("/api/get"), jsonReply(200, record("Blue Bird", nullptr, "just words")));
    server.on(QStringLiteral("/api/search"), jsonReply(200, "[]"));
    ConsoleCapture console;

    const auto outcome = search(request());
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(outcome.value->isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [LRCLIB] No synced lyrics available")));
    EXPECT_EQ(console.lines.last(), QStringLiteral("      ⚠️ [LRCLIB] No lyrics found"));
}

// A failed service must not look like a song without lyrics, so the status is passed on as an
// error.
TEST_F(LRCLIBProviderTest, ServiceFailuresAreErrorsNotAnEmptyAnswer) {
    struct Case {
        int getStatus;
        int searchStatus;
        QStringList asked;
        int reported;
    };
    // A status other than 404 from the first endpoint ends the search there, as the lists of asked
    // paths show. After a 404 the second endpoint's status is the one reported. In the first three
    // rows the search would answer 200 with an empty array, so a wrong fallback would show up as
    // an empty success.
    const Case cases[] = {
        {503, 200, {"/api/get"}, 503},
        {429, 200, {"/api/get"}, 429},
        {500, 200, {"/api/get"}, 500},
        {404, 503, {"/api/get", "/api/search"}, 503},
        {404, 429, {"/api/get", "/api/search"}, 429},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        server.on(QStringLiteral("/api/get"), jsonReply(c.getStatus, "{}"));
        server.on(QStringLiteral("/api/search"), jsonReply(c.searchStatus, "[]"));
        const auto outcome = search(request());
        const auto error = outcome.errorAs<LyricsError>();
        ASSERT_TRUE(error) << c.getStatus << "/" << c.searchStatus;
        EXPECT_EQ(*error, LyricsError::apiError(c.reported));
        EXPECT_EQ(paths(), c.asked);
    }
}

// A reply that cannot be decoded is an error of its own and does not trigger the fallback.
TEST_F(LRCLIBProviderTest, UnreadableRepliesFailWithTheDecodingError) {
    struct Case {
        const char* name;
        int getStatus;
        QByteArray getBody;
        QByteArray searchBody;
    };
    // The first six rows spoil the exact lookup while the search offers a valid empty array, so
    // falling back would return an empty list and fail the check. A single field of the wrong type
    // rejects the record, even when its lyrics are usable, as with the textual id. The last three
    // rows reach the search through a 404.
    const Case cases[] = {
        {"truncated record", 200, record("T", kSynced).chopped(10), "[]"},
        {"synced lyrics as a number", 200, "{\"syncedLyrics\":5}", "[]"},
        {"id as text", 200, "{\"id\":\"42\",\"syncedLyrics\":\"[00:01.00]a\"}", "[]"},
        {"record is an array", 200, "[]", "[]"},
        {"invalid UTF-8", 200, "{\"syncedLyrics\":\"[00:01.00]\xff\xfe\"}", "[]"},
        {"deep nesting", 200, QByteArray(5000, '[') + QByteArray(5000, ']'), "[]"},
        {"search is an object", 404, "{}", "{\"a\":1}"},
        {"search element of wrong type", 404, "{}", "[{\"trackName\":[\"x\"]}]"},
        {"search element null", 404, "{}", "[null]"},
    };
    for (const Case& c : cases) {
        server.on(QStringLiteral("/api/get"), jsonReply(c.getStatus, c.getBody));
        server.on(QStringLiteral("/api/search"), jsonReply(200, c.searchBody));
        const auto outcome = search(request());
        EXPECT_TRUE(outcome.errorAs<DecodingError>()) << c.name;
    }
}

// Synced text that is present but yields no timed line gives noTimestamps, whichever endpoint it
// came from. The length tag holds digits and a colon, yet does not count as a time.
TEST_F(LRCLIBProviderTest, LyricsWithoutUsableLinesFailAndEndTheSearch) {
    server.on(QStringLiteral("/api/get"), jsonReply(200, record("T", "[ti:A]\n[ar:B]\n[al:C]\n[length:03:20]")));
    ConsoleCapture console;
    const auto outcome = search(request());
    EXPECT_EQ(outcome.errorAs<LyricsError>(), LyricsError(LyricsError::Kind::noTimestamps));
    // The lookup did return lyrics, so the search endpoint is not asked for a better record.
    EXPECT_EQ(paths(), QStringList{"/api/get"});
    EXPECT_EQ(console.lines.last(), QStringLiteral("      ⚠️ [LRCLIB] Invalid timestamps"));

    server.clearRequests();
    server.on(QStringLiteral("/api/get"), jsonReply(404, "{}"));
    server.on(QStringLiteral("/api/search"), jsonReply(200, "[" + record("T", "[offset:500]\nno tags") + "]"));
    EXPECT_EQ(search(request()).errorAs<LyricsError>(), LyricsError(LyricsError::Kind::noTimestamps));
}

// Covers an oversized body, two refused redirects and a reply that does not end. Each must surface
// as a transport error, not as a decoding error or an empty list.
TEST_F(LRCLIBProviderTest, HostileTransfersEndInATransportError) {
    // The body is well-formed JSON of 5242884 bytes, four more than 5 MiB, so the size alone is
    // what makes it fail.
    server.on(QStringLiteral("/api/get"), jsonReply(200, "[\"" + QByteArray(5 << 20, 'x') + "\"]"));
    EXPECT_EQ(search(request()).errorAs<TransportError>(), TransportError(TransportError::Code::dataLengthExceedsMaximum));

    server.on(QStringLiteral("/api/get"), redirectTo("file:///etc/passwd"));
    EXPECT_TRUE(search(request()).errorAs<TransportError>());

    server.on(QStringLiteral("/api/get"), redirectTo("http://localhost:1/api/get"));
    EXPECT_EQ(search(request()).errorAs<TransportError>(), TransportError(TransportError::Code::redirectNotAllowed));

    server.clearRequests();
    server.on(QStringLiteral("/api/get"), endlessReply(stop));
    QCoro::Task<QList<Lyrics>> task = provider.searchLyrics(request());
    // The request has to reach the server before the clock moves; otherwise the timeout would not
    // be tested against a transfer under way.
    runUntil([&] { return server.requestCount() == 1; });
    clock.advance(LRCLIBProvider::kRequestTimeout);
    EXPECT_EQ(finish(std::move(task)).errorAs<TransportError>(), TransportError(TransportError::Code::timedOut));
    // A timeout ends the whole search; it is not followed by a try at the second endpoint.
    EXPECT_EQ(paths(), QStringList{"/api/get"});
}

// The base address is judged when a search starts, not in the constructor, which accepts all three
// strings. The ftp address is a proper URL, so the scheme has to be checked as well as the syntax.
TEST_F(LRCLIBProviderTest, ABaseURLThatIsNotHttpIsAnInvalidURL) {
    for (const char* base : {"file:///tmp/api", "not a url", "ftp://127.0.0.1/api"}) {
        LRCLIBProvider bad(QStringLiteral("LRCLIB"), QString::fromLatin1(base), &session);
        EXPECT_EQ(finish(bad.searchLyrics(QStringLiteral("T"), QStringLiteral("A"))).errorAs<LyricsError>(),
                  LyricsError(LyricsError::Kind::invalidURL))
            << base;
    }
    // The fixture's server must stay untouched, which shows that the error came before any
    // request.
    EXPECT_EQ(server.requestCount(), 0);
}

// An empty time in the table means that the line is rejected, and its text is then not read.
TEST(LRCLIBProviderParsing, LinesNeedTwoDigitMinutesAndSecondsAndTwoOrThreeFractionDigits) {
    struct Case {
        const char* line;
        std::optional<double> time;
        const char* text;
    };
    // Minutes count as 60 seconds, so 01:02.50 is 62.5. Seconds above 59 are accepted as written,
    // a tag may follow other text, which is dropped, and a line with a translation marker is
    // rejected. Digits of another script match the pattern but give the time 0.
    const Case cases[] = {
        {"[01:02.50]Hello", 62.5, "Hello"},
        {"[01:02.500]Hello", 62.5, "Hello"},
        {"[00:12.345]Hello", 12.345, "Hello"},
        {"[00:75.00]Late", 75, "Late"},
        {"intro [00:05.00]Go", 5, "Go"},
        {"[00:05.00]", 5, ""},
        {"[00:10.00][TR]Hallo", std::nullopt, nullptr},
        {"[1:02.50]Hello", std::nullopt, nullptr},
        {"[01:02]Hello", std::nullopt, nullptr},
        {"[01:02:50]Hello", std::nullopt, nullptr},
        {"[01:02.5]Hello", std::nullopt, nullptr},
        {"no tag", std::nullopt, nullptr},
        {"[٠١:٠٢.٥٠]Other digits", 0, "Other digits"},
    };
    for (const Case& c : cases) {
        const auto line = LRCLIBProvider::parseLRCLine(QString::fromUtf8(c.line));
        ASSERT_EQ(line.has_value(), c.time.has_value()) << c.line;
        if (line) {
            EXPECT_DOUBLE_EQ(line->timestamp, *c.time) << c.line;
            EXPECT_EQ(line->text, QString::fromUtf8(c.text)) << c.line;
            EXPECT_EQ(line->translatedText, std::nullopt);
        }
    }
}

// Uses parseSyncedLyrics alone, so the session carries no request and the address is not
// contacted.
TEST(LRCLIBProviderParsing, TagsLineEndingsAndOrder) {
    FakeClock clock;
    HttpSession session;
    LRCLIBProvider provider(QStringLiteral("LRCLIB"), QStringLiteral("https://lrclib.net/api"), &session);
    const QString text = QStringLiteral(
        "[au: Somebody ]\r\n[au:]\r\n[by:Maker]\r\n[AU:x]\r\n[offset:+500]\r\n[00:20.00]b\r\n[00:10.00]a\r\n");
    const Lyrics lyrics = provider.parseSyncedLyrics(text, QStringLiteral("S"), std::nullopt, QStringLiteral("Ar"),
                                                     std::nullopt);
    // The upper-case tag comes after the empty one and would have set the lyricist again, so tag
    // names are matched by case here.
    EXPECT_EQ(lyrics.lyricist, std::nullopt);  // the later empty tag clears it
    EXPECT_EQ(lyrics.composer, QStringLiteral("Maker"));
    // The offset tag has no effect in this parser: the times stay 10 and 20, where half a second
    // less would be 9.5 and 19.5. The texts also carry no carriage return from the line endings.
    EXPECT_EQ(lyrics.lines, (QList<LyricLine>{{10, QStringLiteral("a"), std::nullopt},
                                              {20, QStringLiteral("b"), std::nullopt}}));
    EXPECT_EQ(lyrics.matchedArtist, QStringLiteral("Ar"));
    EXPECT_EQ(lyrics.source, QStringLiteral("S"));
    EXPECT_TRUE(lyrics.id.startsWith(QStringLiteral("temp_")));
}

// Null and missing keys both become an empty optional, and unknown keys are ignored. Encoding
// therefore drops the null artistName instead of writing it back, and keeps a fixed key order.
TEST(LRCLIBResponse, DecodesOptionalFieldsAndEncodesOnlyPresentOnes) {
    const auto r = LRCLIBResponse::decode(json::parse(
        R"({"id":7,"trackName":"T","artistName":null,"duration":200.5,"unknown":[1],"syncedLyrics":"[00:01.00]x"})"));
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.trackName, QStringLiteral("T"));
    EXPECT_EQ(r.artistName, std::nullopt);
    EXPECT_EQ(r.duration, 200.5);
    EXPECT_EQ(r.encode().dump(), R"({"id":7,"trackName":"T","duration":200.5,"syncedLyrics":"[00:01.00]x"})");
    // A present value of the wrong type throws; it is not treated as missing.
    EXPECT_THROW(LRCLIBResponse::decode(json::parse(R"({"duration":"3:20"})")), DecodingError);
}
