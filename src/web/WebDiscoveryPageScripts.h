#pragma once

#include <QString>

namespace corvanel {

// The handler names the discovery pages' scripts post to.
inline constexpr const char* kApplePodcastsLocationHandler = "kavioApplePodcastsLocation";
inline constexpr const char* kPodcastFeedHandler = "kavioPodcastFeed";
inline constexpr const char* kRadioTVPlaybackHandler = "kavioPlayback";

// Each page's own script, appended to the swipe text; each begins with a
// newline and is one arrow function run at once.
// The podcast directory: hides its player bar and banners, reports every
// address change of its single-page navigation once.
const QString& podcastApplePodcastsLocationScript();
// The community site: reports the first alternate RSS link of the page
// (or "" when there is none), again whenever links change.
const QString& podcastRSSComFeedScript();
// The station directory: hides the elements marked data-kavio-export.
const QString& radioTVCleanupScript();

}  // namespace corvanel
