// Both wire formats against a loopback server, one-shot and streamed.
#include "ai/AIError.h"
#include "ai/AnthropicTransport.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/CloudAIProvider.h"
#include "ai/OpenAICompatibleTransport.h"
#include "ai/ServerSentEvents.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "platform/notify/SystemLog.h"
#include "support/FakeClock.h"
#include "support/HostileHttpServer.h"
#include "support/SecretServiceTestServer.h"
#include "model/LocalizationManager.h"
#include "model/translations/TranslationTables.h"
#include "support/TaskWait.h"
#include "ai/AITestSupport.h"

#include <QRegularExpression>
#include <atomic>
#include <thread>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Five messages whose positions the tests rely on. Chat Completions has to send them unchanged,
// the Responses API gives the one without a role at index 2 the role "user", and Anthropic lifts
// the system ones out into its own field. The empty system message is there to show that it adds
// no blank paragraph to that field. Reordering or adding messages breaks the index and size
// checks.
ChatMessages conversation() {
    return {{{u"role"_qs, u"system"_qs}, {u"content"_qs, u"S1"_qs}},
            {{u"role"_qs, u"user"_qs}, {u"content"_qs, u"hello"_qs}},
            {{u"content"_qs, u"no role"_qs}},
            {{u"role"_qs, u"system"_qs}, {u"content"_qs, u""_qs}},
            {{u"role"_qs, u"system"_qs}, {u"content"_qs, u"S2"_qs}}};
}

json::Json bodyOf(const RecordedRequest& request) { return json::parse(request.body); }

// The text compared is the one errorDescription makes for the user, not the exception's what().
// The key test checks both, since they can differ.
QString failureText(const std::exception_ptr& error) { return errorDescription(error); }

// Runs the task to its end and hands back what it threw, or null when it succeeded. The task's
// value is dropped, so EXPECT_FALSE(failureOf(...)) reads as "this request went through". Keeping
// the exception as a pointer lets a test look at both its text and its type.
template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

class CloudTransportTest : public AITest {
protected:
    // The OpenAI-compatible transports take a base that already holds /v1 and add
    // /chat/completions or /responses to it. AnthropicTransport adds /v1/messages itself, so its
    // tests pass server.baseUrl() instead.
    QString base() const { return server.baseUrl() + QStringLiteral("/v1"); }
};

// Checks one plain request from both ends: the text handed back, then the request the server
// recorded. The second argument of send() asks for a JSON reply, which shows up as response_format
// in the body.
TEST_F(CloudTransportTest, ChatCompletionOneShotRequestAndReply) {
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {}, R"({"choices":[{"message":{"content":"  hi there \n"}}]})"});
    // The extra slash makes the base end in /v1/, and the request must still arrive at
    // /v1/chat/completions, the one path served here. The last argument, false, does not ask for
    // the Responses API.
    OpenAICompatibleTransport transport(base() + QStringLiteral("/"), u"m"_qs, false);
    // Leading spaces and the trailing newline must survive: the transport returns the content as
    // it came and leaves trimming to its callers.
    EXPECT_EQ(runTask(transport.send(conversation(), true)), u"  hi there \n");

    // An ASSERT rather than an EXPECT, because first() on the next line needs a list that is not
    // empty.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kTestKey.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("x-api-key"));
    EXPECT_FALSE(request.hasHeader("Cookie"));
    const json::Json body = bodyOf(request);
    EXPECT_EQ(body["model"], "m");
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["response_format"]["type"], "json_object");
    // A one-shot chat request leaves the key out altogether instead of sending false. The streamed
    // tests expect true under the same key.
    EXPECT_FALSE(body.contains("stream"));
    ASSERT_EQ(body["messages"].size(), 5u);
    EXPECT_FALSE(body["messages"][2].contains("role"));  // sent unchanged
}

TEST_F(CloudTransportTest, OneShotReplyShapes) {
    // Each reply is valid JSON but has no string at choices[0].message.content: no choice at all,
    // a null content, and a text field in the place of message. They share one shape error, while
    // a body that is not JSON has to surface as DecodingError, checked below the loop.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"choices":[]})", u"Unexpected response shape"_qs},
        {R"({"choices":[{"message":{"content":null}}]})", u"Unexpected response shape"_qs},
        {R"({"choices":[{"text":"x"}]})", u"Unexpected response shape"_qs},
    };
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    for (const auto& [reply, message] : cases) {
        server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, reply});
        EXPECT_EQ(failureText(failureOf(transport.send({}, false))), message) << reply.toStdString();
    }
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {{"Content-Type", "application/json"}}, "{\"choices\": [not json"});
    const std::exception_ptr notJson = failureOf(transport.send({}, false));
    EXPECT_THROW(std::rethrow_exception(notJson), DecodingError);
}

TEST_F(CloudTransportTest, ResponsesBodyAndStreamEvents) {
    // Traced through: the created event and the comment add nothing, "Hel" starts the text, the
    // delta holding an object is skipped, and "lo" completes "Hello". The done event's "Other"
    // must not replace text already built from deltas, and [DONE] ends the reply, so " ignored" is
    // never added.
    auto chunks = std::make_shared<PacedChunks>(QList<QByteArray>{
        sse(R"({"type":"response.created"})"),
        ": keep-alive\n\n",
        sse(R"({"type":"response.output_text.delta","delta":"Hel"})"),
        sse(R"({"type":"response.output_text.delta","delta":{"not":"text"}})"),
        sse(R"({"type":"response.output_text.delta","delta":"lo"})"),
        sse(R"({"type":"response.output_text.done","text":"Other"})"),
        sse("[DONE]"),
        sse(R"({"type":"response.output_text.delta","delta":" ignored"})"),
    });
    server.on(u"/v1/responses"_qs, sseResponse(chunks));
    // The flag is false, so the model name alone makes the choice here. Its leading space and
    // capitals check that the name is matched regardless of both.
    OpenAICompatibleTransport transport(base(), u" GPT-5.4-mini"_qs, false);  // the model picks the Responses API
    AsyncStream<QString> stream = transport.stream(conversation(), false);
    const Drained<QString> out = drain(stream);
    EXPECT_FALSE(out.error) << failureText(out.error).toStdString();
    ASSERT_FALSE(out.values.isEmpty());
    // Only the last snapshot is compared. A reader that falls behind gets several deltas merged
    // into one snapshot, so the number of values before it is not fixed.
    EXPECT_EQ(out.values.last(), u"Hello");

    const json::Json body = bodyOf(server.requests().first());
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["store"], false);
    EXPECT_EQ(body["max_output_tokens"], 4096);
    EXPECT_EQ(body["text"]["format"]["type"], "text");
    EXPECT_EQ(body["input"][2]["role"], "user");  // a message without a role
    EXPECT_EQ(body["input"][0]["role"], "system");
}

