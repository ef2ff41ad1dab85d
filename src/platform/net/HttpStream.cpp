#include "platform/net/HttpStream.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "platform/net/NetworkReplyErrors.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace corvanel {
namespace {

constexpr int kMaxRedirects = 5;
constexpr int kQtRedirectLimit = 50;
constexpr qint64 kReadChunkBytes = 64 * 1024;
// Qt reads no further ahead of us than this.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr int kCancellationPollMs = 50;

}  // namespace

HttpStream::HttpStream(QNetworkReply* reply, const HttpStreamRequest& request)
    : reply_(reply),
      url_(request.url),
      idleTimeout_(std::isfinite(request.idleTimeoutSeconds) ? request.idleTimeoutSeconds : 0),
      maxBytes_(std::max<qint64>(request.maxResponseBytes, 0)) {
    if (!reply_) {
        QTimer::singleShot(0, this, [this] {
            error_ = TransportError(TransportError::Code::unsupportedURL);
            finished_ = true;
            Q_EMIT finished();
        });
        return;
    }
    reply_->setParent(this);
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (!HttpSession::isAllowedRedirect(url_, to))
            stop(TransportError::Code::redirectNotAllowed);
        else if (++redirects_ > kMaxRedirects)
            stop(TransportError::Code::tooManyRedirects);
        else
            Q_EMIT reply_->redirectAllowed();
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        lastActivity_ = Clock::shared().monotonicSeconds();
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        // Heads of redirects that are followed are not the answer.
        if (code >= 300 && code < 400 && reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
            return;
        if (status_ == 0 && code >= 200) {
            status_ = code;
            if (onResponse)
                onResponse(code);
        }
    });
    connect(reply_, &QNetworkReply::readyRead, this, &HttpStream::onReadyRead);
    connect(reply_, &QNetworkReply::uploadProgress, this,
            [this] { lastActivity_ = Clock::shared().monotonicSeconds(); });
    connect(reply_, &QNetworkReply::finished, this, &HttpStream::onFinished);
    lastActivity_ = Clock::shared().monotonicSeconds();
    if (idleTimeout_ > 0)
        Clock::shared().schedule(idleTimeout_, this, [this] { checkIdle(); });
}

HttpStream::~HttpStream() {
    if (reply_) {
        QObject::disconnect(reply_, nullptr, this, nullptr);
        if (reply_->isRunning())
            reply_->abort();
    }
}

void HttpStream::abort() { stop(TransportError::Code::cancelled); }

void HttpStream::stop(TransportError::Code code) {
    if (finished_ || stopReason_)
        return;
    stopReason_ = code;
    if (reply_)
        reply_->abort();  // finished() follows
}

void HttpStream::checkIdle() {
    if (finished_ || stopReason_)
        return;
    const double idle = Clock::shared().monotonicSeconds() - lastActivity_;
    if (idle >= idleTimeout_) {
        stop(TransportError::Code::timedOut);
        return;
    }
    Clock::shared().schedule(idleTimeout_ - idle, this, [this] { checkIdle(); });
}

void HttpStream::onReadyRead() {
    lastActivity_ = Clock::shared().monotonicSeconds();
    QPointer<HttpStream> alive(this);
    while (alive && !stopReason_ && !finished_ && reply_->bytesAvailable() > 0) {
        buffer_.resize(std::min<qint64>(kReadChunkBytes, reply_->bytesAvailable()));
        const qint64 n = reply_->read(buffer_.data(), buffer_.size());
        if (n <= 0)
            break;
        received_ += n;
        if (received_ > maxBytes_) {
            stop(TransportError::Code::dataLengthExceedsMaximum);
            return;
        }
        if (onData)
            onData(buffer_.constData(), n);  // may abort or destroy us
    }
}

void HttpStream::onFinished() {
    if (finished_)
        return;
    if (!stopReason_ && reply_->bytesAvailable() > 0)
        onReadyRead();
    if (stopReason_) {
        error_ = TransportError(*stopReason_);
    } else {
        const QNetworkReply::NetworkError e = reply_->error();
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (e != QNetworkReply::NoError && !(status.isValid() && isHttpStatusNetworkError(e)))
            error_ = TransportError(transportErrorCodeFor(e));
        else if (!status.isValid() || status.toInt() < 200)
            error_ = TransportError(TransportError::Code::badServerResponse);
        else if (status_ == 0) {
            status_ = status.toInt();
            if (onResponse)
                onResponse(status_);
        }
    }
    finished_ = true;
    // Announced from the event loop: a waiting coroutine may destroy us, and
    // the reply may still be inside its own signal.
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
}

std::unique_ptr<HttpStream> HttpSession::openStream(const HttpStreamRequest& request) {
    if (!isHttpURL(request.url))
        return std::unique_ptr<HttpStream>(new HttpStream(nullptr, request));
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(kQtRedirectLimit);
    // Nothing is kept between requests: no cookies, no cache.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = manager_->sendCustomRequest(networkRequest, request.method, request.body);
    return std::unique_ptr<HttpStream>(new HttpStream(reply, request));
}

QCoro::Task<HttpReply> HttpSession::send(HttpStreamRequest request, CancellationToken token) {
    if (token.isCancelled())
        throw TransportError(TransportError::Code::cancelled);
    std::unique_ptr<HttpStream> stream = openStream(request);
    HttpStream* s = stream.get();
    QByteArray body;
    s->onData = [&body](const char* data, qsizetype size) { body.append(data, size); };
    QTimer cancellationPoll;
    cancellationPoll.setInterval(kCancellationPollMs);
    QObject::connect(&cancellationPoll, &QTimer::timeout, s, [token, s] {
        if (token.isCancelled())
            s->abort();
    });
    cancellationPoll.start();
    if (!s->isFinished()) {
        auto done = qCoro(s, &HttpStream::finished);
        co_await done;
    }
    cancellationPoll.stop();
    if (s->error())
        throw *s->error();
    co_return HttpReply{s->statusCode(), std::move(body)};
}

}  // namespace corvanel
