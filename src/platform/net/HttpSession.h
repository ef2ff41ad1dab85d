#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <map>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvanel {

class HttpStream;
struct HttpStreamRequest;

// Which redirects an exchange follows. Requests that carry keys, tokens or
// personal queries stay on their server; public content (feeds, pages,
// artwork, playlists, episodes) is often served through tracking prefixes
// and mirrors on other hosts, so it follows any http or https hop.
enum class RedirectPolicy { sameHost, publicContent };

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// The first value of a header, names compared without regard to case; null
// when absent.
QByteArray httpHeaderValue(const HttpHeaderList& headers, const QByteArray& name);

struct HttpRequest {
    QUrl url;  // http or https only
    QList<QPair<QByteArray, QByteArray>> headers;
    // The whole exchange, from sending to the last byte of the body, so a
    // server that trickles bytes forever still fails in time.
    double timeoutSeconds = 60;
    qint64 maxResponseBytes = qint64(8) << 20;
    int maxRedirects = 5;
    RedirectPolicy redirectPolicy = RedirectPolicy::sameHost;
};

// An HTTP answer of any status; the body as received (decompressed), the
// head of the final answer and the address it came from after redirects.
struct HttpReply {
    int statusCode = 0;
    QByteArray body;
    HttpHeaderList headers;
    QUrl finalURL;
    QByteArray header(const QByteArray& name) const { return httpHeaderValue(headers, name); }
};

// GET requests over QNetworkAccessManager for code that awaits its answers.
// Only http and https are fetched; unless a request asks for public-content
// redirects, a redirect is followed only to the same host (same scheme and
// port, or an upgrade from http on port 80 to https on port 443), so query
// values and headers never travel to another server. Requests name Kavio in
// their User-Agent unless they set their own. A session is used on the thread
// that made it (a worker thread makes its own, with its own manager).
class HttpSession {
public:
    // Uses `manager`, or a manager of its own when null.
    explicit HttpSession(QNetworkAccessManager* manager = nullptr);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The process-wide session, created on first use.
    static HttpSession& shared();

    // The reply for any HTTP status. Fails with TransportError when no
    // complete answer arrives: connection failures, the timeout (on
    // Clock::shared()), cancellation through `token`, a body over the limit,
    // a refused redirect, a URL that is not http or https.
    QCoro::Task<HttpReply> get(HttpRequest request, CancellationToken token = {});

    // Starts a streamed exchange at once (see HttpStream); an URL that is not
    // http or https gives a stream that finishes with unsupportedURL.
    std::unique_ptr<HttpStream> openStream(const HttpStreamRequest& request);
    // The whole answer of a streamed exchange, any HTTP status. Fails with
    // TransportError like get(): idle timeout, cancellation, size limit.
    QCoro::Task<HttpReply> send(HttpStreamRequest request, CancellationToken token = {});

    // Whether a redirect from `from` to `to` may be followed.
    static bool isAllowedRedirect(const QUrl& from, const QUrl& to,
                                  RedirectPolicy policy = RedirectPolicy::sameHost);

private:
    // After an exchange was aborted while its answer was still coming (a
    // time-out, the size limit, a cancel): Qt's network thread may go on
    // reading it (it does not stop for an abort while bytes keep coming),
    // stalling every exchange of that manager, so later ones go through a
    // fresh one.
    void renewManager(const QNetworkAccessManager* stalled);
    // Counts the replies of each manager while they live: a given-up manager
    // goes once its last reply has.
    void track(QNetworkReply* reply);
    void replyGone(const QNetworkAccessManager* manager);
    void disposeIdleRetired();

    std::unique_ptr<QNetworkAccessManager> owned_;
    QNetworkAccessManager* manager_;
    // Given up managers; their exchanges may still be finishing.
    std::vector<std::unique_ptr<QNetworkAccessManager>> retired_;
    std::map<const QNetworkAccessManager*, int> liveReplies_;
    // Lets a stream that outlives the session know it has gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace corvanel
