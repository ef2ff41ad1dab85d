/*
 * Fetches one podcast feed over HTTP and returns either a parsed channel or a not-modified result.
 * The load sends the caller's validators, reads the new ones from the answer, and then checks
 * status, content type and size, in that order, before the body goes to a worker thread for
 * parsing. A refused answer ends in PodcastFeedLoadError, while transport failures other than an
 * exceeded size limit pass through unchanged.
 */
#include "podcasts/PodcastFeedLoader.h"

#include "model/MediaFormats.h"
#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"
#include "podcasts/RSSParser.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {

// Parameters are cut off first, so "text/xml; charset=utf-8" is compared as "text/xml". A missing
// or empty value is accepted. Only when the part before the semicolon is blank does the address's
// extension decide.
bool PodcastFeedLoader::isAcceptableFeedContentType(const std::optional<QString>& contentType, const QUrl& feedURL) {
    if (!contentType)
        return true;
    const QStringList pieces = contentType->toLower().split(u';', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return true;
    const QString type = pieces.first().trimmed();
    static const QStringList feedTypes{
        QStringLiteral("application/rss+xml"), QStringLiteral("application/atom+xml"),
        QStringLiteral("application/xml"),     QStringLiteral("text/xml"),
        QStringLiteral("text/plain"),          QStringLiteral("application/octet-stream"),
    };
    if (!type.isEmpty())
        return feedTypes.contains(type);
    const QString extension = MediaFormats::pathExtension(feedURL);
    return extension == u"xml" || extension == u"rss";
}

// The arguments are taken by value because the coroutine can outlive the caller's own variables
// once it suspends.
QCoro::Task<PodcastFeedLoadResult> PodcastFeedLoader::load(QUrl feedURL, std::optional<QString> etag,
                                                           std::optional<QString> lastModified,
                                                           CancellationToken token) {
    if (!hasWebScheme(feedURL))
        throw PodcastFeedLoadError(PodcastFeedLoadError::Code::unsupportedScheme);

    HttpStreamRequest request;
    request.url = feedURL;
    request.method = "GET";
    request.headers = {{"Accept", "application/rss+xml, application/xml, text/xml;q=0.9, */*;q=0.1"}};
    if (etag && !etag->trimmed().isEmpty())
        request.headers.append({"If-None-Match", etag->trimmed().toUtf8()});
    if (lastModified && !lastModified->trimmed().isEmpty())
        request.headers.append({"If-Modified-Since", lastModified->trimmed().toUtf8()});
    request.idleTimeoutSeconds = kIdleTimeoutSeconds;
    request.timeoutSeconds = kExchangeTimeoutSeconds;
    request.maxResponseBytes = std::max<qint64>(0, maximumBytes_);
    request.redirectPolicy = RedirectPolicy::publicContent;

    HttpReply reply;
    try {
        QCoro::Task<HttpReply> sending = session_.send(request, token);
        reply = co_await sending;
    } catch (const TransportError& error) {
        // Going over the limit during the transfer is turned into the same code as the size check
        // after it, so callers handle one case.
        if (error.code() == TransportError::Code::dataLengthExceedsMaximum)
            throw PodcastFeedLoadError(PodcastFeedLoadError::Code::feedTooLarge);
        throw;
    }

    const auto headerText = [&reply](const QByteArray& name) -> std::optional<QString> {
        const QByteArray value = reply.header(name);
        // A null value counts as an absent header; an empty one that is not null stays a present,
        // empty text.
        if (value.isNull())
            return std::nullopt;
        return QString::fromLatin1(value);
    };
    PodcastFeedResponseMetadata metadata;
    metadata.etag = headerText("ETag");
    // A 304 answer may leave out its validators; the ones that were sent then stay in the metadata
    // for the next request.
    if (!metadata.etag)
        metadata.etag = etag;
    metadata.lastModified = headerText("Last-Modified");
    if (!metadata.lastModified)
        metadata.lastModified = lastModified;

    // This has to come before the range check, because 304 lies outside 200 to 299 and would be
    // thrown as an httpStatus error.
    if (reply.statusCode == 304)
        co_return PodcastFeedLoadResult::notModified(std::move(metadata));
    if (reply.statusCode < 200 || reply.statusCode > 299)
        throw PodcastFeedLoadError(PodcastFeedLoadError::Code::httpStatus, reply.statusCode);
    if (const auto type = headerText("Content-Type"); !isAcceptableFeedContentType(type, feedURL)) {
        PodcastFeedLoadError error(PodcastFeedLoadError::Code::unsupportedContentType);
        // A missing type is accepted by the check above, so type holds a value here.
        const QString media = type->section(u';', 0, 0).trimmed().toLower();
        if (media == u"text/html" || media == u"application/xhtml+xml")
            error.markWebPage();
        throw error;
    }
    if (reply.body.size() > maximumBytes_)
        throw PodcastFeedLoadError(PodcastFeedLoadError::Code::feedTooLarge);

    // Reading a large document takes longer than a frame: off the main thread.
    QFuture<PodcastChannel> parsing =
        QtConcurrent::run([body = std::move(reply.body)] { return RSSParser::parseDocument(body); });
    // The body was moved into the worker, so reply.body must not be read from here on.
    PodcastChannel channel = co_await parsing;
    co_return PodcastFeedLoadResult::modified(std::move(channel), std::move(metadata));
}

}  // namespace corvanel
