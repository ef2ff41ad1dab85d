/*
 * Fetches one picture over the web and turns it into a size-limited JPEG, giving nothing at the
 * first step that fails. The scheme is checked before a request is made, and the status and
 * content type before the body is decoded. Decoding is the last judge of whether the bytes are a
 * picture. No state is kept between calls.
 */
#include "podcasts/RemoteArtwork.h"

#include "model/MediaFormats.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "platform/net/TransportError.h"
#include "platform/net/WebURL.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {

bool RemoteArtwork::isAcceptableArtworkResponse(const QUrl& url, const std::optional<QString>& mimeType) {
    if (mimeType) {
        const QString type = mimeType->toLower();
        // The generic binary type is let through because it says nothing about the content; bytes
        // that are no picture still fail in decoding.
        return type.startsWith(u"image/") || type == u"application/octet-stream";
    }
    static const QStringList imageExtensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                             QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("heic"),
                                             QStringLiteral("heif")};
    return imageExtensions.contains(MediaFormats::pathExtension(url));
}

std::optional<QByteArray> RemoteArtwork::normalizedArtworkData(const QByteArray& data) {
    return downsampledArtworkJPEG(data, kMaximumSide, 0.86);
}

QCoro::Task<std::optional<QByteArray>> fetchRemoteArtworkData(QUrl url, HttpSession& session,
                                                              CancellationToken token) {
    if (!hasWebScheme(url))
        co_return std::nullopt;
    HttpStreamRequest request;
    request.url = url;
    request.method = "GET";
    request.idleTimeoutSeconds = 60;
    request.timeoutSeconds = 300;
    request.maxResponseBytes = RemoteArtwork::kMaximumBytes;
    request.redirectPolicy = RedirectPolicy::publicContent;
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> sending = session.send(request, token);
        reply = co_await sending;
    } catch (const TransportError&) {
        co_return std::nullopt;
    }
    if (reply.statusCode < 200 || reply.statusCode > 299)
        co_return std::nullopt;
    const QByteArray type = reply.header("Content-Type");
    // A null header becomes an absent type, so the address's extension decides. An empty but
    // non-null value would be judged as a type and refused.
    const std::optional<QString> mimeType =
        type.isNull() ? std::nullopt : std::optional<QString>(QString::fromLatin1(type));
    if (!RemoteArtwork::isAcceptableArtworkResponse(url, mimeType))
        co_return std::nullopt;
    // The body is moved into the task, which then owns the bytes while the worker decodes them;
    // reply.body must not be read after this.
    QFuture<std::optional<QByteArray>> decoding = QtConcurrent::run(
        [body = std::move(reply.body)] { return RemoteArtwork::normalizedArtworkData(body); });
    std::optional<QByteArray> jpeg = co_await decoding;
    co_return jpeg;
}

}  // namespace corvanel
