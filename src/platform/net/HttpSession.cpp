#include "platform/net/HttpSession.h"

#include "platform/dispatch/Clock.h"
#include "platform/net/TransportError.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>

namespace corvanel {
namespace {

// Qt's own limit can end a redirect chain with no error and status 100, so
// the session counts for itself and keeps Qt's limit out of the way.
constexpr int kQtRedirectLimit = 50;
constexpr int kCancellationPollMs = 100;
// Qt reads no further ahead of us than this, so a fast endless body costs
// bounded memory until the limit check aborts it.
constexpr qint64 kReadBufferBytes = 256 * 1024;

enum class Abort { none, timedOut, cancelled, tooLarge, refusedRedirect, tooManyRedirects };

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

bool isStatusError(QNetworkReply::NetworkError error) {
    // Errors Qt derives from the HTTP status (4xx, 5xx, authentication).
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

TransportError::Code codeFor(QNetworkReply::NetworkError error) {
    using C = TransportError::Code;
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownProxyError:
            return C::cannotConnectToHost;
        case QNetworkReply::HostNotFoundError:
            return C::cannotFindHost;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return C::timedOut;
        case QNetworkReply::OperationCanceledError:
            return C::cancelled;
        case QNetworkReply::SslHandshakeFailedError:
            return C::secureConnectionFailed;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
            return C::networkConnectionLost;
        case QNetworkReply::InsecureRedirectError:
            return C::redirectNotAllowed;
        case QNetworkReply::TooManyRedirectsError:
            return C::tooManyRedirects;
        case QNetworkReply::ProtocolUnknownError:
            return C::unsupportedURL;
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
            return C::badServerResponse;
        default:
            return C::unknown;
    }
}

// Reads what the reply has into `body` in pieces, never past one byte over
// `limit`: a compressed body is inflated only as far as it is read, so one
// that inflates past the limit fails without being inflated whole. False
// when the body went over the limit.
bool readBounded(QNetworkReply* reply, QByteArray& body, qint64 limit) {
    constexpr qint64 kPiece = 64 * 1024;
    // Until read() gives nothing: bytesAvailable() does not count what is
    // still to be inflated.
    for (;;) {
        const QByteArray piece = reply->read(std::min(kPiece, limit - body.size() + 1));
        if (piece.isEmpty())
            break;
        body += piece;
        if (body.size() > limit)
            return false;
    }
    return true;
}

int effectivePort(const QUrl& url) { return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) ? 80 : 443); }

}  // namespace

HttpSession::HttpSession(QNetworkAccessManager* manager)
    : owned_(manager ? nullptr : std::make_unique<QNetworkAccessManager>()), manager_(manager ? manager : owned_.get()) {
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

HttpSession::~HttpSession() = default;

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

bool HttpSession::isAllowedRedirect(const QUrl& from, const QUrl& to) {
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

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(kQtRedirectLimit);
    // The body limit counts inflated bytes and reading stops past it, so
    // memory stays bounded; Qt's own ratio check would end a large but sane
    // compressed body with an unclear error, and an outright bomb with a
    // body that reads as empty.
    networkRequest.setDecompressedSafetyCheckThreshold(-1);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager_->get(networkRequest));
    QNetworkReply* r = reply.get();
    r->setReadBufferSize(kReadBufferBytes);

    Abort abort = Abort::none;
    QByteArray body;
    const qint64 limit = std::max<qint64>(request.maxResponseBytes, 0);
    const auto stop = [r, &abort](Abort why) {
        if (abort == Abort::none)
            abort = why;
        r->abort();
    };

    int redirects = 0;
    const int maxRedirects = request.maxRedirects;
    // A redirect back to an address already visited is a loop: it ends at
    // once, as too many redirects.
    QList<QUrl> visited{request.url};
    const auto onRedirect = [r, from = request.url, stop, &redirects, maxRedirects, &visited](const QUrl& to) {
        if (!isAllowedRedirect(from, to))
            stop(Abort::refusedRedirect);
        else if (++redirects > maxRedirects || visited.contains(to))
            stop(Abort::tooManyRedirects);
        else {
            visited << to;
            Q_EMIT r->redirectAllowed();
        }
    };
    QObject::connect(r, &QNetworkReply::redirected, r, onRedirect);
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, limit, stop] {
        bool ok = false;
        const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > limit)
            stop(Abort::tooLarge);
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, limit, stop, &body] {
        if (!readBounded(r, body, limit)) {
            body.clear();
            stop(Abort::tooLarge);
        }
    });
    const double timeout = std::isfinite(request.timeoutSeconds) ? std::max(0.0, request.timeoutSeconds) : 0.0;
    TimerHandle deadline = Clock::shared().schedule(timeout, r, [stop] { stop(Abort::timedOut); });
    QTimer cancellationPoll;
    cancellationPoll.setInterval(kCancellationPollMs);
    QObject::connect(&cancellationPoll, &QTimer::timeout, r, [token, stop] {
        if (token.isCancelled())
            stop(Abort::cancelled);
    });
    cancellationPoll.start();

    if (!r->isFinished())
        co_await qCoro(r).waitForFinished();
    deadline.cancel();
    cancellationPoll.stop();

    switch (abort) {
        case Abort::timedOut:
            throw TransportError(TransportError::Code::timedOut);
        case Abort::cancelled:
            throw TransportError(TransportError::Code::cancelled);
        case Abort::tooLarge:
            throw TransportError(TransportError::Code::dataLengthExceedsMaximum);
        case Abort::refusedRedirect:
            throw TransportError(TransportError::Code::redirectNotAllowed);
        case Abort::tooManyRedirects:
            throw TransportError(TransportError::Code::tooManyRedirects);
        case Abort::none:
            break;
    }

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = r->error();
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error)))
        throw TransportError(codeFor(error));
    // A 1xx status is never a final answer (Qt ends some redirect chains so).
    if (!status.isValid() || status.toInt() < 200)
        throw TransportError(TransportError::Code::badServerResponse);
    // A redirect Qt did not follow (one back to the same address) is no
    // answer either.
    const QByteArray location = r->rawHeader("Location");
    if (status.toInt() >= 300 && status.toInt() < 400 && status.toInt() != 304 && !location.isEmpty()) {
        const QUrl target = r->url().resolved(QUrl::fromEncoded(location));
        throw TransportError(isAllowedRedirect(request.url, target) ? TransportError::Code::tooManyRedirects
                                                                    : TransportError::Code::redirectNotAllowed);
    }

    if (!readBounded(r, body, limit))
        throw TransportError(TransportError::Code::dataLengthExceedsMaximum);
    // Inflating can still fail while the rest is read: never a short body.
    if (r->error() != QNetworkReply::NoError && !isStatusError(r->error()))
        throw TransportError(codeFor(r->error()));
    co_return HttpReply{status.toInt(), std::move(body)};
}

}  // namespace corvanel

namespace corvanel {

TransportError::Code transportErrorCodeFor(int networkError) {
    return codeFor(static_cast<QNetworkReply::NetworkError>(networkError));
}

bool isHttpStatusNetworkError(int networkError) {
    return isStatusError(static_cast<QNetworkReply::NetworkError>(networkError));
}

}  // namespace corvanel
