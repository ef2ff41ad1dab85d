#pragma once

#include "web/WebDiscoveryPageKit.h"

#include <QJsonValue>
#include <QUrl>
#include <optional>

namespace corvanel {

// Keeps the podcast directory's page inside the directory, and tells the
// browser about each main-frame navigation it lets through.
struct PodcastApplePodcastsNavigationDecider {
    struct Decision {
        bool allow = false;
        // For an allowed main-frame navigation: whether the user made it.
        std::optional<bool> mainFrameUserNavigation;
        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const std::optional<QUrl>& url, WebNavigationType type, bool isMainFrame);
    // The address a location report names, when the report is the
    // directory's own (main frame, directory origin, an http(s) address on
    // the directory).
    static std::optional<QUrl> acceptedLocation(const QJsonValue& body, bool isMainFrame, const QString& originHost);
};

}  // namespace corvanel
