#include "podcasts/PodcastFeedURL.h"

namespace corvanel {

QString absoluteString(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

std::optional<QUrl> normalizedPodcastFeedURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    QUrl normalized = url;
    normalized.setScheme(scheme);
    if (!url.host().isEmpty())
        normalized.setHost(url.host().toLower());
    normalized = normalized.adjusted(QUrl::RemoveFragment);
    if ((scheme == u"http" && url.port() == 80) || (scheme == u"https" && url.port() == 443))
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
