/*
 * Sends real requests through HttpSession to servers on this machine and checks the reply, or the
 * TransportError code, that comes back. LoopbackHttpServer answers by path, while
 * HostileHttpServer gives each request to a callback that writes raw bytes and closes the
 * connection by returning false. Later tests use start or fetch to put the same check to get() and
 * send(). Where a FakeClock drives a timeout, the test waits until the server has seen the request
 * before it advances the clock. Hostile tests often reuse the session after a failure, because a
 * given-up answer must not harm the next request.
 */
#include "platform/net/HttpSession.h"

#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/HostileHttpServer.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <zlib.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using Code = TransportError::Code;

HttpRequest requestFor(const QUrl& url) {
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 30;
    return r;
}

// An empty result means only that no TransportError was found. Tests that want success therefore
// look at the outcome's value instead of at an empty failure.
std::optional<Code> failure(const Outcome<HttpReply>& outcome) {
    const auto e = outcome.errorAs<TransportError>();
    return e ? std::optional<Code>(e->code()) : std::nullopt;
}

// Chunks of `size` bytes every few milliseconds until the client leaves.
HttpResponse trickle(std::shared_ptr<std::atomic<bool>> stop, int size) {
    HttpResponse r;
    // The lambda holds its own share of the flag, so the flag stays valid for as long as the
    // server keeps the callback, even after the StopOnExit is gone.
    r.stream = [stop, size]() -> std::optional<QByteArray> {
        if (stop->load())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return QByteArray(size, 'x');
    };
    return r;
}

// Declare it after the server: locals are destroyed in reverse order, so the flag is set before
// the server is torn down and a body still being produced comes to its end. It also works when an
// ASSERT leaves the test early.
struct StopOnExit {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    ~StopOnExit() { flag->store(true); }
};

}  // namespace

TEST(HttpSession, AnyStatusComesBackWithItsBodyAndTheHeadersGoOut) {
    LoopbackHttpServer server;
    HttpResponse notFound;
    notFound.status = 404;
    notFound.body = "{\"error\":\"none\"}";
    server.on(QStringLiteral("/missing"), notFound);
    HttpSession session;
    // The answer is registered without the query, so the path alone selects it. %2B must reach the
    // server still encoded, since a bare plus in a query is commonly read as a space.
    HttpRequest request = requestFor(server.url(QStringLiteral("/missing?a=%2B")));
    request.headers = {{"User-Agent", "Corvanel/1.0"}, {"X-Extra", "1"}};

    const auto outcome = finish(session.get(request));
    ASSERT_TRUE(outcome.value) << (outcome.error ? "failed" : "");
    EXPECT_EQ(outcome.value->statusCode, 404);
    EXPECT_EQ(outcome.value->body, QByteArray("{\"error\":\"none\"}"));
    // Has to be an ASSERT: with no recorded request, first() below would read from an empty list.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest sent = server.requests().first();
    EXPECT_EQ(sent.header("User-Agent"), QByteArray("Corvanel/1.0"));
    EXPECT_EQ(sent.header("X-Extra"), QByteArray("1"));
    EXPECT_EQ(sent.target, QByteArray("/missing?a=%2B"));
}

TEST(HttpSession, OnlyHttpAndHttpsAddressesAreFetched) {
    HttpSession session;
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "http:///nohost", "data:text/plain,hi", ""}) {
        const auto outcome = finish(session.get(requestFor(QUrl(QString::fromLatin1(url)))));
        EXPECT_EQ(failure(outcome), Code::unsupportedURL) << url;
    }
}

TEST(HttpSession, RedirectsStayOnTheSameServer) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/final"), HttpResponse{200, {}, "done", {}});
    // A relative Location, which has to be resolved against the address of the request before the
    // policy can compare hosts.
    server.on(QStringLiteral("/same"), HttpResponse{302, {{"Location", "/final"}}, {}, {}});
    server.on(QStringLiteral("/file"), HttpResponse{302, {{"Location", "file:///etc/passwd"}}, {}, {}});
    // The same port under another host name. Following it would reach this very server, so the
    // request count further down shows whether the hop was made.
    const QByteArray otherHost = QStringLiteral("http://localhost:%1/final").arg(server.port()).toLatin1();
    server.on(QStringLiteral("/other"), HttpResponse{301, {{"Location", otherHost}}, {}, {}});
    server.on(QStringLiteral("/loop"), HttpResponse{302, {{"Location", "/loop"}}, {}, {}});
    HttpSession session;

    const auto followed = finish(session.get(requestFor(server.url(QStringLiteral("/same")))));
    ASSERT_TRUE(followed.value);
    EXPECT_EQ(followed.value->body, QByteArray("done"));

    const auto toFile = finish(session.get(requestFor(server.url(QStringLiteral("/file")))));
    // Either code will do: the hop can be refused as a redirect or because of its scheme. What
    // counts is that no file is read.
    EXPECT_TRUE(failure(toFile) == Code::redirectNotAllowed || failure(toFile) == Code::unsupportedURL);

    server.clearRequests();
    const auto toOther = finish(session.get(requestFor(server.url(QStringLiteral("/other")))));
    EXPECT_EQ(failure(toOther), Code::redirectNotAllowed);
    EXPECT_EQ(server.requestCount(), 1);  // the other host was never asked

    HttpRequest loop = requestFor(server.url(QStringLiteral("/loop")));
    // The first answer of /loop uses up the single redirect allowed, and the second one exceeds
    // it.
    loop.maxRedirects = 1;
    EXPECT_EQ(failure(finish(session.get(loop))), Code::tooManyRedirects);

    // Host names compare without case, and moving up from http to https is allowed. Moving down,
    // or to another port under the same scheme, is not.
    EXPECT_TRUE(HttpSession::isAllowedRedirect(QUrl("http://a.example/x"), QUrl("https://A.example/y")));
    EXPECT_FALSE(HttpSession::isAllowedRedirect(QUrl("https://a.example/x"), QUrl("http://a.example/y")));
    EXPECT_FALSE(HttpSession::isAllowedRedirect(QUrl("http://a.example/x"), QUrl("http://a.example:8080/y")));
}

