#include "platform/net/HttpSession.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/NetworkReplyRules.h"
#include "platform/net/TransportError.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace corvanel {
namespace {

constexpr int kCancellationPollMs = 100;

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

int effectivePort(const QUrl& url) { return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) ? 80 : 443); }

}  // namespace

QByteArray httpHeaderValue(const HttpHeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

HttpSession::HttpSession(QNetworkAccessManager* manager)
    : owned_(manager ? nullptr : std::make_unique<QNetworkAccessManager>()), manager_(manager ? manager : owned_.get()) {
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpSession::~HttpSession() {
    // Deleting a manager waits seconds for its network thread when that is
    // still stuck on a hostile server: retired ones go on threads of their own.
    for (std::unique_ptr<QNetworkAccessManager>& retired : retired_) {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("com.corvanel.retired-network"));
        QNetworkAccessManager* manager = retired.release();
        manager->moveToThread(thread);
        QObject::connect(
            thread, &QThread::started, manager,
            [manager, thread] {
                delete manager;
                thread->quit();
            },
            Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
}

void HttpSession::renewManager(const QNetworkAccessManager* stalled) {
    if (stalled != manager_)
        return;  // renewed already
    if (owned_)
        retired_.push_back(std::move(owned_));
    owned_ = std::make_unique<QNetworkAccessManager>();
    manager_ = owned_.get();
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpSession& HttpSession::shared() {
    static HttpSession* session = new HttpSession();  // lives until the process ends
    return *session;
}

bool HttpSession::isHttpURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

bool HttpSession::isAllowedRedirect(const QUrl& from, const QUrl& to, RedirectPolicy policy) {
    if (policy == RedirectPolicy::publicContent)
        return isHttpURL(to);
    if (!isHttpURL(to) || from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    if (fromScheme == toScheme)
        return effectivePort(from) == effectivePort(to);
    // An upgrade keeps the origin only between the default ports: another
    // port is another server.
    return fromScheme == u"http" && toScheme == u"https" && effectivePort(from) == 80 && effectivePort(to) == 443;
}

QCoro::Task<HttpReply> HttpSession::get(HttpRequest request, CancellationToken token) {
    if (!isHttpURL(request.url))
        throw TransportError(TransportError::Code::unsupportedURL);
    if (token.isCancelled())
        throw TransportError(TransportError::Code::cancelled);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager_->get(makeNetworkRequest(request.url, request.headers)));
    QNetworkReply* r = reply.get();
    r->setReadBufferSize(kReplyReadBufferBytes);

    std::optional<TransportError::Code> stopReason;
    bool headArrived = false;
    QByteArray body;
    ReplyBodyReader reader(request.maxResponseBytes);
    const auto stop = [r, &stopReason](TransportError::Code why) {
        if (!stopReason)
            stopReason = why;
        r->abort();
    };
    const auto append = [&body](const QByteArray& piece) {
        body += piece;
        return true;
    };

    RedirectGuard redirects(request.url, request.maxRedirects, request.redirectPolicy);
    QObject::connect(r, &QNetworkReply::redirected, r, [r, stop, &redirects](const QUrl& to) {
        noteRedirectHead(r);
        if (const auto refused = redirects.check(to))
            stop(*refused);
        else
            Q_EMIT r->redirectAllowed();
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, stop, &headArrived, &reader] {
        headArrived = true;
        if (const auto refused = reader.onHead(r, false))
            stop(*refused);
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, stop, &reader, &append] {
        if (const auto failed = reader.read(r, append))
            stop(*failed);
    });
    const double timeout = std::isfinite(request.timeoutSeconds) ? std::max(0.0, request.timeoutSeconds) : 0.0;
    TimerHandle deadline = Clock::shared().schedule(timeout, r, [stop] { stop(TransportError::Code::timedOut); });
    QTimer cancellationPoll;
    cancellationPoll.setInterval(kCancellationPollMs);
    QObject::connect(&cancellationPoll, &QTimer::timeout, r, [token, stop] {
        if (token.isCancelled())
            stop(TransportError::Code::cancelled);
    });
    cancellationPoll.start();

    if (!r->isFinished())
        co_await qCoro(r).waitForFinished();
    deadline.cancel();
    cancellationPoll.stop();

    if (stopReason) {
        if (*stopReason == TransportError::Code::timedOut && !headArrived)
            renewManager(r->manager());
        throw TransportError(*stopReason);
    }
    if (const auto failed = finishedReplyFailure(r, request.url, request.redirectPolicy))
        throw TransportError(*failed);
    if (const auto failed = reader.read(r, append))
        throw TransportError(*failed);
    // Never a short body for a whole one.
    if (const auto failed = reader.checkWhole())
        throw TransportError(*failed);
    co_return HttpReply{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), std::move(body),
                        replyHeaders(r), r->url()};
}

}  // namespace corvanel