TEST_F(CloudTransportTest, ResponsesFinalTextFromDoneOrCompleted) {
    // Neither case has a delta, so the text must come from a later event. In the first it is the
    // done event's text, and the bare completed event after it must not clear it. In the second it
    // is put together from the parts inside response.completed, "A" and "B" giving "AB".
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {sse(R"({"type":"response.output_text.done","text":"Done text"})") + sse(R"({"type":"response.completed"})"),
         u"Done text"_qs},
        {sse(R"({"type":"response.completed","response":{"output":[{"content":[{"type":"output_text","text":"A"},{"type":"output_text","text":"B"}]}]}})"),
         u"AB"_qs},
    };
    OpenAICompatibleTransport transport(base(), u"m"_qs, true);
    for (const auto& [event, text] : cases) {
        // A fresh body for every request.
        server.on(u"/v1/responses"_qs, [event](const RecordedRequest&) {
            return sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{event}));
        });
        AsyncStream<QString> stream = transport.stream({}, true);
        const Drained<QString> out = drain(stream);
        // The whole list is compared, so the final text must come exactly once and not be repeated
        // when a second closing event follows.
        EXPECT_EQ(out.values, QList<QString>{text});
        EXPECT_FALSE(out.error);
        // One-shot requests read the same stream.
        EXPECT_EQ(runTask(transport.send({}, true)), text);
    }
    EXPECT_EQ(bodyOf(server.requests().first())["text"]["format"]["type"], "json_object");
}

// Holds the server back so that each change to the text can be seen as its own snapshot, which
// also shows which events change the text and which are passed over.
TEST_F(CloudTransportTest, ChatStreamPacedSnapshots) {
    // The second argument makes the chunks wait until they are released. The payloads after "C"
    // try out lenient reading: a JSON string counts as its content, a payload that is plain text
    // is taken as it stands, and "{broken" is skipped without failing the stream.
    auto chunks = std::make_shared<PacedChunks>(
        QList<QByteArray>{
            sse(R"({"choices":[{"delta":{"role":"assistant"}}]})"),
            sse(R"({"choices":[{"delta":{"content":"A"}},{"delta":{"content":"B"}}]})"),
            ": ping\n\n",
            sse(R"({"choices":[]})"),
            sse(R"({"choices":[{"delta":{"content":"C"}}]})"),
            sse("\"D\""),
            sse("plain E"),
            sse("{broken"),
            sse("[DONE]"),
            sse(R"({"choices":[{"delta":{"content":"late"}}]})"),
        },
        true);
    // The role event and the "AB" event go out before the stream is read. Later releases come from
    // the snapshot callback, so with nothing released here no snapshot would arrive and nothing
    // would ever release the rest.
    chunks->release(2);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    // Each release holds exactly one change, so every snapshot is seen.
    QList<int> releases{3, 1, 4};
    // The releases add up to the ten chunks. Two give "AB", three more (ping, empty choices, "C")
    // give "ABC", one gives "ABCD", and the last four bring "plain E", the broken payload, [DONE]
    // and the late text, which comes after the end and is not added. The fourth snapshot finds the
    // list empty and releases nothing.
    const Drained<QString> out = drain<QString>(stream, [&](const QString&) {
        if (!releases.isEmpty())
            chunks->release(releases.takeFirst());
    });
    EXPECT_FALSE(out.error) << failureText(out.error).toStdString();
    EXPECT_EQ(out.values, (QList<QString>{u"AB"_qs, u"ABC"_qs, u"ABCD"_qs, u"ABCDplain E"_qs}));
    EXPECT_EQ(bodyOf(server.requests().first())["stream"], true);
}

// A long answer read by a busy reader (each snapshot parsed as the
// explanation view does) comes whole and in order, as snapshots of what had
// arrived meanwhile rather than one per event.
TEST_F(CloudTransportTest, ALongStreamBehindABusyReaderComesWholeAsSnapshots) {
    constexpr int kEvents = 16384;  // 4 MB of text
    // kEvents must stay a multiple of this. 16384 / 64 gives 256 full chunks; with a remainder the
    // last events would stay in chunk and never be sent, while expected would already hold their
    // text.
    constexpr int kEventsPerChunk = 64;
    QString expected;
    QList<QByteArray> chunks;
    QByteArray chunk;
    for (int i = 0; i < kEvents; ++i) {
        // 255 equal letters and a space make 256 characters per event. The letter changes from one
        // event to the next, so a lost or swapped event changes the text and not just its length.
        const QString piece = QString(255, QChar(u'a' + i % 26)) + u' ';
        expected += piece;
        chunk += chatDelta(piece);
        if ((i + 1) % kEventsPerChunk == 0) {
            chunks << chunk;
            chunk.clear();
        }
    }
    chunks << sse("[DONE]");
    server.on(u"/v1/chat/completions"_qs, sseResponse(std::make_shared<PacedChunks>(chunks)));
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    QString previous;
    bool inOrder = true;
    const Drained<QString> out = drain<QString>(stream, [&](const QString& snapshot) {
        // Each snapshot must be strictly longer than the one before and begin with it, which rules
        // out repeated, shortened or reordered text. The flag stays false once it has failed, so a
        // single check after the drain covers the whole stream.
        inOrder = inOrder && snapshot.size() > previous.size() && snapshot.startsWith(previous);
        previous = snapshot;
        const Explanation shown = CloudAIProvider::parseExplanation(snapshot);
        // Text that is no JSON goes whole into the breakdown, trimmed. Pieces end in a space, so
        // the breakdown is one character shorter than a snapshot made of whole events, hence the
        // comparison with the trimmed size.
        EXPECT_EQ(shown.breakdown.size(), snapshot.trimmed().size());
    });
    ASSERT_FALSE(out.error) << failureText(out.error).toStdString();
    ASSERT_FALSE(out.values.isEmpty());
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(out.values.last(), expected);
    // The bound is 1024 snapshots, four times the 256 chunks sent. It holds when the reader gets
    // roughly one snapshot per chunk, even with some chunks split on the way, and fails when each
    // of the 16384 events makes its own.
    EXPECT_LT(out.values.size(), kEvents / 16);
}