TEST(HttpSession, BodiesOverTheLimitFailWithBoundedMemory) {
    LoopbackHttpServer server;
    StopOnExit stop;
    // The whole body is known in advance here: 300 KiB against a limit of 256 KiB. The endless one
    // below has no end to measure, so the limit has to act on the bytes as they arrive.
    server.on(QStringLiteral("/declared"), HttpResponse{200, {}, QByteArray(300 * 1024, 'a'), {}});
    server.on(QStringLiteral("/endless"), trickle(stop.flag, 64 * 1024));
    HttpSession session;

    HttpRequest declared = requestFor(server.url(QStringLiteral("/declared")));
    declared.maxResponseBytes = 256 * 1024;
    EXPECT_EQ(failure(finish(session.get(declared))), Code::dataLengthExceedsMaximum);

    HttpRequest endless = requestFor(server.url(QStringLiteral("/endless")));
    // With chunks of 64 KiB the limit of 1 MiB is filled by sixteen chunks and broken by the
    // seventeenth.
    endless.maxResponseBytes = 1 << 20;
    EXPECT_EQ(failure(finish(session.get(endless))), Code::dataLengthExceedsMaximum);

    declared.maxResponseBytes = 300 * 1024;  // exactly the size is fine
    const auto fits = finish(session.get(declared));
    ASSERT_TRUE(fits.value);
    EXPECT_EQ(fits.value->body.size(), 300 * 1024);
}

TEST(HttpSession, ATricklingReplyEndsAtTheTimeoutOfTheClock) {
    FakeClock clock;
    LoopbackHttpServer server;
    StopOnExit stop;
    server.on(QStringLiteral("/slow"), trickle(stop.flag, 1));
    HttpSession session;
    HttpRequest request = requestFor(server.url(QStringLiteral("/slow")));
    request.timeoutSeconds = 10;

    QCoro::Task<HttpReply> task = session.get(request);
    // Advancing the clock before the request is under way would not test a reply that is already
    // trickling in.
    runUntil([&] { return server.requestCount() == 1; });
    // Stops just short of the ten seconds; the next step takes the clock to 10.1. Bytes arrive
    // every few milliseconds all the while, so the limit must cover the whole exchange and not the
    // gaps between bytes.
    clock.advance(9.9);
    EXPECT_FALSE(task.isReady());
    clock.advance(0.2);
    // The task is moved into finish, so it must not be touched afterwards; isReady() has to be
    // asked before this line.
    EXPECT_EQ(failure(finish(std::move(task))), Code::timedOut);
}

