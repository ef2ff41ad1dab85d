// Heads, final addresses and the two redirect policies of HttpSession.

#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/NetworkReplyRules.h"
#include "platform/net/TransportError.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"

#include <QThread>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::HttpResponse;
using test::LoopbackHttpServer;

// Checks which redirects HttpSession follows and what head and address the caller sees once they
// are followed. Fixed address pairs go straight to isAllowedRedirect and hand-written header lists
// to finalAnswerHeaders, without a server. The other tests run get() and send() against loopback
// servers and wait with test::finish, whose outcome carries a value or an error. Each test builds
// its own servers and session, so the order of the tests does not matter.
TEST(HttpSessionRedirectPolicy, PublicContentFollowsAnyWebHopSameHostStaysHome) {
    struct Case {
        const char* from;
        const char* to;
        // Expected when no policy is given. Going from https to http on a.example is refused
        // although the host matches; the opposite direction passes.
        bool sameHost;
        // Expected under publicContent, which accepts another host and a step down to http but
        // still refuses file and ftp.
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
    // Two servers listening together differ in host or port, so the hop from first to second
    // leaves the original server and the policy decides.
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
    // Asked for in lower case and found although the server wrote ETag: header names compare
    // without case.
    EXPECT_EQ(buffered.value->header("etag"), "\"t\"");
    EXPECT_EQ(buffered.value->finalURL, second.url(QStringLiteral("/final")));
    // No User-Agent was set on the request, so the session filled in its own.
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
    // One request came from get() and one from the first send(); a third would mean the refused
    // hop was followed anyway.
    EXPECT_EQ(second.requestCount(), 2);
}

TEST(HttpSessionRedirectPolicy, MergedHeadsLoseWhatTheRedirectContributed) {
    const HttpHeaderList redirect = {{"Content-Type", "text/html"},
                                     {"Content-Length", "0"},
                                     {"Location", "http://b/x"},
                                     {"Date", "Tue, 15 Nov 1994 08:12:31 GMT"}};
    const HttpHeaderList merged = {{"Content-Type", "text/html, audio/mpeg"},
                                   {"Content-Length", "0, 524288"},
                                   {"Location", "http://b/x"},
                                   {"Date", "Tue, 15 Nov 1994 08:12:31 GMT, Tue, 15 Nov 1994 08:12:32 GMT"},
                                   {"ETag", "\"v1\""}};
    // What the redirect sent, plus the comma and space after it, is cut from the front: "0,
    // 524288" becomes "524288". Splitting at the first comma would break Date, whose value has a
    // comma of its own. Location equals the redirect's value with nothing behind it, so it goes
    // entirely.
    const HttpHeaderList expected = {{"Content-Type", "audio/mpeg"},
                                     {"Content-Length", "524288"},
                                     {"Date", "Tue, 15 Nov 1994 08:12:32 GMT"},
                                     {"ETag", "\"v1\""}};
    EXPECT_EQ(finalAnswerHeaders(merged, redirect), expected);
    EXPECT_EQ(finalAnswerHeaders(merged, {}), merged);
    // Nothing extends the redirect's values: Qt did not merge, the head is the answer's.
    const HttpHeaderList own = {{"X", "ab"}, {"Content-Type", "text/html"}};
    // "ab" begins with "a" but no comma follows, so it is not an extension. Content-Type, equal in
    // both lists, must then stay as well.
    EXPECT_EQ(finalAnswerHeaders(own, {{"x", "a"}, {"Content-Type", "text/html"}}), own);
}

// Qt appends the final answer's header values to those of a redirect it
// followed; the head handed on is the final answer's own.
TEST(HttpSessionRedirectPolicy, TheHeadIsTheFinalAnswersOwn) {
    LoopbackHttpServer server;
    // Both answers carry the same date, so a value equal to the redirect's must still come
    // through, and once rather than doubled.
    const QByteArray modified = "Tue, 15 Nov 1994 08:12:31 GMT";
    server.on(QStringLiteral("/final"), HttpResponse{200,
                                                     {{"Content-Type", "audio/mpeg"},
                                                      {"ETag", "\"new\""},
                                                      {"Last-Modified", modified}},
                                                     "body"});
    server.on(QStringLiteral("/hop"), HttpResponse{302,
                                                   {{"Location", server.url(QStringLiteral("/final")).toEncoded()},
                                                    {"Content-Type", "text/html"},
                                                    {"ETag", "\"old\""},
                                                    {"Cache-Control", "no-store"},
                                                    {"Last-Modified", modified}},
                                                   "moved"});
    HttpSession session;
    for (int i = 0; i < 20; ++i) {
        HttpRequest get;
        get.url = server.url(QStringLiteral("/hop"));
        auto buffered = test::finish(session.get(get));
        HttpStreamRequest streamed;
        streamed.url = get.url;
        streamed.method = "GET";
        auto sent = test::finish(session.send(streamed));
        ASSERT_TRUE(buffered.value && sent.value) << i;
        for (const HttpHeaderList& head : {buffered.value->headers, sent.value->headers}) {
            EXPECT_EQ(httpHeaderValue(head, "Content-Type"), "audio/mpeg") << i;
            EXPECT_EQ(httpHeaderValue(head, "ETag"), "\"new\"") << i;
            // The four bytes of "body"; the redirect's "moved" has five.
            EXPECT_EQ(httpHeaderValue(head, "Content-Length"), "4") << i;
            EXPECT_EQ(httpHeaderValue(head, "Last-Modified"), modified) << i;
            // Only the redirect sent Cache-Control. A null value, unlike an empty one, means the
            // header is absent.
            EXPECT_TRUE(httpHeaderValue(head, "Cache-Control").isNull()) << i;
        }
    }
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
    // A byte every 50 ms keeps the idle limit of five seconds from running out, so the half second
    // for the whole exchange must end it, after about ten bytes.
    request.idleTimeoutSeconds = 5;
    request.timeoutSeconds = 0.5;
    auto outcome = test::finish(session.send(request));
    EXPECT_EQ(outcome.errorAs<TransportError>(), TransportError(TransportError::Code::timedOut));
}

}  // namespace
}  // namespace corvanel