// Three streams that must end in an error although the HTTP status is 200. The first two settle
// which message is quoted when the error carries more than one.
TEST_F(CloudTransportTest, StreamErrorAfterTextFails) {
    // The message inside the error object, "outer", wins over the one packed as a JSON string in
    // details. The text that came first does not turn the failure into a reply.
    server.on(u"/v1/chat/completions"_qs,
              sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{
                  chatDelta(u"partial"_qs),
                  sse(R"({"error":{"details":"{\"message\":\"inner\"}","message":"outer"}})"),
              })));
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    const Drained<QString> out = drain(stream);
    EXPECT_EQ(failureText(out.error), u"Chat Completions stream error: outer");

    // Here error is a bare string and details sits beside it. The message unpacked from details,
    // "inner", is preferred to the string "text".
    server.on(u"/v1/chat/completions"_qs, sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{sse(
                                              R"({"error":"text","details":"{\"message\":\"inner\"}"})")})));
    AsyncStream<QString> second = transport.stream({}, false);
    EXPECT_EQ(failureText(drain(second).error), u"Chat Completions stream error: inner");

    // The stream ends properly with [DONE] but never carried any text. That is reported as an odd
    // shape and not passed on as an empty reply.
    server.on(u"/v1/chat/completions"_qs,
              sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{": only a comment\n\n", sse("[DONE]")})));
    AsyncStream<QString> empty = transport.stream({}, false);
    EXPECT_EQ(failureText(drain(empty).error), u"Unexpected Chat Completions stream shape");
}

// A reply cut before its format's end (the server closes, or the body just
// ends) fails: the text shown so far stays shown, and nothing passes for a
// whole reply. Chunked and not, for each wire format's own end.
TEST_F(CloudTransportTest, StreamCutBeforeItsEndFails) {
    // The three cuts differ in what HTTP itself can notice. Closing inside a chunked body breaks
    // the framing. Closing a body without a length, or ending a chunked body with its zero chunk,
    // is a valid end for HTTP, so only the wire format's own closing event can tell that the reply
    // is incomplete.
    enum class Cut { closedMidChunked, closedUnchunked, chunkedBodyEnds };
    enum class Format { chat, responses, anthropic };
    struct Case {
        const char* name;
        Format format;
        Cut cut;
    } cases[] = {
        {"chat, closed inside a chunked body", Format::chat, Cut::closedMidChunked},
        {"chat, closed body without length", Format::chat, Cut::closedUnchunked},
        {"chat, chunked body ends without [DONE]", Format::chat, Cut::chunkedBodyEnds},
        {"responses, closed inside a chunked body", Format::responses, Cut::closedMidChunked},
        {"responses, ends without response.completed", Format::responses, Cut::chunkedBodyEnds},
        {"anthropic, closed body without length", Format::anthropic, Cut::closedUnchunked},
        {"anthropic, ends without message_stop", Format::anthropic, Cut::chunkedBodyEnds},
    };
    // The same two pieces in each format, "Hello" and " wor", with the closing event left out: no
    // [DONE], no response.completed, no message_stop.
    const auto events = [](Format format) {
        switch (format) {
        case Format::chat:
            return sse(R"({"choices":[{"delta":{"content":"Hello"}}]})") +
                   sse(R"({"choices":[{"delta":{"content":" wor"}}]})");
        case Format::responses:
            return sse(R"({"type":"response.output_text.delta","delta":"Hello"})") +
                   sse(R"({"type":"response.output_text.delta","delta":" wor"})");
        case Format::anthropic:
            return sse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hello"}})") +
                   sse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":" wor"}})");
        }
        return QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = events(c.format);
        const Cut cut = c.cut;
        HostileHttpServer raw([body, cut](HostileHttpServer::Exchange& x) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
            if (cut == Cut::closedUnchunked) {
                // With neither Content-Length nor chunking, the client takes the closing of the
                // connection as the end of the body. The two events arrive whole and nothing at
                // the HTTP level looks wrong.
                x.send(head + "Connection: close\r\n\r\n" + body);
                return false;
            }
            head += "Transfer-Encoding: chunked\r\n\r\n";
            // Chunk sizes are written in hexadecimal, with a line break after the size and another
            // after the data. In the mid-chunk cut below, the next chunk announces hex 40, which
            // is 64 bytes, and just 11 of them follow.
            const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
            if (cut == Cut::closedMidChunked)
                x.send(head + chunk + "40\r\ndata: {\"cho");  // a chunk announced, then gone
            else
                x.send(head + chunk + "0\r\n\r\n");
            return false;
        });
        const QString base = u"http://127.0.0.1:%1"_qs.arg(raw.port());
        // Held through the base class so that the same checks run for each format. The last
        // constructor argument of the OpenAI-compatible one selects the Responses API.
        std::unique_ptr<CloudTransport> transport;
        if (c.format == Format::anthropic)
            transport = std::make_unique<AnthropicTransport>(base, u"claude"_qs);
        else
            transport = std::make_unique<OpenAICompatibleTransport>(base + u"/v1"_qs, u"m"_qs,
                                                                    c.format == Format::responses);
        AsyncStream<QString> stream = transport->stream({}, false);
        const Drained<QString> out = drain(stream);
        ASSERT_TRUE(out.error);
        ASSERT_FALSE(out.values.isEmpty());
        // Both pieces must have been delivered before the error, so a reader can keep showing the
        // partial text.
        EXPECT_EQ(out.values.last(), u"Hello wor");
        // For the two cuts that are valid HTTP, the transport itself has to notice the missing end
        // and say so. For a connection closed inside a chunk the test just requires a failure and
        // leaves its wording open.
        if (c.cut == Cut::chunkedBodyEnds || c.cut == Cut::closedUnchunked) {
            EXPECT_TRUE(failureText(out.error).endsWith(u" stream ended before the reply was complete"))
                << failureText(out.error).toStdString();
        }
        // A one-shot request over the same stream fails as well.
        EXPECT_TRUE(failureOf(transport->send({}, false)));
    }
}

