/*
 * Fetches a playlist over HTTP and turns its body into entries. load checks the scheme, awaits the
 * reply, checks the status, then hands the body to a pool thread running decodePlaylist, which
 * checks size, syntax and entry count in that order. A transport failure other than an oversized
 * body passes through to the caller unchanged.
 */
#include "web/OnlinePlaylistLoader.h"

#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {

M3UPlaylistParser::Result OnlinePlaylistLoader::decodePlaylist(const QByteArray& data, const QUrl& baseURL,
                                                               qint64 byteLimit, int entryLimit) {
    // The limit is inclusive: with a limit of 10, a body of 10 bytes is parsed and one of 11 is
    // refused before any decoding.
    if (data.size() > byteLimit)
        throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::playlistTooLarge);
    M3UPlaylistParser::Result result;
    try {
        result = M3UPlaylistParser::parse(data, baseURL);
    } catch (const M3UPlaylistParseError&) {
        throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::invalidPlaylist);
    }
    // Entries with the same identifier each count here; diagnostics do not count.
    if (qint64(result.first.size()) > entryLimit)
        throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::tooManyEntries);
    return result;
}

QCoro::Task<M3UPlaylistParser::Result> OnlinePlaylistLoader::load(QUrl url, HttpSession& session, qint64 byteLimit,
                                                                  int entryLimit, CancellationToken token) {
    if (!hasWebScheme(url))
        throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::unsupportedScheme);
    HttpStreamRequest request;
    request.url = url;
    request.method = "GET";
    request.idleTimeoutSeconds = 30;
    request.timeoutSeconds = 300;
    // A negative limit asks for 0 bytes here, while decodePlaylist gets it as given and so refuses
    // even an empty body.
    request.maxResponseBytes = std::max<qint64>(0, byteLimit);
    request.redirectPolicy = RedirectPolicy::publicContent;
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> sending = session.send(request, token);
        reply = co_await sending;
    } catch (const TransportError& error) {
        if (error.code() == TransportError::Code::dataLengthExceedsMaximum)
            throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::playlistTooLarge);
        throw;
    }
    if (reply.statusCode < 200 || reply.statusCode > 299)
        throw OnlinePlaylistLoadError(OnlinePlaylistLoadError::Code::httpStatus, reply.statusCode);
    struct Decoded {
        M3UPlaylistParser::Result result;
        std::optional<OnlinePlaylistLoadError::Code> error;
    };
    // Everything is captured by value, so the worker touches nothing in the coroutine's frame.
    QFuture<Decoded> parsing = QtConcurrent::run([body = std::move(reply.body), url, byteLimit, entryLimit] {
        Decoded decoded;
        try {
            decoded.result = decodePlaylist(body, url, byteLimit, entryLimit);
        } catch (const OnlinePlaylistLoadError& error) {
            // The error crosses threads as a code and is thrown again after the await.
            decoded.error = error.code();
        }
        return decoded;
    });
    Decoded decoded = co_await parsing;
    if (decoded.error)
        throw OnlinePlaylistLoadError(*decoded.error);
    co_return std::move(decoded.result);
}

}  // namespace corvanel
