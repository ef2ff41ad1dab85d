// Online lyrics: one track looked up through all three providers against a
// loopback server that answers every request after 50 ms, the search
// variants of a track, and decoding and parsing a 200-line LRC reply.
#include "BenchSupport.h"

#include "lyrics/GDStudioProvider.h"
#include "lyrics/GDStudioRateLimiter.h"
#include "lyrics/LRCLIBProvider.h"
#include "lyrics/LRCLIBResponse.h"
#include "lyrics/MusixMatchProvider.h"
#include "lyrics/SearchVariant.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "platform/text/JsonDecoding.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

using namespace corvanel;
using Json = nlohmann::ordered_json;

namespace {

// The handlers sleep this long and main subtracts the same constant per request, so both must keep
// using it.
constexpr int kLatencyMs = 50;
const QString kTitle = QStringLiteral("01 - Blue Bird (TV Size)");
const QString kArtist = QStringLiteral("Someone feat. Other");
const QString kFileName = QStringLiteral("01 - Blue Bird (TV Size).flac");
// The services know the song only by its plain names.
const QString kKnownTitle = QStringLiteral("Blue Bird");
// The handlers compare against these two exactly. The decorated title and artist above therefore
// miss, and a provider succeeds only with a variant that has been reduced to the plain names.
const QString kKnownArtist = QStringLiteral("Someone");

QString lrc(int lines) {
    QString s = QStringLiteral("[ti:Blue Bird]\n[ar:Someone]\n[au:Writer]\n");
    for (int i = 0; i < lines; ++i) {
        const int cs = i * 250;  // a line every 2.5 s
        s += QStringLiteral("[%1:%2.%3]Line %4 of the song, with a few more words &amp; a reference\n")
                 .arg(cs / 6000, 2, 10, QLatin1Char('0'))
                 .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
                 .arg(cs % 100, 2, 10, QLatin1Char('0'))
                 .arg(i);
    }
    return s;
}

QByteArray lrclibRecord(const QString& synced) {
    Json j;
    j["id"] = 1;
    j["trackName"] = "Blue Bird";
    j["artistName"] = "Someone";
    j["albumName"] = "Album";
    // The same length as the duration lookUp puts in its requests.
    j["duration"] = 215.0;
    j["plainLyrics"] = nullptr;
    j["syncedLyrics"] = synced.toStdString();
    return QByteArray::fromStdString(j.dump());
}

QByteArray envelope(const Json& body) {
    Json j;
    // Indexing a null JSON value with a key turns it into an object, so the nested levels come
    // into being here.
    j["message"]["header"]["status_code"] = 200;
    j["message"]["body"] = body;
    return QByteArray::fromStdString(j.dump());
}

test::HttpResponse json(const QByteArray& body) {
    test::HttpResponse r;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// All three services on one server, each answering after the latency.
void serveAll(test::LoopbackHttpServer& server, const QString& synced) {
    const auto delayed = [](std::function<test::HttpResponse(const test::RecordedRequest&)> f) {
        // The handler is captured by copy because the wrapper is called long after serveAll has
        // returned.
        return [f](const test::RecordedRequest& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLatencyMs));
            return f(r);
        };
    };
    const auto known = [](const QString& title, const QString& artist) {
        return title == kKnownTitle && artist == kKnownArtist;
    };
    const QByteArray record = lrclibRecord(synced);
    // This and the later handlers capture by value: the record, the hits and the texts are locals
    // of serveAll, and references to them would dangle once requests arrive.
    server.on(QStringLiteral("/api/get"), delayed([=](const test::RecordedRequest& r) {
                  // Both names must match. A lookup with the file's own title gets a 404 and costs
                  // one more delayed request.
                  if (!known(r.queryValue("track_name"), r.queryValue("artist_name"))) {
                      test::HttpResponse missing = json("{}");
                      missing.status = 404;
                      return missing;
                  }
                  return json(record);
              }));
    server.on(QStringLiteral("/api/search"), delayed([=](const test::RecordedRequest& r) {
                  // Here the query has the artist first, "Someone Blue Bird". A match wraps the
                  // one record in an array, anything else gets an empty array.
                  return json(r.queryValue("q") == kKnownArtist + u' ' + kKnownTitle ? "[" + record + "]" : "[]");
              }));

