/*
 * Runs GDStudioProvider against a local HTTP server and checks the requests it sends, the outcome
 * it returns and the console lines it prints. hit(), array() and lyricBody() build reply bodies,
 * serve() hands them out by source or lyric id, and search() runs one lookup to its outcome.
 * asked() then turns the server's request log into short strings whose order can be compared. That
 * log grows until it is cleared, so the tests that loop over lookups clear it before each case.
 * The last three tests need no server and call the provider's parsing functions directly.
 */
#include "lyrics/GDStudioProvider.h"

#include "lyrics/GDStudioRateLimiter.h"
#include "lyrics/LyricsError.h"
#include "lyrics/ProviderTestSupport.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "platform/text/JsonDecoding.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace corvanel;
using namespace corvanel::test;
using Json = nlohmann::ordered_json;

namespace {

// The lines are out of time order, and the result must be sorted. The tag [ti:x] gives no line,
// and 0 s is not a usable time, which leaves 12.5, 20 and 31: just the three that the timestamp
// check asks for.
const char kLyric[] = "[ti:x]\n[00:31.00]fourth\n[00:12.50]second\n[00:00.00]first\n[00:20.00]third\n";

// id is the lyric id with song- in front, and source is not the source that was searched, so a
// provider that read the wrong field would send a lyric request that asked() shows as different.
Json hit(const char* name, std::initializer_list<const char*> artists, const char* lyricId,
         const char* album = "Album") {
    Json j = Json::object();
    j["id"] = std::string("song-") + lyricId;
    j["name"] = name;
    j["artist"] = Json::array();
    for (const char* a : artists)
        j["artist"].push_back(a);
    j["album"] = album;
    j["pic_id"] = "ignored";
    j["lyric_id"] = lyricId;
    j["source"] = "elsewhere";
    return j;
}

QByteArray array(std::initializer_list<Json> hits) { return QByteArray::fromStdString(Json(hits).dump()); }

QByteArray lyricBody(const char* lrc) {
    Json j = Json::object();
    j["lyric"] = lrc;
    j["tlyric"] = "[00:01.00]translation, never used";
    return QByteArray::fromStdString(j.dump());
}

// The GD Studio endpoint: one search reply per source, one lyric reply per
// lyric id; anything not set answers an empty search or an empty lyric.
void serve(LoopbackHttpServer& server, std::map<QString, HttpResponse> searches,
           std::map<QString, HttpResponse> lyrics = {}) {
    // The handler runs after serve() has returned, so it owns both maps. Tests that call serve()
    // again count on the new handler taking the place of the old one.
    server.on(QStringLiteral("/api.php"), [searches = std::move(searches), lyrics = std::move(lyrics)](
                                              const RecordedRequest& r) -> HttpResponse {
        if (r.queryValue("types") == u"search") {
            const auto it = searches.find(r.queryValue("source"));
            return it != searches.end() ? it->second : jsonReply(200, "[]");
        }
        const auto it = lyrics.find(r.queryValue("id"));
        return it != lyrics.end() ? it->second : jsonReply(200, "{\"lyric\":\"\"}");
    });
}

// One provider with three sources in a fixed order; the expected request lists follow that order.
class GDStudioProviderTest : public ::testing::Test {
protected:
    GDStudioProviderTest()
        : provider(QStringLiteral("GDStudio"), server.baseUrl() + QStringLiteral("/api.php"),
                   {QStringLiteral("netease"), QStringLiteral("kuwo"), QStringLiteral("tencent")}, &session,
                   &limiter) {
        // The lyrics id is made from this time: 1765497600250 ms appears as temp_1765497600.25.
        clock.setWallClock(QDateTime::fromMSecsSinceEpoch(1765497600250, Qt::UTC));
    }
    // The body runs before the members are destroyed, so the stop flag is raised for an endless
    // reply while the server still exists.
    ~GDStudioProviderTest() override { stop->store(true); }

