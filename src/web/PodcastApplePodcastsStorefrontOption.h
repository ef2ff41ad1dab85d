#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace corvanel {

// A country section of the podcast directory and the interface language it
// goes with.
struct PodcastApplePodcastsStorefrontOption {
    QString appLanguage;
    QString storefront;

    // The ten sections, in menu order.
    static const std::vector<PodcastApplePodcastsStorefrontOption>& all();
    // The section for the user's languages (only the first one counts).
    static QString storefrontForPreferredLanguages(const QStringList& preferredLanguages);
    // The section an address lies in, when it is one of ours.
    static std::optional<QString> currentStorefront(const std::optional<QUrl>& url);
    static QUrl startURL(const QString& storefront);
    // The section's language in its own name.
    QString displayTitle() const;

    bool operator==(const PodcastApplePodcastsStorefrontOption&) const = default;
};

}  // namespace corvanel
