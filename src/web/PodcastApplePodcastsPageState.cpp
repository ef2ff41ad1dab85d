/*
 * Tracks the page on show and tells the caller whether a running subscription survives a move.
 * Both kinds of report go through update, which compares the new identity with the stored one and
 * then stores it; script reports differ only in that an unrecognised address clears nothing.
 */
#include "web/PodcastApplePodcastsPageState.h"

#include "platform/net/WebURL.h"

namespace corvanel {

bool PodcastApplePodcastsPageState::isSubscriptionCandidate(const QUrl& url) {
    return hasWebScheme(url) && url.host().toLower() == applePodcastsHost() &&
           PodcastApplePodcastsPageIdentity::podcastID(url);
}

PodcastSubscriptionNavigationBehavior PodcastApplePodcastsPageState::update(const std::optional<QUrl>& url,
                                                                            bool clearsUnrecognizedPage) {
    const std::optional<PodcastApplePodcastsPageIdentity> identity = PodcastApplePodcastsPageIdentity::fromURL(url);
    PodcastSubscriptionNavigationBehavior result;
    // Compared before the stored identity is overwritten below. With none stored yet, the first
    // recognised page also answers cancelSubscription.
    if (identity)
        result = stablePageIdentity == identity ? PodcastSubscriptionNavigationBehavior::keepSubscription
                                                : PodcastSubscriptionNavigationBehavior::cancelSubscription;
    else
        result = clearsUnrecognizedPage ? PodcastSubscriptionNavigationBehavior::cancelSubscription
                                        : PodcastSubscriptionNavigationBehavior::keepSubscription;
    // The current address follows every update, while identity and candidate can still describe
    // the last recognised page.
    currentURL = url;
    if (identity) {
        stablePageIdentity = identity;
        subscriptionCandidate = isSubscriptionCandidate(*url) ? url : std::nullopt;
    } else if (clearsUnrecognizedPage) {
        stablePageIdentity.reset();
        subscriptionCandidate.reset();
    }
    return result;
}

PodcastSubscriptionNavigationBehavior PodcastApplePodcastsPageState::updateFromLocation(
    const std::optional<QUrl>& url) {
    if (!url)
        return PodcastSubscriptionNavigationBehavior::keepSubscription;
    // With false, an unrecognised address reported by script keeps identity, candidate and
    // subscription.
    return update(url, false);
}

}  // namespace corvanel