TEST(HttpSession, CancellationEndsARunningRequest) {
    LoopbackHttpServer server;
    StopOnExit stop;
    server.on(QStringLiteral("/slow"), trickle(stop.flag, 1));
    HttpSession session;
    CancellationToken token;

    QCoro::Task<HttpReply> task = session.get(requestFor(server.url(QStringLiteral("/slow"))), token);
    // The cancellation must hit a request the server has already received. Without this wait the
    // test could slip into the second case below, where the token is cancelled beforehand.
    runUntil([&] { return server.requestCount() == 1; });
    token.cancel();
    EXPECT_EQ(failure(finish(std::move(task))), Code::cancelled);

    // Already cancelled: nothing is sent.
    server.clearRequests();
    EXPECT_EQ(failure(finish(session.get(requestFor(server.url(QStringLiteral("/slow"))), token))), Code::cancelled);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(HttpSession, ARefusedConnectionIsATransportError) {
    int port = 0;
    {
        // Opened only to learn a port number. Once the inner scope closes the server is gone and
        // nothing is expected to listen on that port.
        LoopbackHttpServer server;
        port = server.port();
    }
    HttpSession session;
    const auto outcome =
        finish(session.get(requestFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    EXPECT_EQ(failure(outcome), Code::cannotConnectToHost);
    // The text never names the address, which may carry a secret.
    EXPECT_FALSE(QString::fromUtf8(outcome.errorAs<TransportError>()->what()).contains(QString::number(port)));
}

// ---- against a server that misbehaves on purpose ----

namespace {

// Builds a gzip file of `size` zero bytes piece by piece, so that the input never needs more than
// one 1 MiB chunk in memory, however large the decoded size is.
QByteArray gzipOfZeros(qint64 size) {
    // Deflate shrinks zeros by roughly a thousand to one, so a five-hundredth is ample. For 64 MiB
    // this gives 135241 bytes, about twice what is used; the extra 1024 carry small sizes such as
    // 1000.
    QByteArray out(size / 500 + 1024, Qt::Uninitialized);
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // wrapper.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray chunk(1 << 20, '\0');
    for (qint64 left = size; left >= 0; left -= chunk.size()) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        z.avail_in = uInt(std::min<qint64>(left, chunk.size()));
        // The last piece must be passed with Z_FINISH or the trailer is missing. A size that is an
        // exact multiple of the chunk finishes on its last full chunk, and size 0 finishes at once
        // with no input.
        const int flush = left <= chunk.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            // total_out counts across calls, so each call continues right behind the bytes already
            // written.
            z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
            z.avail_out = uInt(out.size() - z.total_out);
            deflate(&z, flush);
        } while (z.avail_in > 0);
        if (flush == Z_FINISH)
            break;
    }
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(HttpSessionHostile, AfterEndlessHeadersTimeOutTheNextRequestToTheHostWorks) {
    // Stays in force for the rest of the test. The clock is advanced only once, so the later
    // requests cannot run into their own timeouts and have to succeed by themselves.
    FakeClock clock;
    HostileHttpServer server([](HostileHttpServer::Exchange& x) {
        if (x.target() == "/endless") {
            if (!x.send("HTTP/1.1 200 OK\r\n"))
                return false;
            // The send in the loop condition is what ends the loop: it fails once the client has
            // closed the connection. The blank line that would finish the head is never sent.
            for (int i = 0; x.send("X-Filler-" + QByteArray::number(i) + ": " + QByteArray(40, 'a') + "\r\n"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        }
        return x.send(HostileHttpServer::response(200, "fine " + x.target()));
    });
    HttpSession session;
    HttpRequest endless = requestFor(server.url("/endless"));
    endless.timeoutSeconds = 10;

    QCoro::Task<HttpReply> task = session.get(endless);
    runUntil([&] { return server.requestCount() == 1; });
    clock.advance(11);
    const auto first = finish(std::move(task));
    // Both ways of giving up are accepted, because the test is about the requests that follow on
    // the same session and host.
    ASSERT_TRUE(failure(first) == Code::timedOut || failure(first) == Code::badServerResponse);

    for (int i = 0; i < 3; ++i) {
        const auto next = finish(session.get(requestFor(server.url("/ok"))));
        ASSERT_TRUE(next.value) << i;
        EXPECT_EQ(next.value->body, QByteArray("fine /ok"));
    }
}

TEST(HttpSessionHostile, AnAbortedReplysConnectionIsNeverReused) {
    // The first answer declares more body than the cap allows and then sends
    // nothing; a client that kept the connection would read the next
    // answer's bytes as the rest of it.
    HostileHttpServer server([](HostileHttpServer::Exchange& x) {
        // Promises 100 bytes and sends 50. The declared length alone breaks the cap of 10. On a
        // reused connection the first 50 bytes of the next answer would vanish into this body.
        if (x.target() == "/big")
            return x.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(50, 'b'));
        return x.send(HostileHttpServer::response(200, "fine"));
    });
    HttpSession session;
    HttpRequest big = requestFor(server.url("/big"));
    big.maxResponseBytes = 10;
    EXPECT_EQ(failure(finish(session.get(big))), Code::dataLengthExceedsMaximum);
    // Taken after the failure, so the connection of /big is already counted and any increase
    // belongs to the next request.
    const int connectionsBefore = server.connectionCount();
    const auto next = finish(session.get(requestFor(server.url("/ok"))));
    ASSERT_TRUE(next.value);
    EXPECT_EQ(next.value->body, QByteArray("fine"));
    EXPECT_GT(server.connectionCount(), connectionsBefore);
}

TEST(HttpSessionHostile, TheBodyCapCountsDecodedBytes) {
    const QByteArray bomb = gzipOfZeros(64LL << 20);  // 64 MiB of zeros in about 64 KiB
    HostileHttpServer server([&bomb](HostileHttpServer::Exchange& x) {
        return x.send(HostileHttpServer::response(200, bomb, "Content-Encoding: gzip\r\n"));
    });
    HttpSession session;
    HttpRequest request = requestFor(server.url("/bomb"));
    // The compressed body, about 64 KiB, fits easily under this cap of 1 MiB. A client counting
    // the bytes on the wire would let the whole 64 MiB through.
    request.maxResponseBytes = 1 << 20;
    const auto bombed = finish(session.get(request));
    EXPECT_EQ(failure(bombed), Code::dataLengthExceedsMaximum)
        << (bombed.value ? bombed.value->body.size() : -1) << " bytes, status "
        << (bombed.value ? bombed.value->statusCode : -1) << ", sent " << bomb.size();

    // Under the cap once decoded: the decoded body comes back.
    const QByteArray small = gzipOfZeros(1000);
    HostileHttpServer fits([&small](HostileHttpServer::Exchange& x) {
        return x.send(HostileHttpServer::response(200, small, "Content-Encoding: gzip\r\n"));
    });
    // Keeps the same cap and changes only the address, so the failure above and the success here
    // differ in the body alone.
    request.url = fits.url("/small");
    const auto ok = finish(session.get(request));
    ASSERT_TRUE(ok.value);
    EXPECT_EQ(ok.value->body, QByteArray(1000, '\0'));
}

TEST(HttpSessionHostile, ARedirectLoopIsTooManyRedirects) {
    HostileHttpServer server([](HostileHttpServer::Exchange& x) {
        return x.send(HostileHttpServer::response(302, {}, "Location: " + x.target() + "\r\n"));
    });
    HttpSession session;
    EXPECT_EQ(failure(finish(session.get(requestFor(server.url("/loop"))))), Code::tooManyRedirects);
    // Closing the connection after each redirect changes nothing.
    HostileHttpServer closing([](HostileHttpServer::Exchange& x) {
        // /loop leads to /again, which leads back to itself, and each hop needs a fresh
        // connection. The redirect count must therefore belong to the request and not to a
        // connection.
        x.send(HostileHttpServer::response(301, {}, "Location: /again\r\nConnection: close\r\n"));
        return false;
    });
    EXPECT_EQ(failure(finish(session.get(requestFor(closing.url("/loop"))))), Code::tooManyRedirects);
}

namespace {

// The two ways to read an answer: whole (get) and as it streams (send).
enum class Path { buffered, streamed };

const char* nameOf(Path path) { return path == Path::buffered ? "get" : "send"; }

// `timeoutSeconds` bounds the whole exchange of get() and the idle time of send().
QCoro::Task<HttpReply> start(HttpSession& session, Path path, const QUrl& url, qint64 maxBytes = qint64(8) << 20,
                             double timeoutSeconds = 30) {
    // The buffered request has one limit for the whole exchange. The streamed one below gets the
    // same number as its idle limit and leaves its overall timeout at the default.
    if (path == Path::buffered) {
        HttpRequest request = requestFor(url);
        request.maxResponseBytes = maxBytes;
        request.timeoutSeconds = timeoutSeconds;
        return session.get(request);
    }
    HttpStreamRequest request;
    request.url = url;
    request.method = "GET";
    request.maxResponseBytes = maxBytes;
    request.idleTimeoutSeconds = timeoutSeconds;
    return session.send(request);
}

Outcome<HttpReply> fetch(HttpSession& session, Path path, const QUrl& url, qint64 maxBytes = qint64(8) << 20) {
    return finish(start(session, path, url, maxBytes));
}

// Bytes that deflate hardly at all.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed start value gives the same bytes on every run, so the compressed sizes and the
    // outcomes can be repeated.
    quint32 state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps around at 32 bits, which this generator relies on. The top
        // byte is used because the low bits of such a sequence repeat after short periods and
        // would compress.
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return bytes;
}

QByteArray gzipOf(const QByteArray& data) {
    // Data that does not compress comes out slightly larger than it went in, hence the one percent
    // and the 1024 bytes on top: 300 KiB get 311296 bytes. The single deflate call below can
    // finish the stream only if everything fits.
    QByteArray out(data.size() + data.size() / 100 + 1024, Qt::Uninitialized);
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(HttpSessionHostile, EndlessHeadersStallNoLaterRequestOfTheSession) {
    // As fast as the client reads: Qt's network thread then never gets back
    // to its events, so an abort alone would not end the connection.
    HostileHttpServer endless([](HostileHttpServer::Exchange& x) {
        if (!x.send("HTTP/1.1 200 OK\r\n"))
            return false;
        for (int i = 0; x.send("X-Filler-" + QByteArray::number(i) + ": " + QByteArray(40, 'a') + "\r\n"); ++i) {
        }
        return false;
    });
    // A server of its own, so success depends on the session's network thread being free and not
    // on what happens to the connections of the stalled host.
    LoopbackHttpServer good;
    good.on(QStringLiteral("/ok"), HttpResponse{200, {}, "fine", {}});
    // A new session for each stalled path, followed by both paths on it. This covers all four
    // pairs, such as a send() after a stalled get().
    for (const Path stalled : {Path::buffered, Path::streamed}) {
        HttpSession session;
        {
            FakeClock clock;
            // The endless server outlives one round, so its count is already above zero in the
            // second. Comparing with the earlier count waits for this round's request.
            const int before = endless.requestCount();
            QCoro::Task<HttpReply> task = start(session, stalled, endless.url("/endless"), qint64(8) << 20, 10);
            runUntil([&] { return endless.requestCount() > before; });
            // One jump past the ten seconds set on the request. The inner scope then ends, and the
            // fake clock with it, before the follow-up requests start.
            clock.advance(11);
            const std::optional<Code> failed = failure(finish(std::move(task)));
            EXPECT_EQ(failed, Code::timedOut) << nameOf(stalled);
        }
        // On the real clock, each with a generous timeout of its own: a
        // stalled session fails here instead of hanging the test.
        for (const Path path : {Path::buffered, Path::streamed}) {
            const auto next = fetch(session, path, good.url(QStringLiteral("/ok")));
            ASSERT_TRUE(next.value) << nameOf(path) << " after " << nameOf(stalled) << " stalled: error "
                                    << int(failure(next).value_or(Code::unknown));
            EXPECT_EQ(next.value->body, QByteArray("fine")) << nameOf(path);
        }
    }
}

TEST(HttpSessionHostile, BothPathsCapTheDecodedBytes) {
    const QByteArray bomb = gzipOfZeros(64LL << 20);
    const QByteArray small = gzipOfZeros(1000);
    HostileHttpServer server([&](HostileHttpServer::Exchange& x) {
        return x.send(
            HostileHttpServer::response(200, x.target() == "/bomb" ? bomb : small, "Content-Encoding: gzip\r\n"));
    });
    HttpSession session;
    for (const Path path : {Path::buffered, Path::streamed}) {
        const auto bombed = fetch(session, path, server.url("/bomb"), 1 << 20);
        EXPECT_EQ(failure(bombed), Code::dataLengthExceedsMaximum)
            << nameOf(path) << ": " << (bombed.value ? bombed.value->body.size() : -1) << " bytes";
        // Asked on the same session right after the oversize answer was given up, so it also shows
        // that the abort left the session usable.
        const auto fits = fetch(session, path, server.url("/small"), 1 << 20);
        ASSERT_TRUE(fits.value) << nameOf(path);
        EXPECT_EQ(fits.value->body, QByteArray(1000, '\0')) << nameOf(path);
    }
}

TEST(HttpSessionHostile, ACutOrOversizeCompressedBodyIsNeverSuccess) {
    // Noise keeps its size under gzip. The whole file stays near 300 KiB, above the 200 KiB cap of
    // the oversize cases even on the wire, and its half stays well below the 1 MiB cap of the cut
    // ones.
    const QByteArray whole = gzipOf(noise(300 * 1024));
    const QByteArray gzipHeader = "Content-Encoding: gzip\r\n";
    struct Case {
        const char* what;
        std::function<bool(HostileHttpServer::Exchange&)> serve;
        std::optional<Code> expected;  // any transport error when absent
    };
    const Case cases[] = {
        {"gzip cut short, length as sent",
         [&](HostileHttpServer::Exchange& x) {
             // The length header matches the half that is sent, so as HTTP the answer is complete.
             // Only the decoder can notice that the gzip stream never reached its end.
             return x.send(HostileHttpServer::response(200, whole.left(whole.size() / 2), gzipHeader));
         },
         std::nullopt},
        {"gzip cut short by the connection closing",
         [&](HostileHttpServer::Exchange& x) {
             // Here the fault shows in HTTP itself: the full length is declared, half of it
             // arrives, and the connection closes.
             x.send("HTTP/1.1 200 OK\r\n" + gzipHeader + "Content-Length: " + QByteArray::number(whole.size()) +
                    "\r\n\r\n" + whole.left(whole.size() / 2));
             return false;
         },
         std::nullopt},
        {"gzip cut short, no length, closed",
         [&](HostileHttpServer::Exchange& x) {
             // Without a length, closing the connection is the normal end of a body, so again only
             // the unfinished gzip stream gives the cut away.
             x.send("HTTP/1.1 200 OK\r\n" + gzipHeader + "Connection: close\r\n\r\n" + whole.left(whole.size() / 2));
             return false;
         },
         std::nullopt},
        {"gzip over the cap with its length",
         [&](HostileHttpServer::Exchange& x) { return x.send(HostileHttpServer::response(200, whole, gzipHeader)); },
         Code::dataLengthExceedsMaximum},
        {"gzip over the cap, no length, closed",
         [&](HostileHttpServer::Exchange& x) {
             // No length announces the size, so the cap has to be found while the body is being
             // read. Its code must win over any complaint about the close.
             x.send("HTTP/1.1 200 OK\r\n" + gzipHeader + "Connection: close\r\n\r\n" + whole);
             return false;
         },
         Code::dataLengthExceedsMaximum},
        {"no gzip at all",
         [&](HostileHttpServer::Exchange& x) {
             // The bytes lack the gzip signature. Handing them on undecoded as a success would be
             // wrong, because the header says they are compressed.
             return x.send(HostileHttpServer::response(200, noise(4096), gzipHeader));
         },
         std::nullopt},
    };
    HttpSession session;
    for (const Case& c : cases) {
        HostileHttpServer server(c.serve);
        for (const Path path : {Path::buffered, Path::streamed}) {
            // The cut cases stay under the cap; the oversize ones go over it.
            const qint64 cap = c.expected ? 200 * 1024 : 1 << 20;
            const auto outcome = fetch(session, path, server.url("/body"), cap);
            // The message reads outcome.value, which is fine because gtest evaluates it only when
            // the assertion fails, that is when there is a value.
            ASSERT_FALSE(outcome.value) << c.what << " via " << nameOf(path) << ": status "
                                        << outcome.value->statusCode << ", " << outcome.value->body.size()
                                        << " bytes";
            // The failure must also be a TransportError; any other kind of error gives an empty
            // code and stops the test here.
            ASSERT_TRUE(failure(outcome)) << c.what << " via " << nameOf(path);
            if (c.expected) {
                EXPECT_EQ(failure(outcome), c.expected) << c.what << " via " << nameOf(path);
            }
        }
    }
}

TEST(HttpSessionHostile, BothPathsCallARedirectLoopTooManyRedirects) {
    HostileHttpServer same([](HostileHttpServer::Exchange& x) {
        return x.send(HostileHttpServer::response(302, {}, "Location: " + x.target() + "\r\n"));
    });
    HostileHttpServer closing([](HostileHttpServer::Exchange& x) {
        x.send(HostileHttpServer::response(301, {}, "Location: /again\r\nConnection: close\r\n"));
        return false;
    });
    // A cycle of two addresses. Comparing each target only with the address just left would not
    // notice it.
    HostileHttpServer pingPong([](HostileHttpServer::Exchange& x) {
        const QByteArray to = x.target() == "/ping" ? "/pong" : "/ping";
        return x.send(HostileHttpServer::response(302, {}, "Location: " + to + "\r\n"));
    });
    // Each hop to a new address: Qt ends such a chain on its own.
    HostileHttpServer onward([](HostileHttpServer::Exchange& x) {
        // The address grows by one letter per hop, from /ping to /pingx to /pingxx. None comes
        // twice, so looking for repeats cannot help and the number of hops has to end it.
        return x.send(HostileHttpServer::response(302, {}, "Location: " + x.target() + "x\r\n"));
    });
    HttpSession session;
    for (const Path path : {Path::buffered, Path::streamed}) {
        for (HostileHttpServer* server : {&same, &closing, &pingPong, &onward})
            EXPECT_EQ(failure(fetch(session, path, server->url("/ping"))), Code::tooManyRedirects)
                << nameOf(path) << " on port " << server->port();
    }
}

TEST(HttpSession, AnUpgradeToHttpsKeepsHostAndDefaultPorts) {
    struct Case {
        const char* from;
        const char* to;
        // A step up to https needs the default port on both sides, written out or implied: 80 to
        // 443 passes, while 8080 to 443, 80 to 8443 and 8080 to 8080 do not. Without a change of
        // scheme an unusual port is fine as long as it stays the same.
        bool allowed;
    };
    const Case cases[] = {
        {"http://a.example/x", "https://a.example/y", true},
        {"http://a.example:80/x", "https://a.example:443/y", true},
        {"http://a.example:8080/x", "https://a.example/y", false},
        {"http://a.example/x", "https://a.example:8443/y", false},
        {"http://a.example:8080/x", "https://a.example:8080/y", false},
        {"http://a.example/x", "https://b.example/y", false},
        {"https://a.example/x", "http://a.example/y", false},
        {"http://a.example:8080/x", "http://a.example:8080/y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpSession::isAllowedRedirect(QUrl(c.from), QUrl(c.to)), c.allowed) << c.from << " -> " << c.to;
}

namespace {

// A chunked body without end in one-byte chunks, sent as fast as the client
// reads (Qt's network thread then parses chunks without getting back to its
// events). It goes on until the test has seen what it needs, or by itself
// after two minutes so that a failing test still ends.
struct EndlessBody {
    // The flags are shared between the test and the server's callback, which run at the same time,
    // hence the atomics.
    std::atomic<bool> enough{false};
    std::atomic<bool> endedByItself{false};
    std::atomic<bool> closedByClient{false};
    // Must remain the last member. The callback uses the flags through `this`, so they have to
    // exist before the server starts and must still exist while it is being destroyed.
    HostileHttpServer server{[this](HostileHttpServer::Exchange& x) {
        // Each chunk takes six bytes on the wire for one byte of body, so a piece is 24576 bytes
        // long and carries 4096. The 256 KiB cap used below is filled after 64 pieces.
        QByteArray piece;
        for (int i = 0; i < 4096; ++i)
            piece += "1\r\nx\r\n";
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        if (!x.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return false;
        while (!enough.load()) {
            if (!x.send(piece)) {
                closedByClient = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                endedByItself = true;
                break;
            }
        }
        return false;
    }};
};

}  // namespace

TEST(HttpSessionHostile, AfterAnEndlessBodyIsGivenUpTheNextRequestGoesThrough) {
    LoopbackHttpServer good;
    good.on(QStringLiteral("/ok"), HttpResponse{200, {}, "fine", {}});
    for (const Path path : {Path::streamed, Path::buffered}) {
        EndlessBody endless;
        HttpSession session;
        // Given up by the cap, or by a short timeout when Qt's network
        // thread delivers nothing while it parses.
        const std::optional<Code> failed =
            failure(finish(start(session, path, endless.server.url("/endless"), 256 * 1024, 10)));
        EXPECT_TRUE(failed == Code::timedOut || failed == Code::dataLengthExceedsMaximum)
            << nameOf(path) << ": " << int(failed.value_or(Code::unknown));
        // Another server answers the session's next request within the
        // ordinary timeout, while the endless one is still sending: a session
        // whose network thread goes on reading the given-up body fails here.
        const auto next = fetch(session, path, good.url(QStringLiteral("/ok")));
        // If the server had stopped by itself, the success of the next request would prove nothing
        // about a body that is still arriving.
        EXPECT_FALSE(endless.endedByItself.load()) << nameOf(path);
        // Nothing goes on reading the given-up body (which would grow without
        // bound): the client closes that connection.
        QElapsedTimer waited;
        waited.start();
        // The close may come a little after the failure is reported. Events are processed
        // meanwhile so that the client can do its part, and the wait ends after a minute at the
        // latest.
        while (!endless.closedByClient.load() && !endless.endedByItself.load() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(endless.closedByClient.load()) << nameOf(path);
        // Set before the ASSERT, which may leave the test. Otherwise a server nobody disconnected
        // would keep sending until its two minutes are over. The checks before this line are
        // EXPECTs, so it is reached when they fail.
        endless.enough = true;
        ASSERT_TRUE(next.value) << nameOf(path) << ": error " << int(failure(next).value_or(Code::unknown));
        EXPECT_EQ(next.value->body, QByteArray("fine")) << nameOf(path);
    }
}

namespace {

// windowBits picks the wrapper: MAX_WBITS gives zlib's, 16 more gives gzip's, and a negative value
// gives raw deflate with no wrapper. The fixed reserve of 1024 bytes suits the short text used
// here.
QByteArray compressed(const QByteArray& data, int windowBits) {
    QByteArray out(data.size() + 1024, Qt::Uninitialized);
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

// Each byte of the body in a chunk of its own, a moment apart, so that the
// client's first read of the body holds a single byte.
TEST(HttpSessionHostile, ACompressedBodyArrivingByteByByteIsDecoded) {
    const QByteArray text = "Kavio reads compressed answers however the network cuts them. " + QByteArray(200, 'k');
    struct Case {
        const char* name;
        // Both deflate bodies go out under the same coding name, so the client has to tell them
        // apart by their bytes. The zlib header is two bytes long, so a first read of one byte
        // cannot settle it.
        QByteArray coding;
        QByteArray body;
    };
    const Case cases[] = {
        {"gzip", "gzip", compressed(text, 16 + MAX_WBITS)},
        {"deflate, zlib-wrapped", "deflate", compressed(text, MAX_WBITS)},
        {"deflate, raw", "deflate", compressed(text, -MAX_WBITS)},
    };
    HttpSession session;
    for (const Case& c : cases) {
        HostileHttpServer server([&c](HostileHttpServer::Exchange& x) {
            if (!x.send("HTTP/1.1 200 OK\r\nContent-Encoding: " + c.coding + "\r\nTransfer-Encoding: chunked\r\n\r\n"))
                return false;
            for (const char byte : c.body) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (!x.send("1\r\n" + QByteArray(1, byte) + "\r\n"))
                    return false;
            }
            // The empty chunk ends the body. Returning the result of the send keeps the connection
            // open, so the client must recognise the end without a close.
            return x.send("0\r\n\r\n");
        });
        for (const Path path : {Path::buffered, Path::streamed}) {
            const auto outcome = fetch(session, path, server.url("/slow"));
            ASSERT_TRUE(outcome.value) << c.name << " via " << nameOf(path) << ": error "
                                       << int(failure(outcome).value_or(Code::unknown));
            EXPECT_EQ(outcome.value->body, text) << c.name << " via " << nameOf(path);
        }
    }
}

namespace {

// An answer that never ends, in large pieces as fast as the client reads,
// plain (ended by closing) or chunked. It counts what it sent and stops by
// itself past `giveUpBytes`, so that a client that never cuts it off still
// lets the test end.
struct FloodingServer {
    explicit FloodingServer(bool chunked) : chunked(chunked) {}
    // Declared before the server so that it is set by the time the callback reads it.
    const bool chunked;
    static constexpr qint64 giveUpBytes = qint64(256) << 20;
    // Counts the chunk framing as well as the data, and only pieces that were sent completely.
    std::atomic<qint64> sent{0};
    std::atomic<bool> closedByClient{false};
    std::atomic<bool> endedByItself{false};
    HostileHttpServer server{[this](HostileHttpServer::Exchange& x) {
        const QByteArray head = chunked ? "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                          "Transfer-Encoding: chunked\r\n\r\n"
                                        : "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                          "Connection: close\r\n\r\n";
        const QByteArray data(64 * 1024, 'd');
        // A chunk states its size in hexadecimal: 65536 becomes "10000". With the line ends a
        // chunked piece is 65545 bytes, against 65536 for a plain one.
        const QByteArray piece = chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data;
        if (!x.send(head))
            return false;
        // Asked before every piece so that a server being shut down leaves the loop even if the
        // client is still reading.
        while (!x.stopping()) {
            // Checked before sending, so the total passes the limit by less than one piece. Plain
            // pieces reach 256 MiB exactly, after 4096 of them.
            if (sent.load() >= giveUpBytes) {
                endedByItself = true;
                break;
            }
            if (!x.send(piece)) {
                closedByClient = true;
                break;
            }
            sent += piece.size();
        }
        return false;
    }};
};

}  // namespace

// However the request is sent, an endless answer is cut at the cap and its
// connection closed, and the session's next request goes through.
TEST(HttpSessionHostile, AFloodedAnswerIsCutAtTheCapForEveryMethod) {
    LoopbackHttpServer good;
    good.on(QStringLiteral("/ok"), HttpResponse{200, {}, "fine", {}});
    const qint64 cap = qint64(1) << 20;
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("GET"), QByteArray("PUT")}) {
        for (const bool chunked : {false, true}) {
            const std::string name = method.toStdString() + (chunked ? " chunked" : " plain");
            FloodingServer flood(chunked);
            HttpSession session;
            HttpStreamRequest request;
            request.url = flood.server.url("/v1/chat/completions");
            request.method = method;
            if (method != "GET")
                request.body = R"({"model":"m","stream":true})";
            request.maxResponseBytes = cap;
            request.idleTimeoutSeconds = 30;
            qint64 handedOn = 0;
            std::unique_ptr<HttpStream> stream = session.openStream(request);
            // Attached before runUntil lets events run, so that no bytes are missed in the count.
            // It adds up what the caller is given, which can be less than what the server sent.
            stream->onData = [&handedOn](const char*, qsizetype size) { handedOn += size; };
            // Watching the server's own limit as well keeps the test from hanging on a client that
            // never stops; the ASSERT below then reports it.
            runUntil([&] { return stream->isFinished() || flood.endedByItself.load(); });
            ASSERT_TRUE(stream->isFinished()) << name << ": still reading after " << flood.sent.load() << " bytes";
            ASSERT_TRUE(stream->error()) << name;
            EXPECT_EQ(stream->error()->code(), Code::dataLengthExceedsMaximum) << name;
            // The piece that breaks the cap must not be passed on beyond it, even though the
            // stream ends with an error.
            EXPECT_LE(handedOn, cap) << name;
            // The stream is destroyed first, so the wait that follows also covers a connection
            // that closes only once its stream is gone.
            stream.reset();
            // Nothing goes on reading the given-up answer: the client closes
            // its connection long before the server would stop by itself.
            runUntil([&] { return flood.closedByClient.load() || flood.endedByItself.load(); });
            EXPECT_TRUE(flood.closedByClient.load()) << name << ": " << flood.sent.load() << " bytes sent";
            // The server gets ahead of the 1 MiB cap because sent bytes can sit in buffers unread.
            // 64 MiB leaves room for that and is still a quarter of the point where the server
            // would stop.
            EXPECT_LT(flood.sent.load(), qint64(64) << 20) << name;
            const auto next = fetch(session, Path::streamed, good.url(QStringLiteral("/ok")));
            ASSERT_TRUE(next.value) << name << ": error " << int(failure(next).value_or(Code::unknown));
            EXPECT_EQ(next.value->body, QByteArray("fine")) << name;
        }
    }
}