// Follows the Anthropic format through a stream, the request that started it, and two one-shot
// replies.
TEST_F(CloudTransportTest, AnthropicRequestAndStream) {
    // The opening block's own text, "Start ", counts, the ping and the partial tool JSON add
    // nothing, and "end" completes "Start end". After message_stop the "!" is ignored. Several
    // events come without an event line, so the type inside the data has to be enough.
    server.on(u"/v1/messages"_qs, sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{
                                      "event: message_start\n" + sse(R"({"type":"message_start"})"),
                                      sse(R"({"type":"content_block_start","content_block":{"type":"text","text":"Start "}})"),
                                      "event: ping\n" + sse(R"({"type":"ping"})"),
                                      sse(R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})"),
                                      sse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"end"}})"),
                                      sse(R"({"type":"message_stop"})"),
                                      sse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"!"}})"),
                                  })));
    AnthropicTransport transport(server.baseUrl(), u"claude"_qs);
    AsyncStream<QString> stream = transport.stream(conversation(), true);
    const Drained<QString> out = drain(stream);
    EXPECT_FALSE(out.error) << failureText(out.error).toStdString();
    ASSERT_FALSE(out.values.isEmpty());
    EXPECT_EQ(out.values.last(), u"Start end");

    const RecordedRequest request = server.requests().first();
    // The key travels in x-api-key here, and Authorization must be absent. The chat test checks
    // the reverse, so neither format sends the key in both headers.
    EXPECT_EQ(request.header("x-api-key"), kTestKey.toUtf8());
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const json::Json body = bodyOf(request);
    // System messages move out of the list and are joined by a blank line. The empty one between
    // them is dropped; kept, it would give "S1", two blank paragraphs' worth of line breaks and
    // "S2". Two of the five messages remain, and the one without a role is kept among them.
    EXPECT_EQ(body["system"], "S1\n\nS2");
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["stream"], true);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["content"], "hello");
    EXPECT_EQ(body["messages"][1]["content"], "no role");
    // Building the body twice from the same messages must give equal results, so nothing in it may
    // vary from call to call.
    EXPECT_EQ(transport.messagesBody(conversation()), transport.messagesBody(conversation()));

    // A text block exists, but a tool_use block stands before it. The reply still fails, so text
    // that comes after another kind of block is not searched out.
    server.on(u"/v1/messages"_qs,
              HttpResponse{200, {}, R"({"content":[{"type":"tool_use"},{"type":"text","text":"later"}]})"});
    EXPECT_EQ(failureText(failureOf(transport.send({}, false))), u"Unexpected response shape");
    server.on(u"/v1/messages"_qs, HttpResponse{200, {}, R"({"content":[{"type":"text","text":" ok "}]})"});
    EXPECT_EQ(runTask(transport.send({}, false)), u" ok ");
    // Without system messages the field is left out entirely, not sent as an empty string.
    EXPECT_FALSE(bodyOf(server.requests().last()).contains("system"));
}

TEST_F(CloudTransportTest, ErrorStatusKeepsTextAcrossTheCut) {
    // A two-byte character straddles byte 4096 of a 10 kB body.
    QByteArray body = "a";
    // The single "a" in front puts each two-byte "é" at an odd offset, so one of them covers
    // offsets 4095 and 4096 and a cut after 4096 bytes splits it. Without the "a" such a cut would
    // fall between two characters and prove nothing.
    while (body.size() < 10 * 1024)
        body += "é";
    server.on(u"/v1/chat/completions"_qs, HttpResponse{500, {{"Content-Type", "application/json"}}, body});
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    const Drained<QString> out = drain(stream);
    EXPECT_TRUE(out.values.isEmpty());
    // The quoted part is the first 200 characters of the body, one "a" and 199 "é", with no
    // damaged character at the end. The status text in front is localized and takes the request
    // path and the status as its arguments.
    const QString expected =
        LocalizationManager::shared().localizedString(u"ios.aiSettings.errorHTTPStatus"_qs,
                                                      {u"/v1/chat/completions"_qs, u"500"_qs}) +
        QStringLiteral(" “a") + QString(199, u'é') + QStringLiteral("”");
    EXPECT_EQ(failureText(out.error), expected);
    EXPECT_EQ(failureText(failureOf(transport.send({}, false))), expected);
}

// Has the service send the key back in several ways, then searches the error texts and everything
// written to the console and the system log meanwhile.
TEST_F(CloudTransportTest, KeyNeverInAnyFailureText) {
    QList<QString> lines;
    // Both sinks add to the local list by reference, so they must be taken down before the list
    // goes out of scope.
    Console::setSink([&](const QString& line) { lines.append(line); });
    SystemLog::setSink([&](const SystemLog::Entry& entry) { lines.append(entry.message); });
    // A service that quotes the key inside its error message. This same text is used as the body
    // of a 401 reply, one-shot and streamed, and as an error event in a stream with status 200.
    const QByteArray echoed = "{\"error\":{\"message\":\"Incorrect API key provided: " + kTestKey.toUtf8() + "\"}}";
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    QList<std::exception_ptr> failures;
    server.on(u"/v1/chat/completions"_qs, HttpResponse{401, {}, echoed});
    failures.append(failureOf(transport.send({}, false)));
    AsyncStream<QString> s1 = transport.stream({}, false);
    failures.append(drain(s1).error);
    server.on(u"/v1/chat/completions"_qs, sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{sse(echoed)})));
    AsyncStream<QString> s2 = transport.stream({}, false);
    failures.append(drain(s2).error);
    // From here the key sits in a body that cannot be read as a reply: first as plain text, then
    // as an unquoted value inside something close to JSON, where a parser's own error message
    // could quote the input around it.
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, "oops " + kTestKey.toUtf8()});
    failures.append(failureOf(transport.send({}, false)));
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {}, "{\"choices\":[{\"message\":{\"content\":1}}], \"k\": " + kTestKey.toUtf8() + "}"});
    failures.append(failureOf(transport.send({}, false)));
    // Reset before the checks and not after them: the ASSERT in the loop below can leave the test
    // early, and the sinks would then keep a reference to a list that no longer exists.
    Console::setSink(nullptr);
    SystemLog::setSink(nullptr);
    for (const std::exception_ptr& failure : failures) {
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failureText(failure).contains(kTestKey)) << failureText(failure).toStdString();
        // The exception's what() is checked apart from the user's text, as it is what a log line
        // or an uncaught exception would show.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(kTestKey)) << e.what();
        }
    }
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(kTestKey)) << line.toStdString();
}

