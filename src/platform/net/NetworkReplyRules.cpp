/*
 * Holds the rules by which a QNetworkReply counts as a complete answer or ends in a TransportError
 * code. makeNetworkRequest() prepares the request, RedirectGuard judges redirects, and
 * ReplyBodyReader expects onHead(), then read(), then checkWhole(). A redirect's head is kept as a
 * dynamic property on the reply: replyHeaders() uses it to strip merged values,
 * finishedReplyFailure() to recognise a redirect chain that broke off. Failures come back as an
 * optional code, empty when there is no objection.
 */
#include "platform/net/NetworkReplyRules.h"

#include "platform/net/HttpBodyDecoder.h"
#include "platform/net/HttpSession.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <optional>

namespace corvanel {
namespace {

// Qt's own limit can end a redirect chain with no error and status 100, so
// the guard counts for itself and keeps Qt's limit out of the way.
constexpr int kQtRedirectLimit = 50;
constexpr qint64 kReadPieceBytes = 64 * 1024;
constexpr const char* kRedirectHeadProperty = "corvanelRedirectHead";

bool isStatusError(QNetworkReply::NetworkError error) {
    // Errors Qt derives from the HTTP status (4xx, 5xx, authentication).
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Several Qt errors share one code. Errors without a case of their own, those derived from an HTTP
// status among them, become unknown.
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

}  // namespace

QNetworkRequest makeNetworkRequest(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(url);
    // The given headers go in first, so the defaults below only fill gaps. setRawHeader()
    // replaces, so the last of two entries with the same name stands.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Set here, Qt leaves the body as sent: its own inflating takes a cut
    // compressed body for a whole one.
    if (!request.hasRawHeader("User-Agent"))
        request.setRawHeader("User-Agent", "Kavio/1.0 (Linux; Corvanel)");
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // With this policy Qt follows a redirect only after redirectAllowed() is emitted on the reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kQtRedirectLimit);
    return request;
}

// Each target is compared with start_, not with the previous hop, so a chain cannot drift away
// step by step. A refused target is reported as such even when the count is used up. With max_ 2,
// the third permitted redirect makes followed_ 3 and fails; visited_ begins with start_, so going
// back there counts as a loop.
std::optional<TransportError::Code> RedirectGuard::check(const QUrl& to) {
    if (!HttpSession::isAllowedRedirect(start_, to, policy_))
        return TransportError::Code::redirectNotAllowed;
    if (++followed_ > max_ || visited_.contains(to))
        return TransportError::Code::tooManyRedirects;
    visited_ << to;
    return std::nullopt;
}

// A negative limit becomes 0, which lets only an empty body through. The first decoder keeps
// decoder_ from being null before onHead() has run.
ReplyBodyReader::ReplyBodyReader(qint64 limit)
    : limit_(std::max<qint64>(limit, 0)), decoder_(std::make_unique<HttpBodyDecoder>()) {}

// Defined here because the header only forward-declares HttpBodyDecoder, and unique_ptr needs the
// complete type to delete it.
ReplyBodyReader::~ReplyBodyReader() = default;

std::optional<TransportError::Code> ReplyBodyReader::onHead(QNetworkReply* reply, bool headRequest,
                                                            const HttpHeaderList* given) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Heads of redirects that are followed carry no body of the answer.
    if (status >= 300 && status < 400 && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
        noteRedirectHead(reply);
        return std::nullopt;
    }
    const HttpHeaderList read = given ? HttpHeaderList() : replyHeaders(reply);
    const HttpHeaderList& head = given ? *given : read;
    decoder_ = std::make_unique<HttpBodyDecoder>(httpHeaderValue(head, "Content-Encoding"));
    declared_ = -1;
    bool ok = false;
    const QByteArray lengthText = httpHeaderValue(head, "Content-Length").trimmed();
    // ok stays false for a missing or non-numeric length, so declared_ then remains -1 and no
    // length is enforced.
    const qint64 length = lengthText.isEmpty() ? -1 : lengthText.toLongLong(&ok);
    // These answers have no body even when they state a length: a HEAD reply may give the size a
    // GET would have. Leaving declared_ at -1 keeps checkWhole() from reporting such a body as cut
    // short.
    const bool bodiless = headRequest || status == 204 || status == 304 || (status >= 100 && status < 200);
    if (ok && length >= 0 && !bodiless)
        declared_ = length;
    // An undeclared length of -1 passes, since limit_ is at least 0; read() then enforces the
    // limit as the bytes arrive.
    if (declared_ > limit_)
        return TransportError::Code::dataLengthExceedsMaximum;
    if (!decoder_->isSupported())
        return TransportError::Code::badServerResponse;
    return std::nullopt;
}

std::optional<TransportError::Code> ReplyBodyReader::read(QNetworkReply* reply,
                                                          const std::function<bool(const QByteArray&)>& sink) {
    // Each read asks for the room left plus one byte, which is what reveals a body that is too
    // long: with limit_ 100 and decoded_ 90, at most 11 bytes. Large remainders are capped at 64
    // KiB.
    for (;;) {
        // Bounded also when nothing is compressed: never one byte past the limit.
        const QByteArray raw = reply->read(std::clamp<qint64>(limit_ - decoded_ + 1, 1, kReadPieceBytes));
        if (raw.isEmpty())
            return std::nullopt;
        // Raw bytes are counted for the comparison with Content-Length, decoded ones for the
        // limit; for a compressed body the two differ.
        received_ += raw.size();
        bool over = false;
        const HttpBodyDecoder::Fed fed = decoder_->feed(raw, [this, &over, &sink](const QByteArray& piece) {
            decoded_ += piece.size();
            if (decoded_ > limit_) {
                over = true;
                return false;
            }
            return sink(piece);
        });
        // over is asked first, because the callback returns false both at the limit and when the
        // sink stops. over and fed are locals, so reading them does not touch a reader the sink
        // has destroyed.
        if (over)
            return TransportError::Code::dataLengthExceedsMaximum;
        if (fed == HttpBodyDecoder::Fed::stopped)
            return std::nullopt;
        if (fed == HttpBodyDecoder::Fed::corrupt)
            return TransportError::Code::badServerResponse;
    }
}

std::optional<TransportError::Code> ReplyBodyReader::checkWhole() const {
    // Asked before the decoder, so a compressed body cut in transit is reported as a lost
    // connection: 500 bytes declared and 300 received fail here. Without a declared length only
    // the decoder can notice the cut.
    if (declared_ >= 0 && received_ < declared_)
        return TransportError::Code::networkConnectionLost;
    if (!decoder_->isComplete())
        return TransportError::Code::badServerResponse;
    return std::nullopt;
}

namespace {

HttpHeaderList mergedReplyHeaders(QNetworkReply* reply) {
    HttpHeaderList headers;
    for (const QNetworkReply::RawHeaderPair& pair : reply->rawHeaderPairs())
        headers.append(pair);
    return headers;
}

}  // namespace

void noteRedirectHead(QNetworkReply* reply) {
    QByteArrayList flat;
    for (const auto& [name, value] : mergedReplyHeaders(reply))
        flat << name << value;
    // Each call replaces the earlier record. Names and values alternate in the list, and
    // replyHeaders() pairs them up again.
    reply->setProperty(kRedirectHeadProperty, QVariant::fromValue(flat));
}

HttpHeaderList finalAnswerHeaders(const HttpHeaderList& merged, const HttpHeaderList& redirectHead) {
    // Names match in any case; if the redirect repeated a header, its first value is the one
    // compared.
    const auto earlierValue = [&redirectHead](const QByteArray& name) -> std::optional<QByteArray> {
        for (const auto& [n, v] : redirectHead)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    };
    // At least one character must follow the ", ", so "0, " does not extend "0".
    const auto extends = [](const QByteArray& value, const QByteArray& earlier) {
        return value.size() > earlier.size() + 2 && value.startsWith(earlier) && value.mid(earlier.size(), 2) == ", ";
    };
    // Qt does not always merge (it may have dropped the redirect's head):
    // only when some value extends the redirect's is this a merged head.
    bool isMerged = false;
    for (const auto& [name, value] : merged)
        if (const auto earlier = earlierValue(name); earlier && extends(value, *earlier))
            isMerged = true;
    // Without this return, an unmerged answer would lose each header that happens to equal the
    // redirect's, such as the same Date. An empty redirectHead also ends here.
    if (!isMerged)
        return merged;
    HttpHeaderList headers;
    // With a redirect head of Content-Length "0" and Location "/b", a merged "0, 524288" loses its
    // first 3 characters and becomes "524288", while an unchanged "/b" is dropped. A value that
    // differs without extending the earlier one is kept whole.
    for (const auto& [name, value] : merged) {
        const auto earlier = earlierValue(name);
        if (!earlier)
            headers.append({name, value});
        else if (extends(value, *earlier))
            headers.append({name, value.mid(earlier->size() + 2)});
        else if (value != *earlier)
            headers.append({name, value});
    }
    return headers;
}

HttpHeaderList replyHeaders(QNetworkReply* reply) {
    const QByteArrayList flat = reply->property(kRedirectHeadProperty).value<QByteArrayList>();
    HttpHeaderList redirectHead;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        redirectHead.append({flat[i], flat[i + 1]});
    return finalAnswerHeaders(mergedReplyHeaders(reply), redirectHead);
}

std::optional<TransportError::Code> finishedReplyFailure(QNetworkReply* reply, const QUrl& requested,
                                                         RedirectPolicy policy) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status is still an answer: a 404 sets a Qt error, but one derived from the
    // status, so it passes here and the function returns nothing.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error)))
        return codeFor(error);
    // A 1xx status is never a final answer. Qt ends some redirect chains so
    // (one that keeps leading on to new addresses): after a redirect, that is
    // too many of them.
    if (!status.isValid() || status.toInt() < 200)
        return reply->property(kRedirectHeadProperty).isValid() ? TransportError::Code::tooManyRedirects
                                                                 : TransportError::Code::badServerResponse;
    // A redirect Qt did not follow (one back to the same address) is no
    // answer either.
    const QByteArray location = reply->rawHeader("Location");
    const int code = status.toInt();
    // 304 means not modified and is no redirect; a 3xx without Location leads nowhere and is left
    // to the caller as an answer.
    if (code >= 300 && code < 400 && code != 304 && !location.isEmpty()) {
        // Location may be relative, so it is resolved against the address the reply came from,
        // while the policy is checked against the one first requested.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        return HttpSession::isAllowedRedirect(requested, target, policy) ? TransportError::Code::tooManyRedirects
                                                                 : TransportError::Code::redirectNotAllowed;
    }
    return std::nullopt;
}

}  // namespace corvanel
