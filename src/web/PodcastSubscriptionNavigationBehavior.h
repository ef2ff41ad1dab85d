#pragma once

namespace corvanel {

// What a page navigation means for a running subscription.
enum class PodcastSubscriptionNavigationBehavior { keepSubscription, cancelSubscription };

}  // namespace corvanel