    Outcome<QList<Lyrics>> search(const char* title = "Blue Bird", const char* artist = "Someone") {
        return finish(provider.searchLyrics(QString::fromUtf8(title), QString::fromUtf8(artist)));
    }
    // "types:source[:id]" per request, in order.
    QStringList asked() const {
        QStringList out;
        for (const RecordedRequest& r : server.requests()) {
            QString s = r.queryValue("types") + u':' + r.queryValue("source");
            if (r.queryValue("types") == u"lyric")
                s += u':' + r.queryValue("id");
            out << s;
        }
        return out;
    }

    // Declaration order matters: provider is built from the server's address and pointers to
    // session and limiter, so it stands after them and is destroyed before them.
    FakeClock clock;
    LoopbackHttpServer server;
    HttpSession session;
    GDStudioRateLimiter limiter;
    GDStudioProvider provider;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

TEST_F(GDStudioProviderTest, FirstSourceWithAMatchGivesItsLyrics) {
    // The first hit has the wrong title and must be passed over. The album holds an é that was
    // encoded twice and comes back as Albé.
    serve(server, {{"netease", jsonReply(200, array({hit("Other", {"Someone"}, "1"),
                                                     hit("Blue Bird", {"Someone", "Guest"}, "L2", "Alb\xc3\x83\xc2\xa9")}))}},
          {{"L2", jsonReply(200, lyricBody(kLyric))}});
    ConsoleCapture console;

    const auto outcome = search();
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    const Lyrics& lyrics = outcome.value->first();
    EXPECT_EQ(lyrics.source, QStringLiteral("GDStudio"));
    EXPECT_EQ(lyrics.id, QStringLiteral("temp_1765497600.25"));
    EXPECT_EQ(lyrics.origin, Lyrics::Origin::online);
    EXPECT_EQ(lyrics.matchedTitle, QStringLiteral("Blue Bird"));
    EXPECT_EQ(lyrics.matchedArtist, QStringLiteral("Someone, Guest"));
    EXPECT_EQ(lyrics.matchedAlbum, QStringLiteral("Albé"));
    EXPECT_EQ(lyrics.lyricist, std::nullopt);
    ASSERT_EQ(lyrics.lines.size(), 4);
    EXPECT_EQ(lyrics.lines.first().timestamp, 0.0);  // kept, though it does not count as usable
    EXPECT_EQ(lyrics.lines.first().text, QStringLiteral("first"));
    EXPECT_EQ(lyrics.lines.last().timestamp, 31.0);

    EXPECT_EQ(asked(), (QStringList{"search:netease", "lyric:netease:L2"}));
    const RecordedRequest searchRequest = server.requests().first();
    EXPECT_EQ(searchRequest.target, QByteArray("/api.php?types=search&source=netease&name=Blue%20Bird%20Someone&count=10"));
    EXPECT_EQ(searchRequest.header("User-Agent"), QByteArray("Corvanel/1.0"));
    // The search and the lyric request each take a place in the limiter's window.
    EXPECT_EQ(limiter.countInWindow(), 2);
    EXPECT_EQ(console.lines, (QStringList{
                                 QStringLiteral("      🔹 [GDStudio] Starting search for: 'Someone' - 'Blue Bird'"),
                                 QStringLiteral("      🔹 [GDStudio] [netease] Matched: 'Blue Bird' (lyric_id: L2)"),
                                 QStringLiteral("      ✅ [GDStudio] Parsed 4 lines (source: netease)"),
                             }));
}

// A 429 at either step ends the lookup with rateLimited, and kuwo is not tried; the 503 in the
// next test only skips its own source.
TEST_F(GDStudioProviderTest, ServerRateLimitAbortsEverySource) {
    for (const char* failing : {"search", "lyric"}) {
        server.clearRequests();
        if (QByteArray(failing) == "search")
            serve(server, {{"netease", jsonReply(429, "")}});
        else
            serve(server, {{"netease", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "L")}))}},
                  {{"L", jsonReply(429, "")}});
        ConsoleCapture console;
        const auto outcome = search();
        EXPECT_EQ(outcome.errorAs<LyricsError>(), LyricsError(LyricsError::Kind::rateLimited));
        EXPECT_TRUE(asked().filter(QStringLiteral("kuwo")).isEmpty());
        EXPECT_EQ(console.lines.last(), QStringLiteral("      🚫 [GDStudio] Rate limited, aborting all sources"));
        EXPECT_EQ(console.lines[console.lines.size() - 2],
                  QByteArray(failing) == "search"
                      ? QStringLiteral("      🚫 [GDStudio] Search HTTP 429 – rate limited by server")
                      : QStringLiteral("      🚫 [GDStudio] Lyric fetch HTTP 429 – rate limited by server"));
    }
}

