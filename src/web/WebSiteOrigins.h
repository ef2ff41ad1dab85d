#pragma once

#include "podcasts/PodcastSubscriptionSourceResolver.h"

#include <QString>
#include <QUrl>

namespace corvanel {

// The outside sites the discovery pages show and the resolver asks, as
// origins (scheme, host, port). KAVIO_SITE_ORIGINS overrides any of them,
// "applePodcasts=<origin>,radioTV=<origin>" (also rssCom, rssComFeeds,
// lookup), so fixtures can stand in for the real sites. Hosts are compared
// in lower case; ports never take part in a host test.
struct WebSiteOrigins {
    QUrl applePodcasts = QUrl(QStringLiteral("https://podcasts.apple.com"));
    QUrl rssCom = QUrl(QStringLiteral("https://rss.com"));
    QUrl rssComFeeds = QUrl(QStringLiteral("https://media.rss.com"));
    QUrl lookup = QUrl(QStringLiteral("https://itunes.apple.com"));
    // The station directory whose pages post stations to us. Its address is
    // a deployment choice, set through KAVIO_SITE_ORIGINS; empty: none.
    QUrl radioTV;

    QString applePodcastsHost() const { return applePodcasts.host().toLower(); }
    QString rssComHost() const { return rssCom.host().toLower(); }
    QString radioTVHost() const { return radioTV.host().toLower(); }
    bool hasRadioTVDirectory() const { return !radioTVHost().isEmpty(); }

    // The resolver's view of the same sites.
    PodcastSourceHosts sourceHosts() const;

    // `base` with every well-formed "name=origin" entry of `text` applied;
    // unknown names and origins that are not http(s) with a host are ignored.
    static WebSiteOrigins parse(const QString& text, WebSiteOrigins base);
    static WebSiteOrigins parse(const QString& text);
    // The origins of this process: the defaults under KAVIO_SITE_ORIGINS,
    // read once.
    static const WebSiteOrigins& current();
    // Tests replace the process's origins; nullptr goes back to the environment.
    static void setCurrentForTesting(const WebSiteOrigins* origins);
};

}  // namespace corvanel
