/*
 * Holds the community page to its own site and filters the feed addresses its script reports. Both
 * checks share one host test against the configured origin, which refuses every host when none is
 * configured. No state is kept between calls.
 */
#include "web/PodcastRSSComFeedDetection.h"

#include "platform/net/WebURL.h"
#include "web/WebSiteOrigins.h"

namespace corvanel {
namespace {

bool isSiteHost(const QString& host) {
    const QString lower = host.toLower();
    const QString site = podcastRSSComHost();
    // The added dot ties the suffix to a whole label: for site example.com, a.example.com passes
    // and badexample.com fails. Without the empty check, the suffix would be a bare dot.
    return !site.isEmpty() && (lower == site || lower.endsWith(QLatin1Char('.') + site));
}

}  // namespace

QString podcastRSSComHost() {
    return WebSiteOrigins::current().rssComHost();
}

QUrl podcastRSSComStartURL() {
    QUrl url = WebSiteOrigins::current().rssCom;
    url.setPath(QStringLiteral("/community/"));
    return url;
}

bool PodcastRSSComNavigationDecider::isBlocked(const std::optional<QUrl>& url) {
    if (!url || !url->isValid() || url->scheme().isEmpty())
        return true;
    const QString scheme = url->scheme().toLower();
    // An about address has no host to compare, so it must be let through before the tests below.
    if (scheme == QLatin1String("about"))
        return false;
    if (!isWebURL(*url))
        return true;
    return !isSiteHost(url->host());
}

std::optional<QUrl> PodcastRSSScriptMessageHandler::acceptedFeedURL(const QJsonValue& body, bool isMainFrame,
                                                                    const QString& originHost) {
    if (!isMainFrame || !isSiteHost(originHost) || !body.isString())
        return std::nullopt;
    const QString text = body.toString();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !hasWebScheme(url))
        return std::nullopt;
    return url;
}

}  // namespace corvanel
