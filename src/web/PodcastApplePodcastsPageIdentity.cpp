/*
 * Turns an address into a page identity that can be compared and used as a key. fromURL filters by
 * scheme and host, then tries the podcast form through podcastID, and last the storefront form;
 * pageToken writes the result as text.
 */
#include "web/PodcastApplePodcastsPageIdentity.h"

#include "platform/net/WebURL.h"
#include "web/WebSiteOrigins.h"

#include <QStringList>

namespace corvanel {

QString applePodcastsHost() {
    return WebSiteOrigins::current().applePodcastsHost();
}

QStringList pathComponentsOf(const QUrl& url) {
    return url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

std::optional<QString> PodcastApplePodcastsPageIdentity::podcastID(const QUrl& url) {
    if (url.host().toLower() != applePodcastsHost())
        return std::nullopt;
    const QStringList parts = pathComponentsOf(url);
    // For "/us/podcast/some-name/id123" the parts are us, podcast, some-name, id123: at is 1, and
    // part 3 holds the identifier "123".
    const qsizetype at = parts.indexOf(QStringLiteral("podcast"));
    if (at < 0 || at + 2 >= parts.size())
        return std::nullopt;
    const QString& component = parts.at(at + 2);
    const QString candidate = component.startsWith(QLatin1String("id")) ? component.mid(2) : QString();
    if (candidate.isEmpty())
        return std::nullopt;
    // Going by code points keeps a number character stored as a surrogate pair whole.
    for (const uint codePoint : candidate.toUcs4())
        if (!QChar::isNumber(char32_t(codePoint)))
            return std::nullopt;
    return candidate;
}

std::optional<PodcastApplePodcastsPageIdentity> PodcastApplePodcastsPageIdentity::fromURL(
    const std::optional<QUrl>& url) {
    if (!url || !url->isValid())
        return std::nullopt;
    if (!hasWebScheme(*url))
        return std::nullopt;
    if (url->host().toLower() != applePodcastsHost())
        return std::nullopt;
    // Tried first, because "/us/podcast/..." would also pass the storefront test below.
    if (std::optional<QString> id = podcastID(*url))
        return podcast(*id);
    const QStringList parts = pathComponentsOf(*url);
    if (parts.isEmpty())
        return std::nullopt;
    const QString& first = parts.first();
    // "/us/new" passes; "/US/new" and "/browse" don't.
    if (first.size() != 2)
        return std::nullopt;
    for (const QChar c : first)
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return std::nullopt;
    return storefrontPage(*url);
}

QString PodcastApplePodcastsPageIdentity::pageToken() const {
    // The storefront is left out, so one podcast seen under "/us" and "/jp" has one token.
    if (kind_ == Kind::podcast)
        return QStringLiteral("podcast:") + id_;
    return QStringLiteral("storefront:") + url_.toString(QUrl::FullyEncoded);
}

}  // namespace corvanel
