#pragma once
// Shared by the request kinds of HttpSession (not for other users): what a
// buffered get and a streamed exchange both hold to.

#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace corvanel {

class HttpBodyDecoder;

// Qt reads no further ahead of us than this, so a fast endless body costs
// bounded memory until the limit check stops it.
inline constexpr qint64 kReplyReadBufferBytes = 256 * 1024;

// A request with these headers whose redirects wait for a RedirectGuard and
// whose body comes as sent, for a ReplyBodyReader to decode (gzip and deflate
// are asked for unless the headers ask for something else).
QNetworkRequest makeNetworkRequest(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers);

// Decides on each redirect of one exchange: only to the same server (see
// HttpSession::isAllowedRedirect), at most `maxRedirects` of them, and never
// back to an address already visited, so a loop ends at once.
class RedirectGuard {
public:
    RedirectGuard(const QUrl& start, int maxRedirects, RedirectPolicy policy = RedirectPolicy::sameHost)
        : start_(start), max_(maxRedirects), policy_(policy), visited_{start} {}
    // Nothing when `to` may be followed, else why not.
    std::optional<TransportError::Code> check(const QUrl& to);

private:
    QUrl start_;
    int max_;
    RedirectPolicy policy_;
    int followed_ = 0;
    QList<QUrl> visited_;
};

// One answer's body as it is read: decoded (the session undoes gzip and
// deflate itself, so that a cut or broken compressed body is an error and not
// a short answer), counted against a limit in decoded bytes, and checked to
// be whole at the end.
class ReplyBodyReader {
public:
    explicit ReplyBodyReader(qint64 limit);
    ~ReplyBodyReader();

    // At each head: the coding and length of the body to come. A failure
    // when the head already rules the body out (longer than the limit, a
    // coding that cannot be undone).
    // `head`: the reply's final head (replyHeaders()) when the caller has it already.
    std::optional<TransportError::Code> onHead(QNetworkReply* reply, bool headRequest,
                                               const HttpHeaderList* head = nullptr);
    // Reads what the reply has in bounded pieces, until read() gives
    // nothing, and hands on each decoded piece; `sink` returns false to stop
    // (and may then have destroyed this reader: nothing more is touched). A
    // failure when the body goes over the limit (the piece that does is not
    // handed on) or cannot be decoded.
    std::optional<TransportError::Code> read(QNetworkReply* reply, const std::function<bool(const QByteArray&)>& sink);
    // After the last read: a failure when the body came cut short.
    std::optional<TransportError::Code> checkWhole() const;

private:
    qint64 limit_;
    qint64 decoded_ = 0;
    qint64 received_ = 0;
    qint64 declared_ = -1;  // none
    std::unique_ptr<HttpBodyDecoder> decoder_;
};

// Why a finished reply is no complete answer, if it is not: a failure of the
// exchange (not one Qt derives from the HTTP status), no final status, or a
// redirect that was not followed (back to the same address, or elsewhere).
std::optional<TransportError::Code> finishedReplyFailure(QNetworkReply* reply, const QUrl& requested,
                                                         RedirectPolicy policy = RedirectPolicy::sameHost);
// The raw head of the reply's final answer, in the order received. Across a
// redirect Qt keeps the redirect's header values and appends the next
// answer's to them ("0, 524288"); noteRedirectHead() records a redirect's
// head so that those are taken off again.
HttpHeaderList replyHeaders(QNetworkReply* reply);
void noteRedirectHead(QNetworkReply* reply);
// `merged` without what the redirect heads (as Qt had merged them up to
// then) contributed, when Qt merged at all: values equal to those are
// dropped, values that extend them keep only their own part.
HttpHeaderList finalAnswerHeaders(const HttpHeaderList& merged, const HttpHeaderList& redirectHead);

}  // namespace corvanel
