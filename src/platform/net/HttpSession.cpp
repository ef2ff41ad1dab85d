/*
 * Fetches whole HTTP answers in a coroutine and replaces the network manager when an exchange was
 * cut off mid-answer. In get(), signal handlers, a deadline and a cancellation poll run while the
 * coroutine waits; they record why to stop and abort the reply, and the code after the wait turns
 * that into an exception or an HttpReply. track() counts live replies per manager, so a retired
 * manager is handed to a thread for deletion once its count is gone.
 */
#include "platform/net/HttpSession.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/NetworkReplyRules.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"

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
        // Disconnected before the abort, which emits finished: handlers that refer to locals of
        // get() must not run while its frame is being torn down.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

int effectivePort(const QUrl& url) { return url.port(hasSecureWebScheme(url) ? 443 : 80); }

// Runs a function when its reply is destroyed (as its child, so that no
// disconnecting of the reply's signals loses it).
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, std::function<void()> gone) : QObject(reply), gone_(std::move(gone)) {}
    ~ReplyWatch() override { gone_(); }

private:
    std::function<void()> gone_;
};

// Deleting a manager waits seconds for its network thread when that is still
// stuck on a hostile server: a retired one goes on a thread of its own.
void disposeOnOwnThread(std::unique_ptr<QNetworkAccessManager> retired) {
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("com.corvanel.retired-network"));
    QNetworkAccessManager* manager = retired.release();
    manager->moveToThread(thread);
    // Direct, so the deletion runs on the new thread as it starts, which by then is the thread the
    // manager belongs to.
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

}  // namespace