// Each failure here has to come before any connection is made. The single count at the end proves
// it for the whole test, since the key failures use an address where the server is listening.
TEST_F(CloudTransportTest, ConfigurationFailuresSendNothing) {
    // A key is still stored during these cases, so the address alone is at fault. An ftp base is
    // refused even on the loopback address, and an https base without a host is refused too. Plain
    // http to another computer gets its own explanation in place of the general one.
    const std::vector<std::pair<QString, QString>> bases = {
        {QString(), u"Invalid Base URL"_qs},
        // The key would travel in clear: said as such.
        {u"http://example.com/v1"_qs,
         u"The AI Base URL uses plain http to another computer, and the API key is never sent over plain http "
         u"except to this computer. Use an https address in Preferences > AI Companion."_qs},
        {u"ftp://127.0.0.1/v1"_qs, u"Invalid Base URL"_qs},
        {u"https:///nohost"_qs, u"Invalid Base URL"_qs},
    };
    for (const auto& [url, message] : bases) {
        OpenAICompatibleTransport transport(url, u"m"_qs, false);
        EXPECT_EQ(failureText(failureOf(transport.send({}, false))), message) << url.toStdString();
        AsyncStream<QString> stream = transport.stream({}, false);
        EXPECT_EQ(failureText(drain(stream).error), message) << url.toStdString();
    }
    removeKey();
    AnthropicTransport transport(server.baseUrl(), u"c"_qs);
    EXPECT_EQ(failureText(failureOf(transport.send({}, false))), u"API key not configured. Set one in Preferences > AI Companion.");
    // A key of nothing but spaces counts as no key. It gives the same message as a missing one and
    // sends no header with a blank value.
    storeKey(u"   "_qs);
    AsyncStream<QString> stream = transport.stream({}, false);
    EXPECT_EQ(failureText(drain(stream).error), u"API key not configured. Set one in Preferences > AI Companion.");
    // A locked keyring is something the user can fix, so it gets a sentence with instructions. The
    // status set further down has no sentence of its own here and is reported by number.
    failKeyStoreWith(SecretStoreError::kInteractionNotAllowed);
    EXPECT_EQ(failureText(failureOf(transport.send({}, false))),
              u"The keyring is locked and its password prompt was closed. Try again and enter the keyring’s "
              u"password, or unlock the keyring in the desktop’s password manager."_qs);
    failKeyStoreWith(SecretStoreError::kNotAvailable);
    EXPECT_EQ(failureText(failureOf(transport.send({}, false))), u"Secret service operation failed with status -25291.");
    EXPECT_EQ(server.requestCount(), 0);
}

// What a request's own failures say (an odd or blank reply, a cut stream,
// an error in the stream, no key, a base that makes no address) reads in the
// interface language; what the service said stays as it came.
TEST_F(CloudTransportTest, RequestFailuresReadInTheInterfaceLanguage) {
    const auto streamOf = [](QList<QByteArray> chunks) {
        return sseResponse(std::make_shared<PacedChunks>(std::move(chunks)));
    };
    // The runners build a new transport for each run and return just the error. A null result,
    // which would mean the request succeeded, cannot match the expected text.
    const auto anthropicStream = [this] {
        AnthropicTransport transport(server.baseUrl(), u"claude"_qs);
        AsyncStream<QString> stream = transport.stream({}, false);
        return drain(stream).error;
    };
    const auto chatStream = [this] {
        OpenAICompatibleTransport transport(base(), u"m"_qs, false);
        AsyncStream<QString> stream = transport.stream({}, false);
        return drain(stream).error;
    };
    const auto chatOnce = [this](const QString& baseURL) {
        OpenAICompatibleTransport transport(baseURL, u"m"_qs, false);
        return failureOf(transport.send({}, false));
    };
    // Each case prepares the server or the key in serve, makes one request in run, and names the
    // translation it expects. The arguments hold what must stay untranslated: the format's name
    // and the service's own words, such as "model gone".
    const struct {
        const char* name;
        std::function<void()> serve;
        std::function<std::exception_ptr()> run;
        const char* key;
        QStringList arguments;
    } cases[] = {
        {"blank chat stream",
         [&] { server.on(u"/v1/chat/completions"_qs, streamOf({": only a comment\n\n", sse("[DONE]")})); },
         chatStream, "ios.aiSettings.errorStreamShape", {u"Chat Completions"_qs}},
        {"blank Anthropic stream",
         [&] { server.on(u"/v1/messages"_qs, streamOf({sse(R"({"type":"message_stop"})")})); },
         anthropicStream, "ios.aiSettings.errorStreamShape", {u"Anthropic"_qs}},
        {"cut chat stream",
         [&] { server.on(u"/v1/chat/completions"_qs, streamOf({chatDelta(u"Hello"_qs)})); },
         chatStream, "ios.aiSettings.errorStreamCut", {u"Chat Completions"_qs}},
        {"error in a chat stream",
         [&] { server.on(u"/v1/chat/completions"_qs, streamOf({sse(R"({"error":{"message":"model gone"}})")})); },
         chatStream, "ios.aiSettings.errorStreamFailed", {u"Chat Completions"_qs, u"model gone"_qs}},
        {"error in an Anthropic stream",
         [&] {
             server.on(u"/v1/messages"_qs,
                       streamOf({sse(R"({"type":"error","error":{"message":"overloaded"}})")}));
         },
         anthropicStream, "ios.aiSettings.errorStreamFailed", {u"Anthropic"_qs, u"overloaded"_qs}},
        {"odd one-shot reply",
         [&] { server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[]})"}); },
         [&] { return chatOnce(base()); }, "ios.aiSettings.errorResponseShape", {}},
        {"no base", [] {}, [&] { return chatOnce(QString()); }, "ios.aiSettings.errorInvalidBaseURL", {}},
        {"plain http elsewhere", [] {}, [&] { return chatOnce(u"http://example.com/v1"_qs); },
         "ios.aiSettings.baseURLPlainHTTP", {}},
        {"no key", [&] { removeKey(); }, chatStream, "ios.aiSettings.errorAPIKeyNotConfigured", {}},
    };
    // Nine cases in three languages. English comes last, so the app language is back to English
    // when the loop ends.
    for (const char* language : {"de", "ar", "en"}) {
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(language));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            // Stored again for each case, before serve() runs, because the "no key" case removes
            // it and the next language starts over with cases that need it.
            storeKey(kTestKey);
            c.serve();
            const QString shown = failureText(c.run());
            EXPECT_EQ(shown, LocalizationManager::shared().localizedString(QLatin1String(c.key), c.arguments));
            const QString english = LocalizationManager::shared().localizedString(QLatin1String(c.key), c.arguments,
                                                                                  SupportedLanguage::english);
            // Matching the translation alone would also pass if German or Arabic merely repeated
            // the English text. The text must therefore differ from English in those two languages
            // and equal it in English.
            EXPECT_EQ(shown == english, QLatin1String(language) == u"en") << shown.toStdString();
        }
    }
}

