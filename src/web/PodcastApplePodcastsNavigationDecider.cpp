/*
 * Gatekeeper for the directory's web view. Both entry points compare the lower-cased host with
 * applePodcastsHost() and refuse whatever fails; decide judges a navigation before it happens,
 * acceptedLocation an address that page script reports.
 */
#include "web/PodcastApplePodcastsNavigationDecider.h"

#include "platform/net/WebURL.h"
#include "web/PodcastApplePodcastsPageIdentity.h"

namespace corvanel {

PodcastApplePodcastsNavigationDecider::Decision PodcastApplePodcastsNavigationDecider::decide(
    const std::optional<QUrl>& url, WebNavigationType type, bool isMainFrame) {
    if (!url || !url->isValid())
        return {};
    // An about: address has no host, so it is matched by scheme alone, ahead of the host test.
    const bool inside = url->scheme().toLower() == QLatin1String("about") ||
                        (hasWebScheme(*url) && !url->host().isEmpty() && url->host().toLower() == applePodcastsHost());
    if (!inside)
        return {};
    // Subframes load without a user flag, so a caller can't mistake them for a page change.
    if (!isMainFrame)
        return {true, std::nullopt};
    return {true, isUserNavigation(type)};
}

std::optional<QUrl> PodcastApplePodcastsNavigationDecider::acceptedLocation(const QJsonValue& body, bool isMainFrame,
                                                                           const QString& originHost) {
    // The sender is checked before the body is read: a subframe or another origin can't report a
    // location.
    if (!isMainFrame || originHost.toLower() != applePodcastsHost() || !body.isString())
        return std::nullopt;
    const QString text = body.toString();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !hasWebScheme(url) || url.host().toLower() != applePodcastsHost())
        return std::nullopt;
    return url;
}

}  // namespace corvanel
