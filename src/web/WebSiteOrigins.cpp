/*
 * Reads site origins from a comma-separated text and hands out the set this process uses. Parsing
 * starts from a base and replaces only the fields that a valid entry names; current() does so once
 * with the environment's text, unless a test override is set.
 */
#include "web/WebSiteOrigins.h"

#include "platform/net/WebURL.h"

#include <QStringList>
#include <optional>

namespace corvanel {
namespace {

// Path, query and fragment are dropped, and an address with user info is refused. An absent port
// is -1 and stays absent.
std::optional<QUrl> parseOrigin(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isWebURL(url) || !url.userInfo().isEmpty())
        return std::nullopt;
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    origin.setPort(url.port());
    return origin;
}

std::optional<WebSiteOrigins> overridden;

}  // namespace

PodcastSourceHosts WebSiteOrigins::sourceHosts() const {
    PodcastSourceHosts hosts;
    hosts.applePodcasts = applePodcastsHost();
    hosts.communitySite = rssComHost();
    hosts.communityFeeds = rssComFeeds.host().toLower();
    hosts.lookup = lookup.host().toLower();
    hosts.lookupScheme = lookup.scheme().toLower();
    hosts.lookupPort = lookup.port();
    return hosts;
}

WebSiteOrigins WebSiteOrigins::parse(const QString& text, WebSiteOrigins base) {
    const QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Drops an entry without an equals sign (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString name = entry.left(eq).trimmed();
        const std::optional<QUrl> origin = parseOrigin(entry.mid(eq + 1));
        if (!origin)
            continue;
        if (name == QLatin1String("applePodcasts"))
            base.applePodcasts = *origin;
        else if (name == QLatin1String("rssCom"))
            base.rssCom = *origin;
        else if (name == QLatin1String("rssComFeeds"))
            base.rssComFeeds = *origin;
        else if (name == QLatin1String("lookup"))
            base.lookup = *origin;
        else if (name == QLatin1String("radioTV"))
            base.radioTV = *origin;
    }
    return base;
}

WebSiteOrigins WebSiteOrigins::parse(const QString& text) {
    return parse(text, WebSiteOrigins());
}

// The override is tested on each call, so tests can switch it at any time. A reference into it
// must not be kept past its reset.
const WebSiteOrigins& WebSiteOrigins::current() {
    if (overridden)
        return *overridden;
    static const WebSiteOrigins fromEnvironment = parse(qEnvironmentVariable("KAVIO_SITE_ORIGINS"));
    return fromEnvironment;
}

void WebSiteOrigins::setCurrentForTesting(const WebSiteOrigins* origins) {
    // Copied, so the caller's object need not outlive the call.
    if (origins)
        overridden = *origins;
    else
        overridden.reset();
}

}  // namespace corvanel
