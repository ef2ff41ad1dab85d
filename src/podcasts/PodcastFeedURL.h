#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// The one written form of an address wherever one is stored or compared:
// fully percent-encoded, the host in its ASCII (punycode) form.
QString absoluteString(const QUrl& url);

// A feed address in its compared form: http or https only, scheme and host
// lower-cased, no fragment, no default port; path, query and user kept.
std::optional<QUrl> normalizedPodcastFeedURL(const QUrl& url);
// The same for a stored text; absent when it is no usable address.
std::optional<QUrl> normalizedPodcastFeedURL(const QString& text);

}  // namespace corvanel
