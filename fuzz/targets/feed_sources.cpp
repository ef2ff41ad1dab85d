// Community pages through the feed-link scanner, and lookup answers through
// the strict JSON reading (the input is used as both).
#include "FuzzSupport.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QUrl base(QStringLiteral("https://community.example/show/page"));
    if (const auto feed = PodcastSubscriptionSourceResolver::findAlternateFeedURL(fuzz::utf8(data, size), base))
        fuzz::require(feed->isValid(), "a found feed address is valid");
    try {
        const QUrl feed = PodcastSubscriptionSourceResolver::feedURLFromLookup(fuzz::bytes(data, size));
        const QString scheme = feed.scheme().toLower();
        fuzz::require((scheme == u"http" || scheme == u"https") && !feed.host().isEmpty(),
                      "a looked-up feed is a web address");
    } catch (const PodcastSubscriptionSourceResolver::ResolutionError&) {
    }
    return 0;
}