// The 503 shows in the console but not in the outcome once kuwo delivers. tencent is not asked, as
// the lookup ends with the first lyrics.
TEST_F(GDStudioProviderTest, AFailingSourceIsSkippedWhenALaterOneHasLyrics) {
    serve(server,
          {{"netease", jsonReply(503, "<html>busy</html>")},
           {"kuwo", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "K")}))}},
          {{"K", jsonReply(200, lyricBody(kLyric))}});
    ConsoleCapture console;
    const auto outcome = search();
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    EXPECT_EQ(asked(), (QStringList{"search:netease", "search:kuwo", "lyric:kuwo:K"}));
    EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [GDStudio] Search HTTP 503 for source 'netease'")));
    EXPECT_TRUE(console.contains(QStringLiteral("      🔹 [GDStudio] No lyrics from 'netease', trying next source...")));
}

// Three ways to get a definite no: netease answers JSON without a lyric field, kuwo has lyrics
// whose four lines share the two times 1 and 2, and tencent has no matching hit. Since no request
// failed, the outcome is an empty list and not an error.
TEST_F(GDStudioProviderTest, OnlyDefiniteAnswersFromEverySourceGiveAnEmptyList) {
    serve(server,
          {{"netease", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "N")}))},
           {"kuwo", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "K")}))},
           {"tencent", jsonReply(200, array({hit("Unrelated", {"Nobody"}, "T")}))}},
          {{"N", jsonReply(200, "{\"other\":1}")},
           {"K", jsonReply(200, lyricBody("[00:01.00]a\n[00:01.00]b\n[00:01.00]c\n[00:02.00]d"))}});
    ConsoleCapture console;
    const auto outcome = search();
    ASSERT_TRUE(outcome.value) << "should be a definite answer";
    EXPECT_TRUE(outcome.value->isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [GDStudio] Insufficient timestamp diversity (only 2 unique values)")));
    EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [GDStudio] Invalid timestamps")));
    EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [GDStudio] [tencent] No matching result for 'Blue Bird' - 'Someone'")));
    EXPECT_EQ(console.lines.last(), QStringLiteral("      ⚠️ [GDStudio] No lyrics found from any source"));
}

