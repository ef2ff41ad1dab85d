#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvanel {

// The podcast-hosting community site's host (lower case), from the site origins.
QString podcastRSSComHost();
// Its community page, where the browser starts.
QUrl podcastRSSComStartURL();

// Keeps the community-site page on the site and its subdomains.
struct PodcastRSSComNavigationDecider {
    static bool isBlocked(const std::optional<QUrl>& url);
};

// Checks a feed report of the page script. Every report replaces the
// candidate: with the announced address, or with nothing when the report is
// foreign or unusable.
struct PodcastRSSScriptMessageHandler {
    static std::optional<QUrl> acceptedFeedURL(const QJsonValue& body, bool isMainFrame, const QString& originHost);
};

// The feed the page on show announces. Main thread.
class PodcastRSSFeedCandidateStore : public QObject {
    Q_OBJECT
public:
    explicit PodcastRSSFeedCandidateStore(QObject* parent = nullptr) : QObject(parent) {}
    const std::optional<QUrl>& feedURL() const { return feedURL_; }
    void setFeedURL(const std::optional<QUrl>& url) {
        if (url == feedURL_)
            return;
        feedURL_ = url;
        Q_EMIT feedURLChanged();
    }

Q_SIGNALS:
    void feedURLChanged();

private:
    std::optional<QUrl> feedURL_;
};

}  // namespace corvanel