    Json hit;
    hit["id"] = "1";
    hit["name"] = "Blue Bird";
    hit["artist"] = Json::array({"Someone"});
    hit["album"] = "Album";
    hit["lyric_id"] = "77";
    hit["source"] = "netease";
    const QByteArray hits = QByteArray::fromStdString(Json::array({hit}).dump());
    const QByteArray lyric = QByteArray::fromStdString(Json{{"lyric", synced.toStdString()}}.dump());
    server.on(QStringLiteral("/api.php"), delayed([=](const test::RecordedRequest& r) {
                  // One path serves two kinds of request: types=lyric returns the text, every
                  // other value counts as a search.
                  if (r.queryValue("types") == u"lyric")
                      return json(lyric);
                  // The reverse order of the LRCLIB search: the title comes first, "Blue Bird
                  // Someone".
                  return json(r.queryValue("name") == kKnownTitle + u' ' + kKnownArtist ? hits : "[]");
              }));

    server.on(QStringLiteral("/ws/1.1/token.get"), delayed([](const test::RecordedRequest&) {
                  return json(envelope(Json{{"user_token", "token"}}));
              }));
    server.on(QStringLiteral("/ws/1.1/macro.search"), delayed([=](const test::RecordedRequest& r) {
                  Json list = Json::array();
                  // An unknown song still gets status 200, only with an empty track list, so the
                  // miss has to be read from the body.
                  if (known(r.queryValue("q_track"), r.queryValue("q_artist")))
                      list.push_back(Json{{"track", Json{{"track_id", 5}}}});
                  return json(envelope(Json{{"macro", Json{{"track_list", list}}}}));
              }));
    // Answers with the same text whatever track is asked for, since only the matching search hands
    // out an id.
    server.on(QStringLiteral("/ws/1.1/track.subtitle.get"), delayed([=](const test::RecordedRequest&) {
                  return json(envelope(Json{{"subtitle", Json{{"subtitle_body", synced.toStdString()}}}}));
              }));
}

// What the lyrics manager does for one track: the variants, then each
// provider in turn with one variant after the other until it has lyrics.
QCoro::Task<int> lookUp(QList<LyricsProviderProtocol*>& providers, QList<SearchVariant>& variants) {
    int found = 0;
    for (LyricsProviderProtocol* provider : providers) {
        for (const SearchVariant& v : variants) {
            LyricsSearchRequest request;
            request.title = v.title;
            request.artist = v.artist;
            request.duration = 215.0;
            request.fileName = kFileName;
            // Each search is awaited before the next one starts, so the time of a miss adds to the
            // time of the hit after it.
            const QList<Lyrics> lyrics = co_await provider->searchLyrics(request);
            if (!lyrics.isEmpty()) {
                // The break leaves only the loop over the variants. The next provider is still
                // asked, so the result counts providers with lyrics, at most one per provider.
                ++found;
                break;
            }
        }
    }
    co_return found;
}

// The coroutine keeps references, so the lists, the counter and the loop must live until it ends.
// In main they do, as the round waits for the loop before leaving the scope.
QCoro::Task<> runLookup(QList<LyricsProviderProtocol*>& providers, QList<SearchVariant>& variants, int& found,
                        QEventLoop& loop) {
    // An exception must not skip the quit below, or main would wait in the event loop forever. The
    // counter then keeps its 0 and main prints the shortfall.
    try {
        found = co_await lookUp(providers, variants);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lookup failed: %s\n", e.what());
    }
    loop.quit();
}

