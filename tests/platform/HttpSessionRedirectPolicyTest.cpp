// Heads, final addresses and the two redirect policies of HttpSession.

#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QThread>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::HttpResponse;
using test::LoopbackHttpServer;

TEST(HttpSessionRedirectPolicy, PublicContentFollowsAnyWebHopSameHostStaysHome) {
    struct Case {
        const char* from;
        const char* to;
        bool sameHost;
        bool publicContent;
    } cases[] = {
        {"https://a.example/x", "https://b.example/y", false, true},
        {"https://a.example/x", "http://a.example/y", false, true},
        {"http://a.example/x", "https://a.example/y", true, true},
        {"https://a.example/x", "file:///etc/passwd", false, false},
        {"https://a.example/x", "ftp://a.example/y", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpSession::isAllowedRedirect(QUrl(c.from), QUrl(c.to)), c.sameHost) << c.to;
        EXPECT_EQ(HttpSession::isAllowedRedirect(QUrl(c.from), QUrl(c.to), RedirectPolicy::publicContent), c.publicContent)
            << c.to;
    }
}

TEST(HttpSessionRedirectPolicy, RepliesCarryTheHeadAndTheFinalAddress) {
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    second.on(QStringLiteral("/final"), HttpResponse{200, {{"ETag", "\"t\""}, {"Content-Type", "text/xml"}}, "body"});
    first.on(QStringLiteral("/hop"), HttpResponse{301, {{"Location", second.url(QStringLiteral("/final")).toEncoded()}}, {}});
    HttpSession session;

    HttpRequest get;
    get.url = first.url(QStringLiteral("/hop"));
    get.redirectPolicy = RedirectPolicy::publicContent;
    auto buffered = test::finish(session.get(get));
    ASSERT_TRUE(buffered.value);
    EXPECT_EQ(buffered.value->statusCode, 200);
    EXPECT_EQ(buffered.value->header("etag"), "\"t\"");
    EXPECT_EQ(buffered.value->finalURL, second.url(QStringLiteral("/final")));
    EXPECT_TRUE(first.requests().first().header("User-Agent").startsWith("Kavio/"));

    HttpStreamRequest streamed;
    streamed.url = first.url(QStringLiteral("/hop"));
    streamed.method = "GET";
    streamed.redirectPolicy = RedirectPolicy::publicContent;
    auto sent = test::finish(session.send(streamed));
    ASSERT_TRUE(sent.value);
    EXPECT_EQ(sent.value->statusCode, 200);
    EXPECT_EQ(sent.value->body, "body");
    EXPECT_EQ(sent.value->header("Content-Type"), "text/xml");
    EXPECT_EQ(sent.value->finalURL, second.url(QStringLiteral("/final")));

    streamed.redirectPolicy = RedirectPolicy::sameHost;
    auto refused = test::finish(session.send(streamed));
    EXPECT_EQ(refused.errorAs<TransportError>(), TransportError(TransportError::Code::redirectNotAllowed));
    EXPECT_EQ(second.requestCount(), 2);
}

TEST(HttpSessionRedirectPolicy, WholeExchangeBoundEndsATrickle) {
    LoopbackHttpServer server;
    HttpResponse trickle{200, {}, {}};
    trickle.stream = []() -> std::optional<QByteArray> {
        QThread::msleep(50);
        return QByteArray("x");
    };
    server.on(QStringLiteral("/slow"), trickle);
    HttpSession session;
    HttpStreamRequest request;
    request.url = server.url(QStringLiteral("/slow"));
    request.method = "GET";
    request.idleTimeoutSeconds = 5;
    request.timeoutSeconds = 0.5;
    auto outcome = test::finish(session.send(request));
    EXPECT_EQ(outcome.errorAs<TransportError>(), TransportError(TransportError::Code::timedOut));
}

}  // namespace
}  // namespace corvanel