// kuwo and tencent both answer with no hits, yet one unanswered source turns the whole outcome
// into an error, so a caller cannot mistake a failed lookup for a song without lyrics.
TEST_F(GDStudioProviderTest, AnUnansweredSourceMakesTheLookupFailInsteadOfSayingNone) {
    struct Case {
        const char* name;
        HttpResponse netease;
        HttpResponse lyric;
        bool decoding;
    };
    // The lyric response is left empty where the search itself fails and no lyric is asked for.
    // Cutting 5 bytes off a reply leaves JSON that does not parse; a numeric id does parse but is
    // still refused, because the field has to be a string.
    const Case cases[] = {
        {"search 503", jsonReply(503, ""), {}, false},
        {"search 404", jsonReply(404, ""), {}, false},
        {"search truncated", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "N")}).chopped(5)), {}, true},
        {"numeric id", jsonReply(200, "[{\"id\":1,\"name\":\"Blue Bird\",\"artist\":[\"Someone\"],\"album\":\"\","
                                      "\"lyric_id\":\"N\",\"source\":\"netease\"}]"),
         {}, true},
        {"artist not a list", jsonReply(200, "[{\"id\":\"1\",\"name\":\"Blue Bird\",\"artist\":\"Someone\","
                                             "\"album\":\"\",\"lyric_id\":\"N\",\"source\":\"netease\"}]"),
         {}, true},
        {"lyric 500", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "N")})), jsonReply(500, ""), false},
        {"lyric not JSON", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "N")})), jsonReply(200, "lyric"), true},
        {"lyric of wrong type", jsonReply(200, array({hit("Blue Bird", {"Someone"}, "N")})),
         jsonReply(200, "{\"lyric\":[1]}"), true},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        serve(server, {{"netease", c.netease}}, {{"N", c.lyric}});
        ConsoleCapture console;
        const auto outcome = search();
        EXPECT_FALSE(outcome.value) << c.name;
        if (c.decoding) {
            EXPECT_TRUE(outcome.errorAs<DecodingError>()) << c.name;
        } else {
            const auto error = outcome.errorAs<LyricsError>();
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->kind(), LyricsError::Kind::apiError) << c.name;
        }
        EXPECT_EQ(asked().filter(QStringLiteral("search:")).size(), 3) << c.name;  // every source was still tried
        EXPECT_TRUE(console.contains(QStringLiteral("      ⚠️ [GDStudio] [netease] Error: "))) << c.name;
    }
}

// Each pass goes through the hits before the next one starts, which is why a better match later in
// the reply beats a weaker one before it. The chosen hit is read from the lyric request, so the
// outcome of search() is not looked at.
TEST_F(GDStudioProviderTest, MatchingPassesPreferExactNamesInReplyOrder) {
    struct Case {
        const char* title;
        const char* artist;
        QByteArray hits;
        const char* chosen;  // lyric id, or null for none
    };
    const Case cases[] = {
        // Pass 2: the searched artist names several artists and contains the hit's.
        {"Blue Bird", "Someone feat. Other",
         array({hit("Blue Bird (TV Size)", {"Someone feat. Other"}, "A"), hit("Blue Bird", {"Someone"}, "B")}), "B"},
        // Pass 3: the name only contains the title.
        {"Blue Bird", "Someone", array({hit("Blue Bird (TV Size)", {"Someone"}, "C")}), "C"},
        // Pass 1 wins over an earlier hit that would pass 2.
        {"Blue Bird", "Someone",
         array({hit("Blue Bird", {"Someone Else"}, "D"), hit("Blue Bird", {"Someone"}, "E")}), "E"},
        // Pass 2 without several artists: the hit's artist contains the searched one.
        {"Blue Bird", "Someone", array({hit("Blue Bird", {"Someone Else"}, "F")}), "F"},
        // Case-insensitive, full case mapping.
        {"STRASSE", "ÉTÉ", array({hit("straße", {"été"}, "G"), hit("strasse", {"été"}, "H")}), "H"},
        {"Blue Bird", "Someone", array({hit("Red Bird", {"Someone"}, "I"), hit("Blue Bird", {""}, "J")}), nullptr},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        serve(server, {{"netease", jsonReply(200, c.hits)}});
        search(c.title, c.artist);
        const QStringList lyricRequests = asked().filter(QStringLiteral("lyric:netease:"));
        if (c.chosen)
            EXPECT_EQ(lyricRequests, QStringList{QStringLiteral("lyric:netease:") + QString::fromUtf8(c.chosen)})
                << c.title << " / " << c.artist;
        else
            EXPECT_TRUE(lyricRequests.isEmpty()) << c.title;
    }
}

