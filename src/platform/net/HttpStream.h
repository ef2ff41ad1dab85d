#pragma once

#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace corvanel {

class RedirectGuard;
class ReplyBodyReader;

// A request whose answer is read as it arrives (a POST by default).
struct HttpStreamRequest {
    QUrl url;  // http or https only
    QByteArray method = "POST";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Fails when no byte moves for this long (on Clock::shared()); a slow but
    // living answer never times out. Zero or less: no limit.
    double idleTimeoutSeconds = 30;
    // The body may not grow past this many bytes, counted as decoded.
    qint64 maxResponseBytes = qint64(64) << 20;
    // The whole exchange may not take longer than this (zero or less: no
    // bound), so a server that trickles bytes forever still ends.
    double timeoutSeconds = 0;
    int maxRedirects = 5;
    RedirectPolicy redirectPolicy = RedirectPolicy::sameHost;
    // How far the network layer may read ahead of the reader (zero or less:
    // the session's usual bound). What arrives while the reader is busy comes
    // to it as one piece when it is back, up to this much.
    qint64 readAheadBytes = 0;
};

// One streamed HTTP exchange over QNetworkAccessManager, made by
// HttpSession::openStream. The status is reported when the head arrives,
// body bytes as they arrive (never collected here), then finished() once.
// No cookies or cache; redirects only to the same host as HttpSession::get.
// Destroying it aborts the exchange. Main thread only.
class HttpStream : public QObject {
    Q_OBJECT
public:
    ~HttpStream() override;

    // Set before returning to the event loop.
    std::function<void(int status)> onResponse;
    std::function<void(const char* data, qsizetype size)> onData;

    // Stops the exchange; it finishes with TransportError cancelled unless it
    // has finished already.
    void abort();
    bool isFinished() const { return finished_; }
    // The HTTP status; 0 before the head.
    int statusCode() const { return status_; }
    // The head of the answer and the address it came from (after redirects);
    // set with the status.
    const HttpHeaderList& responseHeaders() const { return headers_; }
    const QUrl& finalURL() const { return finalURL_; }
    // What ended the exchange when it did not end with a complete answer.
    const std::optional<TransportError>& error() const { return error_; }

Q_SIGNALS:
    void finished();

private:
    friend class HttpSession;
    // `onAbandoned` runs when the exchange is aborted while its answer is
    // still coming (a time-out, the size limit, a cancel, destruction).
    HttpStream(QNetworkReply* reply, const HttpStreamRequest& request, std::function<void()> onAbandoned = {});
    void stop(TransportError::Code code);
    void onReadyRead();
    void onFinished();
    void checkIdle();

    QNetworkReply* reply_;
    QUrl url_;
    double idleTimeout_;
    QByteArray method_;
    std::unique_ptr<ReplyBodyReader> body_;
    double lastActivity_ = 0;
    std::unique_ptr<RedirectGuard> redirects_;
    RedirectPolicy redirectPolicy_;
    std::function<void()> onAbandoned_;
    int status_ = 0;
    HttpHeaderList headers_;
    QUrl finalURL_;
    bool requestSent_ = false;
    bool finished_ = false;
    std::optional<TransportError::Code> stopReason_;
    std::optional<TransportError> error_;
};

}  // namespace corvanel
