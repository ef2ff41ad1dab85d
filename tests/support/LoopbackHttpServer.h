#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;

namespace corvanel::test {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A request as the server received it.
struct RecordedRequest {
    QByteArray method;                     // "GET", "POST", ...
    QString path;                          // decoded, without the query
    QByteArray target;                     // as sent: path and query, still encoded
    QList<QPair<QString, QString>> query;  // decoded, in the order sent
    HttpHeaders headers;
    QByteArray body;

    // The first value of a header (names compare case-insensitively); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The first value of a query item; empty when absent.
    QString queryValue(const QString& key) const;
};

struct HttpResponse {
    // Fields in order, as braces name them: `{404}`, `{200, headers, body}`,
    // and on to the streaming ones when a test needs them.
    HttpResponse(int status = 200, HttpHeaders headers = {}, QByteArray body = {},
                 std::function<std::optional<QByteArray>()> stream = {}, std::function<void()> onClientGone = {},
                 bool endAbruptly = false)
        : status(status), headers(std::move(headers)), body(std::move(body)), stream(std::move(stream)),
          onClientGone(std::move(onClientGone)), endAbruptly(endAbruptly) {}

    int status = 200;
    HttpHeaders headers;  // Content-Type is text/plain unless given here
    QByteArray body;
    // When set, the body is sent with chunked transfer encoding, one chunk per
    // call, until the function returns nullopt; `body` is then ignored. Runs
    // on a server thread, so it may block (on a semaphore the test releases).
    std::function<std::optional<QByteArray>()> stream;
    // Called (on a server thread) when writing a streamed chunk fails: the
    // client has gone.
    std::function<void()> onClientGone;
    // A streamed body whose function returned nullopt ends by closing the
    // connection without the last chunk: a host that died mid-answer.
    bool endAbruptly = false;
};

// An HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, serving
// from its own threads while it lives. Handlers are looked up by exact path
// (any method); other paths get the fallback, or 404. Every request is
// recorded before its handler runs. Connections are closed after each
// response, so that stopping never waits for an idle keep-alive connection.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const RecordedRequest&)>;

    LoopbackHttpServer();
    // Stops listening and waits for the server threads; handlers still running
    // (or streams still open) are waited for.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool isListening() const;
    int port() const;
    QString baseUrl() const;                       // "http://127.0.0.1:<port>"
    QUrl url(const QString& pathAndQuery) const;  // baseUrl() + pathAndQuery

    // Handlers may be added or replaced at any time, from the test's thread.
    void on(const QString& path, HttpResponse response);
    void on(const QString& path, Handler handler);
    void setFallback(Handler handler);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Runs a local event loop until the reply has finished (returns at once when it
// already has). No timeout of its own: CTest's limit ends a test that hangs.
void waitForReply(QNetworkReply* reply);

}  // namespace corvanel::test