// The search is for the proper Été, so names have to be repaired before they are matched, not just
// before they are shown. É is the bytes C3 89; read as Latin-1 and encoded again they become C3 83
// C2 89.
TEST_F(GDStudioProviderTest, WronglyDecodedNamesAndLyricsAreRepaired) {
    // "Été" by "Chanteuse", with the service's UTF-8 read as Latin-1.
    serve(server, {{"netease", jsonReply(200, array({hit("\xc3\x83\xc2\x89t\xc3\x83\xc2\xa9", {"Chanteuse"}, "M")}))}},
          {{"M", jsonReply(200, lyricBody("[00:01.00]\xc3\x83\xc2\xa9t\xc3\x83\xc2\xa9\n[00:02.00]b\n[00:03.00]c"))}});
    ConsoleCapture console;
    const auto outcome = search("Été", "Chanteuse");
    ASSERT_TRUE(outcome.value);
    ASSERT_EQ(outcome.value->size(), 1);
    EXPECT_EQ(outcome.value->first().matchedTitle, QStringLiteral("Été"));
    EXPECT_EQ(outcome.value->first().lines.first().text, QStringLiteral("été"));
    EXPECT_TRUE(console.contains(QStringLiteral("      🔹 [GDStudio] [netease] Matched: 'Été' (lyric_id: M)")));
}

