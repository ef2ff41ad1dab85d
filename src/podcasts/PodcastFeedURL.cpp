/*
 * Brings feed addresses to one compared form, so that different spellings of the same feed match
 * as strings. Stored text is parsed strictly first and then takes the same path as a URL.
 */
#include "podcasts/PodcastFeedURL.h"

#include "platform/net/WebURL.h"

namespace corvanel {

QString absoluteString(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

std::optional<QUrl> normalizedPodcastFeedURL(const QUrl& url) {
    if (!url.isValid() || !hasWebScheme(url))
        return std::nullopt;
    QUrl normalized = url;
    normalized.setScheme(url.scheme().toLower());
    if (!url.host().isEmpty())
        normalized.setHost(url.host().toLower());
    normalized = normalized.adjusted(QUrl::RemoveFragment);
    // Port 443 is dropped for https and 80 for http, while http on 443 keeps its port. An unset
    // port is -1 and matches neither.
    if (url.port() == (hasSecureWebScheme(url) ? 443 : 80))
        normalized.setPort(-1);
    if (!normalized.isValid())
        return std::nullopt;
    return normalized;
}

std::optional<QUrl> normalizedPodcastFeedURL(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return normalizedPodcastFeedURL(url);
}

}  // namespace corvanel