QByteArray httpHeaderValue(const HttpHeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        // A header that is present but empty gives an empty, non-null value, so null can only mean
        // absent.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

HttpSession::HttpSession(QNetworkAccessManager* manager)
    : owned_(manager ? nullptr : std::make_unique<QNetworkAccessManager>()), manager_(manager ? manager : owned_.get()) {
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, which leaves the
    // decision to the handlers of the exchange.
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}


HttpSession::~HttpSession() {
    for (std::unique_ptr<QNetworkAccessManager>& retired : retired_)
        disposeOnOwnThread(std::move(retired));
}

void HttpSession::renewManager(const QNetworkAccessManager* stalled) {
    if (stalled != manager_)
        return;  // renewed already
    // A manager passed in by the caller is not ours: it is no longer used for new requests, but
    // neither retired nor deleted here.
    if (owned_)
        retired_.push_back(std::move(owned_));
    owned_ = std::make_unique<QNetworkAccessManager>();
    manager_ = owned_.get();
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    disposeIdleRetired();
}

void HttpSession::track(QNetworkReply* reply) {
    QNetworkAccessManager* manager = reply->manager();
    ++liveReplies_[manager];
    // Counted down after the reply has gone, never inside its destruction: a
    // manager is not moved to another thread while a child of it is dying.
    // (While the session lives, so does the manager of each counted reply.)
    new ReplyWatch(reply, [this, session = std::weak_ptr<int>(lifetime_), manager] {
        if (!session.lock())
            return;
        // The session is checked again inside the timer, since it may go between the reply's death
        // and this call. With the manager as context, the call is dropped if the manager goes
        // first.
        QTimer::singleShot(0, manager, [this, session, manager] {
            if (session.lock())
                replyGone(manager);
        });
    });
}

void HttpSession::replyGone(const QNetworkAccessManager* manager) {
    const auto it = liveReplies_.find(manager);
    if (it == liveReplies_.end())
        return;
    // The entry is erased at zero, because disposeIdleRetired takes a missing entry to mean idle.
    // With two replies, the first to go leaves 1 and the manager stays; the second erases it.
    if (--it->second <= 0) {
        liveReplies_.erase(it);
        disposeIdleRetired();
    }
}

void HttpSession::disposeIdleRetired() {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (liveReplies_.count(it->get()) == 0) {
            disposeOnOwnThread(std::move(*it));
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

HttpSession& HttpSession::shared() {
    static HttpSession* session = new HttpSession();  // lives until the process ends
    return *session;
}

bool HttpSession::isAllowedRedirect(const QUrl& from, const QUrl& to, RedirectPolicy policy) {
    if (policy == RedirectPolicy::publicContent)
        return isWebURL(to);
    if (!isWebURL(to) || from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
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
    if (!isWebURL(request.url))
        throw TransportError(TransportError::Code::unsupportedURL);
    if (token.isCancelled())
        throw TransportError(TransportError::Code::cancelled);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager_->get(makeNetworkRequest(request.url, request.headers)));
    QNetworkReply* r = reply.get();
    r->setReadBufferSize(kReplyReadBufferBytes);
    track(r);

    std::optional<TransportError::Code> stopReason;
    bool abandoned = false;  // aborted while its answer was still coming
    QByteArray body;
    ReplyBodyReader reader(request.maxResponseBytes);
    const auto stop = [r, &stopReason, &abandoned](TransportError::Code why) {
        // The first reason is kept, so a time-out is not later reported as a cancel. Whether the
        // reply is running must be read before abort(), which ends it.
        if (!stopReason)
            stopReason = why;
        if (r->isRunning())
            abandoned = true;
        r->abort();
    };
    const auto append = [&body](const QByteArray& piece) {
        body += piece;
        return true;
    };

    RedirectGuard redirects(request.url, request.maxRedirects, request.redirectPolicy);
    QObject::connect(r, &QNetworkReply::redirected, r, [r, stop, &redirects](const QUrl& to) {
        noteRedirectHead(r);
        // A refused hop is never requested: the exchange is aborted instead of redirectAllowed
        // being emitted.
        if (const auto refused = redirects.check(to))
            stop(*refused);
        else
            Q_EMIT r->redirectAllowed();
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, stop, &reader] {
        if (const auto refused = reader.onHead(r, false))
            stop(*refused);
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, stop, &reader, &append] {
        if (const auto failed = reader.read(r, append))
            stop(*failed);
    });
    // NaN, infinity and negative values all become 0, so an invalid timeout ends the exchange
    // early instead of leaving it without a limit.
    const double timeout = std::isfinite(request.timeoutSeconds) ? std::max(0.0, request.timeoutSeconds) : 0.0;
    TimerHandle deadline = Clock::shared().schedule(timeout, r, [stop] { stop(TransportError::Code::timedOut); });
    QTimer cancellationPoll;
    cancellationPoll.setInterval(kCancellationPollMs);
    // The token is polled, so a cancel takes effect at the next tick, about 100 ms later at most
    // while the event loop is free.
    QObject::connect(&cancellationPoll, &QTimer::timeout, r, [token, stop] {
        if (token.isCancelled())
            stop(TransportError::Code::cancelled);
    });
    cancellationPoll.start();

    if (!r->isFinished())
        co_await qCoro(r).waitForFinished();
    deadline.cancel();
    cancellationPoll.stop();

    // Looked at before the reply's own error, since an abort also leaves an error on the reply
    // that would hide the real reason.
    if (stopReason) {
        // Passes the manager this reply came from, not manager_: another exchange may have renewed
        // it during the wait, and then nothing more is replaced.
        if (abandoned)
            renewManager(r->manager());
        throw TransportError(*stopReason);
    }
    if (const auto failed = finishedReplyFailure(r, request.url, request.redirectPolicy))
        throw TransportError(*failed);
    // Takes what is still buffered in the finished reply; only after this can checkWhole judge the
    // body.
    if (const auto failed = reader.read(r, append))
        throw TransportError(*failed);
    // Never a short body for a whole one.
    if (const auto failed = reader.checkWhole())
        throw TransportError(*failed);
    co_return HttpReply{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), std::move(body),
                        replyHeaders(r), r->url()};
}

}  // namespace corvanel
