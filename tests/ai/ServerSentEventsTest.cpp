// The Server-Sent Events reader: one fixture, split at every byte, in the
// parser and through a loopback server.
#include "ai/ServerSentEvents.h"
#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskWait.h"

#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QByteArray kFixture =
    ": a comment\r\n"
    "event: message\r\n"
    "data: one\r\n"
    "\r\n"
    "data:two\n"
    "data:  three\n"
    "\n"
    "\n"
    "data: \xC3\xA9\xE4\xB8\xAD\n"  // two characters of two and three bytes
    "id: 7\n"
    "retry: 10\n"
    "\n"
    "data: before-invalid\n"
    "\xFF\xFE not UTF-8\n"
    "data: lone\rCR\n"
    "\n"
    "data: last";  // no line feed, no blank line

// The blocks show the rules. Two data lines join with a line feed, and one space after the colon
// is dropped, so "data:  three" keeps its second space. A blank line with no data before it gives
// no event. The line that is not UTF-8 closes the event before it, a carriage return alone stays
// in the data, and the unfinished last line counts once the input ends.
const QList<QString> kEvents = {u"one"_qs, u"two\n three"_qs, u"é中"_qs, u"before-invalid"_qs, u"lone\rCR"_qs,
                                u"last"_qs};

QByteArray sse_like() { return "data: {\"error\":\"x\"}\n\n"; }

}  // namespace

TEST(ServerSentEvents, FixtureGivesTheSameEventsSplitAtEveryByte) {
    // Both ends are included, so the first and the second piece are each empty once.
    for (qsizetype cut = 0; cut <= kFixture.size(); ++cut) {
        SSEDataParser parser;
        QList<QString> events = parser.consume(kFixture.left(cut));
        events += parser.consume(kFixture.mid(cut));
        events += parser.finish();
        EXPECT_EQ(events, kEvents) << "cut at " << cut;
    }
    SSEDataParser bytewise;
    QList<QString> events;
    // Single bytes part CR from LF and cut inside both multi-byte characters.
    for (const char c : kFixture)
        events += bytewise.consume(QByteArray(1, c));
    events += bytewise.finish();
    EXPECT_EQ(events, kEvents);
}

TEST(ServerSentEvents, LongLineFails) {
    SSEDataParser parser;
    // With its six-byte "data: " prefix the line is over the limit and has no line feed, so the
    // parser must throw while the line is still open.
    EXPECT_THROW(parser.consume("data: " + QByteArray(SSEDataParser::kMaxLineBytes, 'x')), TransportError);
}

TEST(ServerSentEvents, FixtureThroughTheServer) {
    LoopbackHttpServer server;
    for (qsizetype cut = 0; cut <= kFixture.size(); ++cut) {
        const QList<QByteArray> parts{kFixture.left(cut), kFixture.mid(cut)};
        server.on(u"/events"_qs, [parts](const RecordedRequest&) {
            HttpResponse response;
            response.headers = {{"Content-Type", "text/event-stream"}};
            // Made anew for each request, and shared by copies of the callable below, so they all
            // advance the same position.
            auto index = std::make_shared<int>(0);
            // Hands out one part per call; the empty optional after the second ends the body.
            response.stream = [parts, index]() -> std::optional<QByteArray> {
                if (*index >= parts.size())
                    return std::nullopt;
                return parts.at((*index)++);
            };
            return response;
        });
        HttpSession session;
        HttpStreamRequest request;
        request.url = server.url(u"/events"_qs);
        QList<QString> events;
        ServerSentEventStream stream(session, request,
                                     [&](const QByteArray& data) { events.append(QString::fromUtf8(data)); });
        // The lambda is a temporary that lives to the end of this statement, so its captures
        // outlast the wait.
        runTask([&]() -> QCoro::Task<bool> {
            QCoro::Task<> finishing = stream.finished();
            co_await finishing;
            co_return true;
        }());
        EXPECT_EQ(events, kEvents) << "cut at " << cut;
    }
}

TEST(ServerSentEvents, ErrorStatusDeliversNoEvents) {
    LoopbackHttpServer server;
    // The body would parse as one event, so the zero count below shows that an error body never
    // reaches the callback.
    server.on(u"/events"_qs, HttpResponse{500, {{"Content-Type", "application/json"}}, sse_like()});
    HttpSession session;
    HttpStreamRequest request;
    request.url = server.url(u"/events"_qs);
    int events = 0;
    ServerSentEventStream stream(session, request, [&](const QByteArray&) { ++events; });
    try {
        runTask([&]() -> QCoro::Task<bool> {
            QCoro::Task<> finishing = stream.finished();
            co_await finishing;
            co_return true;
        }());
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "HTTP 500 from /events: data: {\"error\":\"x\"}\n\n");
    }
    EXPECT_EQ(events, 0);
}