// An address that answers with a status of success but no reply of an AI
// service (some site's web page, plain text, nothing at all) is told as
// such, naming the address, over every transport: OpenAI-compatible
// streamed and one-shot, the Responses API, Anthropic streamed and
// one-shot, and the on-device server. In the interface language.
TEST_F(CloudTransportTest, AnAddressThatAnswersNoServiceReplyIsToldSo) {
    // A page counts as a web page by its Content-Type or by how its body begins. The second case
    // has no header, starts with white space and uses capitals; the third is labelled as an event
    // stream and must still be recognised. The empty body claims to be JSON, so the label does not
    // decide that case either.
    const struct {
        const char* name;
        HttpResponse response;
        const char* key;
    } answers[] = {
        {"web page", HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                  "<!DOCTYPE html>\n<html><head><title>Router</title></head><body>Welcome</body></html>"},
         "ios.aiSettings.errorWebPageAnswer"},
        {"web page sent as text", HttpResponse{200, {}, "\n  <HTML><body>It works!</body></HTML>\n"},
         "ios.aiSettings.errorWebPageAnswer"},
        {"web page sent as an event stream",
         HttpResponse{200, {{"Content-Type", "text/event-stream"}}, "<!doctype html><html><body>Hi</body></html>"},
         "ios.aiSettings.errorWebPageAnswer"},
        {"plain text", HttpResponse{200, {}, "Hello from the web server"}, "ios.aiSettings.errorPlainTextAnswer"},
        {"empty body", HttpResponse{200, {{"Content-Type", "application/json"}}, QByteArray()},
         "ios.aiSettings.errorEmptyAnswer"},
    };
    // The helper owns the transport for the length of the call. The stream is declared inside, so
    // it is destroyed first and the transport outlives the reading.
    const auto streamed = [](std::unique_ptr<CloudTransport> transport) {
        AsyncStream<QString> stream = transport->stream({}, false);
        return drain(stream).error;
    };
    const auto oneShot = [](std::unique_ptr<CloudTransport> transport) { return failureOf(transport->send({}, false)); };
    // The path does two jobs: it is where the odd answer is served, and it completes the address
    // the error must name.
    const struct {
        const char* name;
        QString path;
        std::function<std::exception_ptr()> run;
    } transports[] = {
        {"chat completions, streamed", u"/v1/chat/completions"_qs,
         [&] { return streamed(std::make_unique<OpenAICompatibleTransport>(base(), u"m"_qs, false)); }},
        {"chat completions, one-shot", u"/v1/chat/completions"_qs,
         [&] { return oneShot(std::make_unique<OpenAICompatibleTransport>(base(), u"m"_qs, false)); }},
        {"responses, streamed", u"/v1/responses"_qs,
         [&] { return streamed(std::make_unique<OpenAICompatibleTransport>(base(), u"m"_qs, true)); }},
        {"responses, one-shot", u"/v1/responses"_qs,
         [&] { return oneShot(std::make_unique<OpenAICompatibleTransport>(base(), u"m"_qs, true)); }},
        {"anthropic, streamed", u"/v1/messages"_qs,
         [&] { return streamed(std::make_unique<AnthropicTransport>(server.baseUrl(), u"claude"_qs)); }},
        {"anthropic, one-shot", u"/v1/messages"_qs,
         [&] { return oneShot(std::make_unique<AnthropicTransport>(server.baseUrl(), u"claude"_qs)); }},
        {"on-device server", u"/v1/chat/completions"_qs,
         [&] {
             // The on-device model takes its address and model name from the defaults and not from
             // constructor arguments, so they are written before it is created. Both are removed
             // once the loops are done.
             UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), base());
             UserDefaults::standard().setValue(SystemLanguageModel::modelNameKey(), u"local"_qs);
             LocalServerLanguageModel model;
             AsyncStream<QString> stream = model.streamResponse(u"S"_qs, u"P"_qs, {});
             return drain(stream).error;
         }},
    };
    // Three languages, seven transports and five answers make 105 requests. The trace names the
    // combination, as the checks are the same for each.
    for (const char* language : {"de", "ar", "en"}) {
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(language));
        for (const auto& transport : transports) {
            for (const auto& answer : answers) {
                SCOPED_TRACE(std::string(language) + ": " + transport.name + ", " + answer.name);
                server.on(transport.path, answer.response);
                const std::exception_ptr failure = transport.run();
                ASSERT_TRUE(failure);
                const QString shown = failureText(failure);
                // The message must name the full address that was asked, base and path together,
                // so the user can see which setting leads to the wrong place.
                const QStringList address{server.baseUrl() + transport.path};
                EXPECT_EQ(shown, LocalizationManager::shared().localizedString(QLatin1String(answer.key), address));
                const QString english = LocalizationManager::shared().localizedString(
                    QLatin1String(answer.key), address, SupportedLanguage::english);
                EXPECT_EQ(shown == english, QLatin1String(language) == u"en") << shown.toStdString();
            }
        }
    }
    UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
    UserDefaults::standard().remove(SystemLanguageModel::modelNameKey());
}

