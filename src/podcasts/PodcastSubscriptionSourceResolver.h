#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace corvanel {

class HttpSession;

// The outside services the resolver talks to.
struct PodcastSourceHosts {
    QString applePodcasts = QStringLiteral("podcasts.apple.com");
    QString communitySite = QStringLiteral("rss.com");
    QString communityFeeds = QStringLiteral("media.rss.com");
    QString lookup = QStringLiteral("itunes.apple.com");
    QString lookupScheme = QStringLiteral("https");
    int lookupPort = -1;
};

// Turns what the user typed or a page offered (an Apple Podcasts show page, a
// page of the podcast-hosting community site, or a feed address) into the
// address of an RSS feed. At most one request per call; bodies are capped
// while they arrive (page 2 MiB, lookup answer 1 MiB). Main thread.
class PodcastSubscriptionSourceResolver {
public:
    class ResolutionError : public std::exception {
    public:
        enum class Code {
            invalidURL,
            unsupportedScheme,
            rssComFeedNotFound,
            applePodcastIDNotFound,
            applePodcastFeedUnavailable,
            invalidResponse,
            requestFailed,
        };
        explicit ResolutionError(Code code) : code_(code) {}
        Code code() const { return code_; }
        QString description() const;
        const char* what() const noexcept override;

    private:
        Code code_;
        mutable QByteArray what_;
    };

    // The outside hosts, in one place; tests point them at loopback servers.
    using Hosts = PodcastSourceHosts;

    static constexpr qint64 kMaximumPageBytes = 2097152;
    static constexpr qint64 kMaximumLookupBytes = 1048576;

    explicit PodcastSubscriptionSourceResolver(HttpSession& session, Hosts hosts = {})
        : session_(session), hosts_(std::move(hosts)) {}

    // Throws ResolutionError.
    QCoro::Task<QUrl> resolve(QString input, CancellationToken token = {});

    static std::optional<QString> applePodcastID(const QUrl& url);
    bool isDirectCommunityFeedURL(const QUrl& url) const;
    static std::optional<QUrl> findAlternateFeedURL(const QString& page, const QUrl& base);
    static QHash<QString, QString> htmlAttributes(QStringView tagBody);
    static QString decodeAmpersandEntities(QString text);
    // The first usable feed address of a lookup answer; throws invalidResponse
    // or applePodcastFeedUnavailable.
    static QUrl feedURLFromLookup(const QByteArray& body);

private:
    bool belongsToCommunitySite(const QString& host) const;
    struct Page {
        QByteArray body;
        QUrl finalURL;
        bool tooLarge = false;  // the body passed the cap: nothing kept
    };
    QCoro::Task<Page> fetchPageData(QUrl url, qint64 maximumBytes, CancellationToken token);

    HttpSession& session_;
    Hosts hosts_;
};

}  // namespace corvanel