template <class Fn>
double medianMicros(int rounds, int iterations, Fn fn) {
    // Each sample is the mean of one round, which evens out calls too short to time singly. With
    // 15 samples the result is the one at index 7 after sorting. At least one round and one
    // iteration are needed.
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i)
            fn();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                        iterations);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    Console::setSink([](const QString&) {});  // the providers' progress lines
    const QString synced = lrc(200);

    // Lookup through all providers.
    test::LoopbackHttpServer server;
    // The routes are registered before any provider is given the server's address.
    serveAll(server, synced);
    HttpSession session;
    std::vector<double> lookupMs;
    int requests = 0;
    for (int round = 0; round < 3; ++round) {
        GDStudioRateLimiter limiter;  // a fresh window: the rounds exceed one window's budget
        GDStudioProvider gd(QStringLiteral("GDStudio"), server.baseUrl() + QStringLiteral("/api.php"),
                            {QStringLiteral("netease"), QStringLiteral("kuwo"), QStringLiteral("tencent")}, &session,
                            &limiter);
        LRCLIBProvider lrclib(QStringLiteral("LRCLIB"), server.baseUrl() + QStringLiteral("/api"), &session);
        MusixMatchProvider::Configuration config;
        config.name = QStringLiteral("MusixMatch");
        config.baseURL = server.baseUrl() + QStringLiteral("/ws/1.1/");
        config.appID = QStringLiteral("app");
        MusixMatchProvider musixmatch(config, &session);
        // Plain pointers to the objects of this round, which are declared earlier in the same
        // scope and so outlive the list.
        QList<LyricsProviderProtocol*> providers{&gd, &lrclib, &musixmatch};
        // Made before the clock starts: the variants have their own measurement further down.
        QList<SearchVariant> variants = makeSearchVariants(kTitle, kArtist, kFileName);

        // Resets the count, so requestCount below covers this round alone.
        server.clearRequests();
        int found = 0;
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        // The task starts running at once, up to its first suspension, so the start time has to be
        // taken before this call.
        QCoro::Task<> task = runLookup(providers, variants, found, loop);
        // If the task finished without suspending, its quit has already gone to a loop that was
        // not running, and exec would then never return.
        if (!task.isReady())
            loop.exec();
        lookupMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        requests = server.requestCount();
        // A shortfall is only printed. The figures are still reported, but they then include
        // searches that ran through all variants in vain.
        if (found != 3)
            std::fprintf(stderr, "only %d of 3 providers found the lyrics\n", found);
    }
    std::sort(lookupMs.begin(), lookupMs.end());
    // The median of three rounds, while the request count is that of the last round. If there were
    // 10 requests and a median of 520 ms, the overhead below would come to (520 - 500) / 10 = 2 ms
    // each.
    const double ms = lookupMs[lookupMs.size() / 2];
    bench::report("lyrics.lookup.ms", ms);
    bench::report("lyrics.lookup.requests", requests);
    // What the lookup costs beyond the server's latency.
    bench::report("lyrics.lookup.overhead_per_request_ms", (ms - requests * kLatencyMs) / requests);

    // Search variants of one track.
    qsizetype count = 0;
    // Adding up the sizes uses the results, and the sum decides the exit code at the end.
    bench::report("lyrics.variants.us", medianMicros(15, 200, [&] {
                      count += makeSearchVariants(kTitle, kArtist, kFileName).size();
                  }));

    // A 200-line reply: JSON decoding, LRC parsing, timestamp check.
    const QByteArray reply = lrclibRecord(synced);
    // Serves only for its parsing method and its name. No search is started on it, so the address
    // is not contacted.
    LRCLIBProvider parser(QStringLiteral("LRCLIB"), QStringLiteral("https://lrclib.net/api"), &session);
    bench::report("lyrics.lrc_parse.us", medianMicros(15, 50, [&] {
                      // Before a double colon the compiler ignores functions, so this json is the
                      // decoding scope and not the helper function json above.
                      const LRCLIBResponse record = LRCLIBResponse::decode(json::parse(reply));
                      // Dereferencing syncedLyrics is valid because lrclibRecord always writes
                      // that field.
                      count += parser.parseSyncedLyrics(*record.syncedLyrics, parser.name(), record.trackName,
                                                        record.artistName, record.albumName)
                                   .lines.size();
                  }));
    // Starts from the text itself, without JSON around it, so this figure and the one above do not
    // cover the same steps.
    bench::report("lyrics.lrc_parse_gdstudio.us",
                  medianMicros(15, 50, [&] { count += GDStudioProvider::parseLRC(GDStudioProvider::fixEncoding(synced)).size(); }));
    bench::report("lyrics.peak_rss_kib", double(bench::peakRssKiB()));
    // Fails only if none of the measured calls produced a variant or a line.
    return count > 0 ? 0 : 1;
}