// A keyring with a password that was not unlocked at login: a request asks
// it, once, to unlock through its own password prompt, then sends the key.
// A closed prompt (or none that can appear) leaves it locked, and the
// request says so in the interface language, with how to unlock it; a
// retry asks again.
TEST_F(CloudTransportTest, ALockedKeyringIsUnlockedThroughItsPromptOnce) {
    SecretServiceTestServer keyring;
    ASSERT_TRUE(keyring.isRunning());
    SecretStore::setShared(nullptr);  // the user's keyring
    storeKey(kTestKey);
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[{"message":{"content":"ok"}}]})"});
    // The keyring is locked first and the store dropped afterwards. A store that had already read
    // the key could answer from memory, and the request would then never meet the locked keyring.
    const auto lockAgain = [&] {
        ASSERT_TRUE(keyring.lockDefaultCollection());
        SecretStore::setShared(nullptr);  // nothing remembered from before
    };
    const auto lockedText = [](SupportedLanguage language) {
        return translations::table(language).value(u"ios.aiSettings.keyringLocked"_qs);
    };
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);

    lockAgain();
    // Sets up a prompt that will be accepted. Once it has been used isPromptExpected() turns
    // false, which is how the checks below tell that the request really asked.
    keyring.expectUnlockPrompt(true);
    EXPECT_EQ(runTask(transport.send({}, false)), u"ok");
    EXPECT_FALSE(keyring.isPromptExpected());
    EXPECT_FALSE(keyring.isDefaultCollectionLocked());
    // This count is also the baseline for the next part: it must still be 1 after each closed
    // prompt, which shows that nothing was sent.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kTestKey.toUtf8());

    // Closed: one prompt, nothing sent, the reason in the interface language.
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(language));
        // Needed in each round. The accepted prompt above left the keyring open, and a store from
        // the round before must not carry anything over.
        lockAgain();
        keyring.expectUnlockPrompt(false);
        const QString text = failureText(failureOf(transport.send({}, false)));
        EXPECT_FALSE(keyring.isPromptExpected());
        EXPECT_TRUE(keyring.isDefaultCollectionLocked());
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_EQ(text, lockedText(LocalizationManager::shared().effectiveLanguage()));
        // The status number behind a locked keyring must not leak into the sentence the user
        // reads.
        EXPECT_FALSE(text.contains(u"-25308"_qs));
        // First makes sure the setting took effect, since otherwise the comparison above could
        // match in another language. The Arabic text must then hold no Latin letters, so no
        // English part was left in it.
        if (QLatin1String(language) == u"ar") {
            EXPECT_EQ(LocalizationManager::shared().effectiveLanguage(), SupportedLanguage::arabic);
            EXPECT_FALSE(text.contains(QRegularExpression(u"[A-Za-z]"_qs))) << text.toStdString();
        }
    }
    SettingsManager::shared().setAppLanguage(u"en"_qs);

    // Retried: asked again; a stream takes the same way.
    keyring.expectUnlockPrompt(true);
    server.on(u"/v1/chat/completions"_qs, [](const RecordedRequest&) {
        return sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(u"fine"_qs), sse("[DONE]")}));
    });
    // The keyring was not locked again for this: it is still locked from the last closed prompt,
    // and the transport is the same one. A refusal is therefore not remembered, and the next
    // request may ask afresh.
    AsyncStream<QString> stream = transport.stream({}, false);
    const Drained<QString> drained = drain(stream);
    EXPECT_FALSE(drained.error) << failureText(drained.error).toStdString();
    EXPECT_EQ(drained.values, QList<QString>{u"fine"_qs});
    EXPECT_FALSE(keyring.isPromptExpected());
    // One request from the accepted prompt at the start and one from this retry. The two closed
    // prompts added none.
    EXPECT_EQ(server.requestCount(), 2);
}

// Where no prompt can appear, the keyring stays locked and the text says
// where to unlock it instead.
TEST_F(CloudTransportTest, ALockedKeyringThatCannotPromptSaysWhereToUnlockIt) {
    SecretServiceTestServer keyring(true, true, false);
    ASSERT_TRUE(keyring.isRunning());
    SecretStore::setShared(nullptr);
    storeKey(kTestKey);
    ASSERT_TRUE(keyring.lockDefaultCollection());
    // Dropped a second time, after locking. The store that saved the key just above might still
    // hold it, and the request would succeed without the keyring.
    SecretStore::setShared(nullptr);
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[{"message":{"content":"ok"}}]})"});
    SettingsManager::shared().setAppLanguage(u"ar"_qs);
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    const QString text = failureText(failureOf(transport.send({}, false)));
    // The text is already captured, so the language can go back before the checks. They read the
    // Arabic table directly and do not depend on the setting.
    SettingsManager::shared().setAppLanguage(u"en"_qs);
    EXPECT_EQ(text, translations::table(SupportedLanguage::arabic).value(u"ios.aiSettings.keyringLockedNoPrompt"_qs));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(keyring.isDefaultCollectionLocked());
}

// The key goes only to the scheme, host and port it was saved for.
TEST_F(CloudTransportTest, TheKeyIsNotSentToAnotherPortOrScheme) {
    // A second server that would gladly answer. If the key check let a request through, it would
    // succeed and be counted here, not fail for want of a listener.
    LoopbackHttpServer other;
    const QString reply = QStringLiteral(R"({"choices":[{"message":{"content":"ok"}}]})");
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, reply.toUtf8()});
    other.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, reply.toUtf8()});
    SettingsManager& settings = SettingsManager::shared();
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(kTestKey));  // for this server's address
    // Builds the transport anew for each call, so the address set just before is the one used. A
    // transport kept from earlier would hold on to its old base.
    const auto sendThrough = [] {
        std::unique_ptr<CloudTransport> transport = CloudAIConfiguration::makeTransport();
        return failureOf(transport->send({}, false));
    };
    EXPECT_FALSE(sendThrough());
    ASSERT_EQ(server.requestCount(), 1);

    // The part after the last colon of the address is its port. It is reused to reach the same
    // second server under the name localhost.
    const QString port = other.baseUrl().section(u':', -1);
    for (const QString& elsewhere : {other.baseUrl() + u"/v1"_qs, u"http://localhost:"_qs + port + u"/v1"_qs}) {
        settings.setAiBaseURL(elsewhere);
        EXPECT_FALSE(CloudAIConfiguration::hasAPIKey()) << elsewhere.toStdString();
        EXPECT_EQ(failureText(sendThrough()), u"API key not configured. Set one in Preferences > AI Companion.");
    }
    EXPECT_EQ(other.requestCount(), 0);
    // Back at the first address, with a slash added at the end. The key must still be there:
    // moving away hides it without deleting it, and the slash does not make it a different
    // address.
    settings.setAiBaseURL(server.baseUrl() + u"/v1/"_qs);
    EXPECT_FALSE(sendThrough());
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kTestKey.toUtf8());
}

// Being offline must not block a server on this computer, which needs no network. The remote
// request has to fail with the offline code, so the user is not shown some general connection
// error.
TEST_F(CloudTransportTest, OfflineSparesLoopback) {
    goOffline();
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[{"message":{"content":"ok"}}]})"});
    OpenAICompatibleTransport local(base(), u"m"_qs, false);
    EXPECT_EQ(runTask(local.send({}, false)), u"ok");
    OpenAICompatibleTransport remote(u"https://api.example.com/v1"_qs, u"m"_qs, false);
    const std::exception_ptr failure = failureOf(remote.send({}, false));
    // Rethrown so that the type and the code can be checked, not just the text. An exception of
    // another type lands in the last handler and fails the test with its description.
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::notConnectedToInternet);
    } catch (...) {
        ADD_FAILURE() << failureText(failure).toStdString();
    }
}