TEST_F(GDStudioProviderTest, NoSourcesMeansNoRequestAndAnEmptyList) {
    GDStudioProvider none(QStringLiteral("GDStudio"), server.baseUrl() + QStringLiteral("/api.php"), {}, &session,
                          &limiter);
    ConsoleCapture console;
    // With no source there is nothing that could fail, so the outcome is an empty list rather than
    // an error.
    const auto outcome = finish(none.searchLyrics(QStringLiteral("Blue Bird"), QStringLiteral("Someone")));
    ASSERT_TRUE(outcome.value);
    EXPECT_TRUE(outcome.value->isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(console.lines, (QStringList{QStringLiteral("      🔹 [GDStudio] Starting search for: 'Someone' - 'Blue Bird'"),
                                          QStringLiteral("      ⚠️ [GDStudio] No lyrics found from any source")}));
}

TEST_F(GDStudioProviderTest, ASlowSourceTimesOutAndTheLookupReportsIt) {
    serve(server, {{"netease", endlessReply(stop)}});
    QCoro::Task<QList<Lyrics>> task = provider.searchLyrics(QStringLiteral("Blue Bird"), QStringLiteral("Someone"));
    // The clock may move only once the request has reached the server; an earlier advance could be
    // spent before the timeout has begun to run.
    runUntil([&] { return server.requestCount() == 1; });
    clock.advance(GDStudioProvider::kRequestTimeout);
    const auto outcome = finish(std::move(task));
    EXPECT_EQ(outcome.errorAs<TransportError>(), TransportError(TransportError::Code::timedOut));
    EXPECT_EQ(asked(), (QStringList{"search:netease", "search:kuwo", "search:tencent"}));
}

// Unlike a timeout, a cancel ends the whole lookup: the request count stays at one, so no further
// source is asked.
TEST_F(GDStudioProviderTest, CancellationStopsTheLookup) {
    serve(server, {{"netease", endlessReply(stop)}});
    CancellationToken token;
    QCoro::Task<QList<Lyrics>> task =
        provider.searchLyrics(QStringLiteral("Blue Bird"), QStringLiteral("Someone"), token);
    runUntil([&] { return server.requestCount() == 1; });
    token.cancel();
    EXPECT_EQ(finish(std::move(task)).errorAs<TransportError>(), TransportError(TransportError::Code::cancelled));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(GDStudioProviderParsing, LineTagsAndTimestamps) {
    struct Case {
        const char* line;
        std::optional<double> time;
        const char* text;
    };
    // The first time tag sets the time: 1:02.345 is 60 + 2.345 s, and 75 seconds are taken as they
    // are. Text before the tag is dropped. A second time tag stays in the text, whereas a tag such
    // as [tr] rejects the line, as does a single digit after the point or a colon in its place.
    const Case cases[] = {
        {"[1:02.345]Hello", 62.345, "Hello"},
        {"[01:02.34]Hello", 62.34, "Hello"},
        {"[00:75.00]Late", 75, "Late"},
        {"Intro [00:12.00]Words", 12, "Words"},
        {"[00:12.00][00:14.00]Twice", 12, "[00:14.00]Twice"},
        {"[00:12.00]", 12, ""},
        {"[01:02.3]Hello", std::nullopt, nullptr},
        {"[01:02:34]Hello", std::nullopt, nullptr},
        {"[00:12.00][tr]Translation", std::nullopt, nullptr},
        {"[offset:300]", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const auto line = GDStudioProvider::parseLRCLine(QString::fromUtf8(c.line));
        ASSERT_EQ(line.has_value(), c.time.has_value()) << c.line;
        if (line) {
            EXPECT_DOUBLE_EQ(line->timestamp, *c.time) << c.line;
            EXPECT_EQ(line->text, QString::fromUtf8(c.text)) << c.line;
        }
    }
    const auto lines = GDStudioProvider::parseLRC(QStringLiteral("[ti:x]\r\n  [00:02.00]b\t\r\n[00:01.00]a\u2028"));
    // parseLRC trims the lines, skips the title tag and keeps the order of the text, 2 before 1;
    // the sorting by time seen in the first lookup test is a separate step.
    EXPECT_EQ(lines, (QList<LyricLine>{{2, QStringLiteral("b"), std::nullopt}, {1, QStringLiteral("a"), std::nullopt}}));
}

TEST(GDStudioProviderParsing, TimestampChecksNeedThreeUsableAndThreeDistinctTimes) {
    const auto lyricsAt = [](std::initializer_list<double> times) {
        Lyrics l;
        for (double t : times)
            l.lines << LyricLine{t, QStringLiteral("x"), std::nullopt};
        return l;
    };
    ConsoleCapture console;
    EXPECT_FALSE(GDStudioProvider::validateTimestamps(lyricsAt({})));
    // Zero is not a usable time, so only the two 5.1 entries count; too few usable times fail
    // without a console line.
    EXPECT_FALSE(GDStudioProvider::validateTimestamps(lyricsAt({0, 0, 5.1, 5.1})));
    EXPECT_TRUE(console.lines.isEmpty());
    EXPECT_FALSE(GDStudioProvider::validateTimestamps(lyricsAt({1, 1, 1, 2})));
    EXPECT_EQ(console.lines, QStringList{QStringLiteral(
                                 "      ⚠️ [GDStudio] Insufficient timestamp diversity (only 2 unique values)")});
    EXPECT_TRUE(GDStudioProvider::validateTimestamps(lyricsAt({0, 12.5, 20, 31})));
    // 1, 2 and 3 are enough; 90000 and NaN are ignored and do not spoil the rest.
    EXPECT_TRUE(GDStudioProvider::validateTimestamps(lyricsAt({1, 2, 3, 90000, std::nan("")})));
    // 86400 s, a full day, is already out of range, which leaves two usable times.
    EXPECT_FALSE(GDStudioProvider::validateTimestamps(lyricsAt({1, 2, 86400})));
}

TEST(GDStudioProviderParsing, EncodingRepairOnlyTouchesUtf8ReadAsLatin1) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The repair takes each character as one Latin-1 byte and reads the bytes as UTF-8: U+00C3
    // U+00A9 gives C3 A9, which is é. In café the lone byte E9 is not valid UTF-8, so the text
    // stays. A single character above U+00FF, as in the mixed case, leaves the whole text as it
    // was, including the part that could be repaired.
    const Case cases[] = {
        {"\xc3\x83\xc2\xa9t\xc3\x83\xc2\xa9", "été"},
        {"plain ascii", "plain ascii"},
        {"café", "café"},   // Latin-1 text that is not UTF-8 underneath
        {"夜空", "夜空"},    // above U+00FF
        {"\xc3\x83\xc2\xa9 夜", "\xc3\x83\xc2\xa9 夜"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GDStudioProvider::fixEncoding(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
