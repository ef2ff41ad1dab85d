/*
 * Runs a local HTTP server against a real QNetworkAccessManager and checks both ends of each
 * exchange. A test registers a fixed response or a callback for a path, sends a request, and lets
 * finish() wait and collect the result. What the client received is then compared with what the
 * server was told to send, and the server's recorded requests with what the client sent. Streamed
 * bodies come from a callable that is asked for one chunk after another until it returns nullopt.
 */
#include "support/LoopbackHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <gtest/gtest.h>
#include <memory>

namespace corvanel::test {
namespace {

// The reply's results, copied out for comparison. raw owns the QNetworkReply and keeps its headers
// readable after the body has been drained into body.
struct Reply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    std::unique_ptr<QNetworkReply> raw;
};

// Takes ownership of the reply, so callers must not delete it. The wait comes first because status
// and body are complete only once the reply has finished. Keep the result no longer than its
// QNetworkAccessManager, which is the reply's parent and would delete it too.
Reply finish(QNetworkReply* reply) {
    waitForReply(reply);
    Reply r;
    r.raw.reset(reply);
    r.error = reply->error();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    return r;
}

TEST(LoopbackHttpServer, GetRoundTripsThroughQNetworkAccessManager) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    server.on(QStringLiteral("/v1/hello"),
              HttpResponse{200,
                           {{"Content-Type", "application/json"}, {"ETag", "\"abc\""}},
                           R"({"greeting":"hi"})",
                           {}});

    QNetworkAccessManager nam;
    // The query mixes the forms that decoding must handle: UTF-8 escapes (%C3%AB is ë), an empty
    // value, a name without '=', and a space written both as '+' and as %20.
    QNetworkRequest request(server.url(QStringLiteral("/v1/hello?name=Zo%C3%AB&empty=&flag&two+words=a%20b")));
    request.setRawHeader("X-Client", "kavio-test");
    const Reply reply = finish(nam.get(request));

    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray(R"({"greeting":"hi"})"));
    EXPECT_EQ(reply.raw->rawHeader("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(reply.raw->rawHeader("ETag"), QByteArray("\"abc\""));

    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // This refers into the local list, so the list must stay alive while it is used.
    const RecordedRequest& got = requests.front();
    EXPECT_EQ(got.method, QByteArray("GET"));
    EXPECT_EQ(got.path, QStringLiteral("/v1/hello"));
    EXPECT_TRUE(got.target.startsWith("/v1/hello?name=Zo%C3%AB"));
    // QString compares null and empty as equal, so this does not tell "empty=" from a bare "flag".
    // Order matters, because the lists are compared element by element.
    const QList<QPair<QString, QString>> query = {
        {QStringLiteral("name"), QStringLiteral("Zoë")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("flag"), QString()},
        {QStringLiteral("two words"), QStringLiteral("a b")},
    };
    EXPECT_EQ(got.query, query);
    EXPECT_EQ(got.queryValue(QStringLiteral("name")), QStringLiteral("Zoë"));
    EXPECT_EQ(got.header("x-client"), QByteArray("kavio-test"));
    EXPECT_TRUE(got.hasHeader("X-CLIENT"));
    EXPECT_FALSE(got.hasHeader("REMOTE_ADDR"));  // added by the library, not sent
    EXPECT_TRUE(got.body.isEmpty());
}

TEST(LoopbackHttpServer, CallbackSeesMethodHeadersAndBody) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/echo"), [](const RecordedRequest& r) {
        return HttpResponse{201, {{"X-Method", r.method}}, r.body + " from " + r.header("Content-Type"), {}};
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url(QStringLiteral("/echo")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    // The length is explicit because the leading zero byte would otherwise end the string at once.
    // The text has 11 bytes, and the twelfth is the literal's own terminating zero, so the payload
    // has a zero at both ends.
    QByteArray payload("\x00\x01 binary \xff", 12);

    const Reply posted = finish(nam.post(request, payload));
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.raw->rawHeader("X-Method"), QByteArray("POST"));
    EXPECT_EQ(posted.body, payload + " from application/octet-stream");

    const Reply put = finish(nam.put(request, QByteArray("replaced")));
    EXPECT_EQ(put.raw->rawHeader("X-Method"), QByteArray("PUT"));

    const Reply deleted = finish(nam.deleteResource(request));
    EXPECT_EQ(deleted.raw->rawHeader("X-Method"), QByteArray("DELETE"));

    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].body, payload);
    EXPECT_EQ(requests[1].body, QByteArray("replaced"));
    EXPECT_EQ(requests[2].method, QByteArray("DELETE"));
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(LoopbackHttpServer, UnknownPathsGetTheFallbackOr404AndAreRecorded) {
    LoopbackHttpServer server;
    QNetworkAccessManager nam;
    const Reply missing = finish(nam.get(QNetworkRequest(server.url(QStringLiteral("/nothing/here")))));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);

    server.setFallback([](const RecordedRequest& r) { return HttpResponse{500, {}, r.path.toUtf8(), {}}; });
    const Reply fallback = finish(nam.get(QNetworkRequest(server.url(QStringLiteral("/any/where")))));
    EXPECT_EQ(fallback.status, 500);
    EXPECT_EQ(fallback.body, QByteArray("/any/where"));
    // The request answered with 404 before the fallback was set is counted too.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(LoopbackHttpServer, SendsTheBodyAsGivenWithoutCompressionOrRangeSlicing) {
    LoopbackHttpServer server;
    const QByteArray text(4096, 'a');
    server.on(QStringLiteral("/text"), HttpResponse{200, {}, text, {}});
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url(QStringLiteral("/text")));
    // A server that honoured this would answer 206 with 10 bytes; the test expects 200 and all
    // 4096, with the header merely recorded.
    request.setRawHeader("Range", "bytes=0-9");
    const Reply reply = finish(nam.get(request));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, text);
    EXPECT_TRUE(reply.raw->rawHeader("Content-Encoding").isEmpty());
    EXPECT_EQ(server.requests().front().header("Range"), QByteArray("bytes=0-9"));
}