TEST_F(CloudTransportTest, DroppedStreamDisconnectsTheServer) {
    // Shared between the test and the server's handler, and atomic because the two need not run on
    // the same thread.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    server.on(u"/v1/chat/completions"_qs, writeUntilClientGone(chatDelta(u"x"_qs), gone));
    {
        // Leaving the block destroys the stream before the transport. The first value is taken
        // beforehand, so what gets dropped is a reply that is already flowing and not a request
        // still being set up.
        OpenAICompatibleTransport transport(base(), u"m"_qs, false);
        AsyncStream<QString> stream = transport.stream({}, false);
        ASSERT_TRUE(takeFirstValue(stream));
    }  // the stream is dropped here
    // The event loop has to run for the closing of the connection to take effect and for the
    // server to notice that its client is gone.
    EXPECT_TRUE(runEventsUntil([&] { return gone->load(); }));
}

TEST_F(CloudTransportTest, StalledStreamTimesOut) {
    FakeClock clock;
    // The second chunk is held back, so the stream delivers "a" and then falls silent without
    // closing.
    auto chunks = std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(u"a"_qs), chatDelta(u"b"_qs)}, true);
    chunks->release(1);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    Drained<QString> out;
    bool done = false;
    // The lambda needs a name. A coroutine made from a lambda reaches its captures through the
    // lambda object, so that object has to live until the coroutine ends. The stream, the output
    // and the flag are captured by reference and are declared earlier for the same reason.
    auto runner = [&]() -> QCoro::Task<> {
        QCoro::Task<> draining = drainInto<QString>(stream, out, nullptr);
        co_await draining;
        done = true;
    };
    QCoro::Task<> running = runner();
    // Waits for the first value before touching the clock, so the idle time is measured from
    // received data and not from the connection being opened.
    runEventsUntil([&] { return out.values.size() == 1; });
    clock.advance(29);  // still within the idle time
    drainEvents();
    EXPECT_FALSE(done);
    // Makes 31 in total. The limit is thereby pinned between the 29 that must still pass and this
    // value, and no real time is spent waiting.
    clock.advance(2);
    runEventsUntil([&] { return done; });
    // Let go only after the stream has failed, so "b" cannot have ended the wait. It must not
    // appear in the values either, while "a" stays.
    chunks->releaseAll();
    EXPECT_EQ(out.values, QList<QString>{u"a"_qs});
    try {
        std::rethrow_exception(out.error);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::timedOut);
    } catch (...) {
        ADD_FAILURE() << failureText(out.error).toStdString();
    }
}

// Sends one data line that never ends. The reader must give up at its size limit and not go on
// collecting the line in memory.
TEST_F(CloudTransportTest, EndlessLineFailsBounded) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    response.stream = [sent]() -> std::optional<QByteArray> {
        // A stop for the test itself: if the client did not enforce its limit, the body would end
        // after about 4 MB and the test would fail instead of running forever.
        if (*sent > (qint64(4) << 20))
            return std::nullopt;  // never reached: the client stops at 1 MB
        *sent += 64 * 1024;
        // The count was just raised, so it equals 64 kB only for the first chunk. That one starts
        // with "data: ", six bytes, and 65530 more fill it to 65536. Later chunks are bare filler
        // without a line break, so they all belong to the same line.
        return (*sent == 64 * 1024) ? "data: " + QByteArray(64 * 1024 - 6, 'x') : QByteArray(64 * 1024, 'x');
    };
    server.on(u"/v1/chat/completions"_qs, response);
    OpenAICompatibleTransport transport(base(), u"m"_qs, false);
    AsyncStream<QString> stream = transport.stream({}, false);
    const Drained<QString> out = drain(stream);
    try {
        std::rethrow_exception(out.error);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::dataLengthExceedsMaximum);
    } catch (...) {
        ADD_FAILURE() << failureText(out.error).toStdString();
    }
}

TEST_F(CloudTransportTest, FactoryFollowsSettings) {
    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProvider(u"openai"_qs);
    // Empty settings make the factory fall back to the provider's own address and model. That pair
    // selects the Responses API without any setting that asks for it.
    settings.setAiBaseURL(QString());
    settings.setAiModel(QString());
    auto openai = CloudAIConfiguration::makeTransport();
    auto* o = dynamic_cast<OpenAICompatibleTransport*>(openai.get());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->baseURL(), u"https://api.openai.com/v1");
    EXPECT_EQ(o->model(), u"gpt-5.4");
    EXPECT_TRUE(o->usesResponsesAPI());

    // The base is still empty from above, so the Anthropic default applies, while the typed model
    // name is taken as it stands.
    settings.setAiProvider(u"anthropic"_qs);
    settings.setAiModel(u"typed"_qs);
    // release() hands ownership to the raw pointer, which is why this transport is deleted by hand
    // once its checks are done.
    auto* a = dynamic_cast<AnthropicTransport*>(CloudAIConfiguration::makeTransport().release());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->model(), u"typed");
    EXPECT_EQ(a->baseURL(), u"https://api.anthropic.com");
    delete a;

    // A provider name the factory does not know gives the OpenAI-compatible transport. The
    // trailing slash is removed from the base, and a loopback address with the model "typed" stays
    // with Chat Completions.
    settings.setAiProvider(u"somethingElse"_qs);
    settings.setAiBaseURL(u"http://127.0.0.1:9/v1/"_qs);
    auto custom = CloudAIConfiguration::makeTransport();
    auto* c = dynamic_cast<OpenAICompatibleTransport*>(custom.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->baseURL(), u"http://127.0.0.1:9/v1");
    EXPECT_FALSE(c->usesResponsesAPI());
    // The host matters as well as the model. With the flag false and a model named "other",
    // OpenAI's own address still selects the Responses API, and an address on another host does
    // not.
    EXPECT_TRUE(OpenAICompatibleTransport(u"https://api.openai.com/v1/"_qs, u"other"_qs, false).shouldUseResponsesAPI());
    EXPECT_FALSE(OpenAICompatibleTransport(u"https://api.deepseek.com"_qs, u"other"_qs, false).shouldUseResponsesAPI());
}
