// The feed loader against a real loopback server.

#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "podcasts/PodcastFeedLoader.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QThread>
#include <gtest/gtest.h>
#include <zlib.h>

namespace corvanel {
namespace {

using test::HttpResponse;
using test::LoopbackHttpServer;
using test::RecordedRequest;

// A small feed with one playable item. The title is inserted without escaping, so pass text that
// has no XML special characters.
QByteArray smallFeed(const QByteArray& title = "Show") {
    return "<?xml version=\"1.0\"?><rss><channel><title>" + title +
           "</title><item><title>E1</title><enclosure url=\"https://a.example/1.mp3\" type=\"audio/mpeg\"/></item>"
           "</channel></rss>";
}

QByteArray gzipped(const QByteArray& data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format, to match the Content-Encoding the server announces.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single deflate call with Z_FINISH has room to
    // write everything. Without that room the output would be cut short.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer down to what was written; the unused zeros would otherwise follow the gzip
    // data.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The outcome of one load, with the error sorted by type. A success sets the result; a rule of the
// loader or a failure in the transport sets its own error field. An exception of another type
// leaves the three fields empty.
struct Loaded {
    std::optional<PodcastFeedLoadResult> result;
    std::optional<PodcastFeedLoadError> loadError;
    std::optional<TransportError> transportError;
};

// Runs one load to its end on the calling thread. The loader is a local object, which works
// because finish returns after the task is done with it.
Loaded load(HttpSession& session, const QUrl& url, std::optional<QString> etag = std::nullopt,
            std::optional<QString> lastModified = std::nullopt, qint64 limit = PodcastFeedLoader::kLibraryMaximumBytes) {
    PodcastFeedLoader loader(session, limit);
    auto outcome = test::finish(loader.load(url, etag, lastModified));
    return {outcome.value, outcome.errorAs<PodcastFeedLoadError>(), outcome.errorAs<TransportError>()};
}

class PodcastFeedLoaderTest : public ::testing::Test {
protected:
    // Declared before the session, so the session is destroyed first and the server outlasts its
    // connections.
    LoopbackHttpServer server;
    HttpSession session;
};

TEST_F(PodcastFeedLoaderTest, ConditionalRequestAndValidators) {
    // The handler compares the header exactly, so a 304 proves that the loader trimmed the spaces
    // around the validator before sending it.
    server.on(QStringLiteral("/feed"), [](const RecordedRequest& r) {
        if (r.header("If-None-Match") == "\"v1\"")
            return HttpResponse{304, {}, {}};
        // The mixed case and the charset parameter check that the content type is compared without
        // regard to either.
        return HttpResponse{200, {{"Content-Type", "Application/RSS+XML; charset=utf-8"}, {"ETag", "\"v1\""},
                                  {"Last-Modified", "Tue, 10 Jun 2025 04:00:00 GMT"}}, smallFeed()};
    });
    // Blank validators count as none. Sent as they are, they would be meaningless conditions, so
    // both headers must be absent from the request.
    const Loaded first = load(session, server.url(QStringLiteral("/feed")), QStringLiteral("  "), QStringLiteral(" "));
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->kind, PodcastFeedLoadResult::Kind::modified);
    EXPECT_EQ(first.result->channel.title, "Show");
    EXPECT_EQ(first.result->metadata.etag, "\"v1\"");
    EXPECT_EQ(first.result->metadata.lastModified, "Tue, 10 Jun 2025 04:00:00 GMT");
    const RecordedRequest sent = server.requests().last();
    EXPECT_FALSE(sent.hasHeader("If-None-Match"));
    EXPECT_FALSE(sent.hasHeader("If-Modified-Since"));
    EXPECT_EQ(sent.header("Accept"), "application/rss+xml, application/xml, text/xml;q=0.9, */*;q=0.1");
    EXPECT_TRUE(sent.header("User-Agent").contains("Kavio"));

    const Loaded second = load(session, server.url(QStringLiteral("/feed")), QStringLiteral(" \"v1\" "),
                               QStringLiteral("Tue, 10 Jun 2025 04:00:00 GMT"));
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.result->kind, PodcastFeedLoadResult::Kind::notModified);
    // No validators in the 304: the ones sent come back as given.
    EXPECT_EQ(second.result->metadata.etag, " \"v1\" ");
    EXPECT_EQ(server.requests().last().header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(server.requests().last().header("If-Modified-Since"), "Tue, 10 Jun 2025 04:00:00 GMT");
}

// A missing or unusable content type is not an error in itself. An empty type and ";;" pass
// whatever the path, while "; ;x" passes for a path ending in .xml and fails for /f. The
// octet-stream case shows that an HTML body does not cause a refusal when the declared type is
// accepted.
TEST_F(PodcastFeedLoaderTest, StatusTypeAndSchemeRules) {
    struct Case {
        const char* name;
        QString path;
        HttpResponse response;
        std::optional<PodcastFeedLoadError> error;
    } cases[] = {
        {"404", "/a", {404, {}, "gone"}, PodcastFeedLoadError(PodcastFeedLoadError::Code::httpStatus, 404)},
        {"html", "/b", {200, {{"Content-Type", "text/html; charset=utf-8"}}, smallFeed()},
         PodcastFeedLoadError(PodcastFeedLoadError::Code::unsupportedContentType)},
        {"no type", "/c", {200, {{"Content-Type", ""}}, smallFeed()}, std::nullopt},
        {"semicolons only", "/d", {200, {{"Content-Type", ";;"}}, smallFeed()}, std::nullopt},
        {"blank type, xml extension", "/e.xml", {200, {{"Content-Type", "; ;x"}}, smallFeed()}, std::nullopt},
        {"blank type, other extension", "/f", {200, {{"Content-Type", "; ;x"}}, smallFeed()},
         PodcastFeedLoadError(PodcastFeedLoadError::Code::unsupportedContentType)},
        {"octet stream html", "/g", {200, {{"Content-Type", "application/octet-stream"}}, "<html>hi</html>"}, std::nullopt},
    };
    for (const Case& c : cases) {
        server.on(c.path, c.response);
        const Loaded loaded = load(session, server.url(c.path));
        // Compares optionals, so a case without an expected error also fails if an error turns up.
        EXPECT_EQ(loaded.loadError, c.error) << c.name;
        EXPECT_EQ(loaded.result.has_value(), !c.error.has_value()) << c.name;
    }
    // The count from before the loop shows afterwards that the refused addresses caused no request
    // to the server. The second address has no scheme at all: it parses as a relative path.
    const int before = server.requestCount();
    for (const char* url : {"ftp://127.0.0.1/feed", "feed.example/rss", "file:///etc/passwd"}) {
        const Loaded loaded = load(session, QUrl(QString::fromLatin1(url)));
        EXPECT_EQ(loaded.loadError, PodcastFeedLoadError(PodcastFeedLoadError::Code::unsupportedScheme)) << url;
    }
    EXPECT_EQ(server.requestCount(), before);
    server.on(QStringLiteral("/caps"), HttpResponse{200, {{"Content-Type", "text/xml"}}, smallFeed()});
    // URL schemes ignore case, so the check must not refuse an address written with HTTP.
    EXPECT_TRUE(load(session, QUrl(server.baseUrl().replace("http", "HTTP") + "/caps")).result);
}

TEST_F(PodcastFeedLoaderTest, SizeLimitAnnouncedChunkedAndCompressed) {
    const qint64 limit = 64 * 1024;
    QByteArray exact = smallFeed();
    // Pads the feed with spaces, which XML allows after the root element, to exactly 65536 bytes.
    // That size must still load, and /over with one byte more must not.
    exact += QByteArray(limit - exact.size(), ' ');
    server.on(QStringLiteral("/exact"), HttpResponse{200, {{"Content-Type", "text/xml"}}, exact});
    server.on(QStringLiteral("/over"), HttpResponse{200, {{"Content-Type", "text/xml"}}, exact + " "});
    auto chunks = std::make_shared<int>(0);
    HttpResponse endless{200, {{"Content-Type", "text/xml"}}, {}};
    // The stream has no end and announces no length, so the load can finish just by the loader
    // counting what arrives. With pieces of 8192 bytes, eight reach the limit of 65536 and the
    // ninth passes it.
    endless.stream = [chunks]() -> std::optional<QByteArray> {
        ++*chunks;
        return QByteArray(8192, 'x');
    };
    server.on(QStringLiteral("/endless"), endless);
    // Four MiB of spaces shrink to far less than 64 KiB, so the compressed size would pass. The
    // limit has to apply to the decoded bytes.
    server.on(QStringLiteral("/bomb"),
              HttpResponse{200, {{"Content-Type", "text/xml"}, {"Content-Encoding", "gzip"}}, gzipped(QByteArray(limit * 64, ' '))});
    // The counterpart to the case above: a small compressed feed must be decoded and read, so
    // refusing compressed replies outright would not do.
    server.on(QStringLiteral("/gzip"),
              HttpResponse{200, {{"Content-Type", "text/xml"}, {"Content-Encoding", "gzip"}}, gzipped(smallFeed("Zipped"))});

    EXPECT_TRUE(load(session, server.url(QStringLiteral("/exact")), {}, {}, limit).result);
    const PodcastFeedLoadError tooLarge(PodcastFeedLoadError::Code::feedTooLarge);
    EXPECT_EQ(load(session, server.url(QStringLiteral("/over")), {}, {}, limit).loadError, tooLarge);
    const Loaded endlessLoad = load(session, server.url(QStringLiteral("/endless")), {}, {}, limit);
    EXPECT_EQ(endlessLoad.loadError, tooLarge) << (endlessLoad.transportError ? endlessLoad.transportError->what() : "no transport error") << endlessLoad.result.has_value();
    EXPECT_EQ(load(session, server.url(QStringLiteral("/bomb")), {}, {}, limit).loadError, tooLarge);
    const Loaded zipped = load(session, server.url(QStringLiteral("/gzip")), {}, {}, limit);
    ASSERT_TRUE(zipped.result);
    EXPECT_EQ(zipped.result->channel.title, "Zipped");
}

TEST_F(PodcastFeedLoaderTest, FeedsFollowRedirectsAcrossHostsOtherRequestsDoNot) {
    // A second server, so that the redirect from /track really leaves the first one.
    LoopbackHttpServer other;
    other.on(QStringLiteral("/feed.xml"), HttpResponse{200, {{"Content-Type", "application/rss+xml"}}, smallFeed("Moved")});
    server.on(QStringLiteral("/track"), HttpResponse{302, {{"Location", other.url(QStringLiteral("/feed.xml")).toEncoded()}}, {}});
    // The two paths point at each other. The load has to give up by itself, and it reports that as
    // a transport error rather than a feed error.
    server.on(QStringLiteral("/loop"), HttpResponse{302, {{"Location", "/loop2"}}, {}});
    server.on(QStringLiteral("/loop2"), HttpResponse{302, {{"Location", "/loop"}}, {}});

    const Loaded moved = load(session, server.url(QStringLiteral("/track")));
    ASSERT_TRUE(moved.result) << (moved.transportError ? moved.transportError->what() : "-") << (moved.loadError ? moved.loadError->status() : -1);
    EXPECT_EQ(moved.result->channel.title, "Moved");

    // A request that carries private values (a lyrics search) stays home.
    HttpRequest lyrics;
    // The same /track address that the feed load just followed to the other server, so the
    // difference in outcome comes from the kind of request and not from the reply.
    lyrics.url = server.url(QStringLiteral("/track"));
    auto refused = test::finish(session.get(lyrics));
    EXPECT_EQ(refused.errorAs<TransportError>(), TransportError(TransportError::Code::redirectNotAllowed));

    EXPECT_TRUE(load(session, server.url(QStringLiteral("/loop"))).transportError);
}

TEST_F(PodcastFeedLoaderTest, SessionWorksOnAWorkerThreadWithItsOwnManager) {
    server.on(QStringLiteral("/feed"), HttpResponse{200, {{"Content-Type", "text/xml"}, {"ETag", "w"}}, smallFeed("Worker")});
    std::optional<PodcastFeedLoadResult> result;
    // The session is created inside the thread function, because Qt's network objects must be used
    // in the thread they live in; the fixture's session belongs to the main thread. Capturing by
    // reference works because the test waits for the thread before it leaves this scope.
    QThread* worker = QThread::create([&] {
        HttpSession own;
        PodcastFeedLoader loader(own, PodcastFeedLoader::kLibraryMaximumBytes);
        auto outcome = test::finish(loader.load(server.url(QStringLiteral("/feed")), std::nullopt, std::nullopt));
        result = outcome.value;
    });
    worker->start();
    // The server lives in the main thread and needs its event loop to answer. A plain wait() would
    // block that loop and the worker would wait for a reply that cannot come, so short waits
    // alternate with event processing.
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    // The thread has finished by now, as deleting a QThread requires, and its write to result is
    // visible to the checks below.
    delete worker;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->channel.title, "Worker");
    EXPECT_EQ(result->metadata.etag, "w");
}

}  // namespace
}  // namespace corvanel
