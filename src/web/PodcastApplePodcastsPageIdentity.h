#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// The directory's host (lower case), from the site origins.
QString applePodcastsHost();

// Which page of the podcast directory an address shows: a podcast's own page
// (by its numeric identifier) or another page of a storefront section.
class PodcastApplePodcastsPageIdentity {
public:
    enum class Kind { podcast, storefrontPage };

    static PodcastApplePodcastsPageIdentity podcast(QString id) { return {Kind::podcast, std::move(id), {}}; }
    static PodcastApplePodcastsPageIdentity storefrontPage(QUrl url) { return {Kind::storefrontPage, {}, std::move(url)}; }

    // The identifier of ".../podcast/<name>/id<digits>" on the directory's host.
    static std::optional<QString> podcastID(const QUrl& url);
    static std::optional<PodcastApplePodcastsPageIdentity> fromURL(const std::optional<QUrl>& url);

    Kind kind() const { return kind_; }
    const QString& id() const { return id_; }
    const QUrl& url() const { return url_; }
    // "podcast:<id>" or "storefront:<address>": names the page to the
    // subscription model and the feed probe.
    QString pageToken() const;

    bool operator==(const PodcastApplePodcastsPageIdentity& o) const {
        return kind_ == o.kind_ && (kind_ == Kind::podcast ? id_ == o.id_ : url_ == o.url_);
    }

private:
    PodcastApplePodcastsPageIdentity(Kind kind, QString id, QUrl url)
        : kind_(kind), id_(std::move(id)), url_(std::move(url)) {}
    Kind kind_;
    QString id_;
    QUrl url_;
};

// The path components of `url` without the empty ones ("/" in URL terms).
QStringList pathComponentsOf(const QUrl& url);

}  // namespace corvanel
