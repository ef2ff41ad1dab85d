#include "platform/net/HttpStream.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "platform/net/NetworkReplyRules.h"
#include "platform/net/WebURL.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace corvanel {
namespace {

constexpr int kCancellationPollMs = 50;

}  // namespace

HttpStream::HttpStream(QNetworkReply* reply, const HttpStreamRequest& request, std::function<void()> onAbandoned)
    : reply_(reply),
      url_(request.url),
      idleTimeout_(std::isfinite(request.idleTimeoutSeconds) ? request.idleTimeoutSeconds : 0),
      method_(request.method.toUpper()),
      body_(std::make_unique<ReplyBodyReader>(request.maxResponseBytes)),
      redirects_(std::make_unique<RedirectGuard>(request.url, request.maxRedirects, request.redirectPolicy)),
      redirectPolicy_(request.redirectPolicy),
      onAbandoned_(std::move(onAbandoned)) {
    if (!reply_) {
        QTimer::singleShot(0, this, [this] {
            error_ = TransportError(TransportError::Code::unsupportedURL);
            finished_ = true;
            Q_EMIT finished();
        });
        return;
    }
    reply_->setParent(this);
    const qint64 readAhead = request.readAheadBytes > 0 ? request.readAheadBytes : kReplyReadBufferBytes;
    reply_->setReadBufferSize(readAhead);
    // Qt starts a request that carries a body (any custom verb) only back in
    // the event loop, and its network thread never learns of a read limit set
    // before then: without it that thread reads an endless answer as fast as
    // it comes, into memory, and goes on after an abort. Set once more after
    // the start, so that every method reads no further ahead of us than GET.
    QTimer::singleShot(0, reply_, [reply = reply_, readAhead] { reply->setReadBufferSize(readAhead); });
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        noteRedirectHead(reply_);
        if (const auto refused = redirects_->check(to))
            stop(*refused);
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
        // (Qt may announce the head before it names the target.)
        if (code >= 300 && code < 400 && code != 304 &&
            (reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() ||
             reply_->hasRawHeader("Location"))) {
            noteRedirectHead(reply_);
            return;
        }
        HttpHeaderList head = replyHeaders(reply_);
        if (const auto refused = body_->onHead(reply_, method_ == "HEAD", &head)) {
            stop(*refused);
            return;
        }
        if (status_ == 0 && code >= 200) {
            status_ = code;
            headers_ = std::move(head);
            finalURL_ = reply_->url();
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
    if (std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0)
        Clock::shared().schedule(request.timeoutSeconds, this, [this] { stop(TransportError::Code::timedOut); });
}

HttpStream::~HttpStream() {
    if (reply_) {
        QObject::disconnect(reply_, nullptr, this, nullptr);
        if (reply_->isRunning()) {
            reply_->abort();
            if (onAbandoned_)
                onAbandoned_();
        }
    }
}

void HttpStream::abort() { stop(TransportError::Code::cancelled); }

void HttpStream::stop(TransportError::Code code) {
    if (finished_ || stopReason_)
        return;
    stopReason_ = code;
    if (!reply_)
        return;
    const bool running = reply_->isRunning();
    reply_->abort();  // finished() follows
    if (running && onAbandoned_)
        onAbandoned_();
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
    if (stopReason_ || finished_)
        return;
    QPointer<HttpStream> alive(this);
    const auto failed = body_->read(reply_, [this, &alive](const QByteArray& piece) {
        if (onData)
            onData(piece.constData(), piece.size());  // may abort or destroy us
        return alive && !stopReason_ && !finished_;
    });
    if (failed && alive)
        stop(*failed);
}

void HttpStream::onFinished() {
    if (finished_)
        return;
    QPointer<HttpStream> alive(this);
    onReadyRead();  // what is left, still inflating: a failure there shows below
    if (!alive)
        return;
    if (stopReason_) {
        error_ = TransportError(*stopReason_);
    } else if (const auto failed = finishedReplyFailure(reply_, url_, redirectPolicy_)) {
        error_ = TransportError(*failed);
    } else if (const auto cut = body_->checkWhole()) {
        error_ = TransportError(*cut);
    } else if (status_ == 0) {
        status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        headers_ = replyHeaders(reply_);
        finalURL_ = reply_->url();
        if (onResponse)
            onResponse(status_);
    }
    finished_ = true;
    // Announced from the event loop: a waiting coroutine may destroy us, and
    // the reply may still be inside its own signal.
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
}

std::unique_ptr<HttpStream> HttpSession::openStream(const HttpStreamRequest& request) {
    if (!isWebURL(request.url))
        return std::unique_ptr<HttpStream>(new HttpStream(nullptr, request));
    QNetworkRequest networkRequest = makeNetworkRequest(request.url, request.headers);
    // Nothing is kept between requests: no cookies, no cache.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt follows a 301/302/303 only for its own operations, not for a
    // custom verb, even when that verb is GET.
    const QByteArray method = request.method.toUpper();
    QNetworkReply* reply = method == "GET" && request.body.isEmpty()    ? manager_->get(networkRequest)
                           : method == "HEAD" && request.body.isEmpty() ? manager_->head(networkRequest)
                                                                        : manager_->sendCustomRequest(
                                                                              networkRequest, request.method, request.body);
    track(reply);
    return std::unique_ptr<HttpStream>(
        new HttpStream(reply, request, [this, session = std::weak_ptr<int>(lifetime_), stalled = manager_] {
            if (session.lock())
                renewManager(stalled);
        }));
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
    co_return HttpReply{s->statusCode(), std::move(body), s->responseHeaders(), s->finalURL()};
}

}  // namespace corvanel