TEST(LoopbackHttpServer, StreamsChunksAsTheyAreProduced) {
    LoopbackHttpServer server;
    // The empty second chunk must be skipped without ending the body. In chunked transfer coding a
    // zero-length chunk marks the end, so passing it on as it stands would lose "two" and "three".
    auto chunks = std::make_shared<QList<QByteArray>>(
        QList<QByteArray>{"data: one\n\n", "", "data: two\n\n", "data: three\n\n"});
    server.on(QStringLiteral("/events"), [chunks](const RecordedRequest&) {
        HttpResponse response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        // The position lives in the callable, so each request builds a new one and starts again
        // from the first chunk.
        response.stream = [chunks, next = 0]() mutable -> std::optional<QByteArray> {
            if (next >= chunks->size())
                return std::nullopt;
            return chunks->at(next++);
        };
        return response;
    });
    QNetworkAccessManager nam;
    const Reply reply = finish(nam.get(QNetworkRequest(server.url(QStringLiteral("/events")))));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("data: one\n\ndata: two\n\ndata: three\n\n"));
    EXPECT_EQ(reply.raw->rawHeader("Content-Type"), QByteArray("text/event-stream"));
}

TEST(LoopbackHttpServer, AStreamCanBeHeldOpenUntilTheTestReleasesIt) {
    LoopbackHttpServer server;
    auto release = std::make_shared<QSemaphore>();
    server.on(QStringLiteral("/held"), [release](const RecordedRequest&) {
        HttpResponse response;
        response.stream = [release, step = 0]() mutable -> std::optional<QByteArray> {
            switch (step++) {
            case 0:
                return QByteArray("first;");
            case 1:
                // Blocks the stream until the test thread calls release(). This works only while
                // chunks are produced off the test's thread; on it, the wait would stop the event
                // loop and release() would not be reached.
                release->acquire();
                return QByteArray("second");
            default:
                return std::nullopt;
            }
        };
        return response;
    });
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(server.url(QStringLiteral("/held"))));
    QByteArray early;
    QEventLoop loop;
    // Data may arrive in pieces, so it is gathered until the whole first chunk is there. Being
    // unfinished at that point shows the chunk was delivered before the body was complete.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        early += reply->readAll();
        if (early == "first;")
            loop.quit();
    });
    loop.exec();
    EXPECT_EQ(early, QByteArray("first;"));
    EXPECT_FALSE(reply->isFinished());
    release->release();
    // The readyRead handler is still connected and may take "second" into early before finish()
    // reads the rest. Joining both parts gives the same result either way.
    const Reply rest = finish(reply);
    EXPECT_EQ(early + rest.body, QByteArray("first;second"));
}

TEST(LoopbackHttpServer, StopsCleanlyAndThePortIsClosedAfterwards) {
    QUrl url;
    {
        // Both servers are alive together, so their ports must differ. Leaving the block also
        // destroys one that never had a connection, which must not hang.
        LoopbackHttpServer idle;  // never receives anything
        LoopbackHttpServer server;
        EXPECT_NE(idle.port(), server.port());
        server.on(QStringLiteral("/ok"), HttpResponse{204, {}, {}, {}});
        QNetworkAccessManager nam;
        EXPECT_EQ(finish(nam.get(QNetworkRequest(server.url(QStringLiteral("/ok"))))).status, 204);
        url = server.url(QStringLiteral("/ok"));
    }
    // A new manager has no connection left from the block above, so this request has to connect
    // afresh to the closed port.
    QNetworkAccessManager nam;
    const Reply refused = finish(nam.get(QNetworkRequest(url)));
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
}

}  // namespace
}  // namespace corvanel::test
