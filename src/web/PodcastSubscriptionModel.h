#pragma once

#include "platform/dispatch/Cancellation.h"
#include "podcasts/PodcastLibrary.h"
#include "podcasts/PodcastSubscriptionSourceResolver.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <optional>

namespace corvanel {

// Where a subscription lands: the library's podcast subscriptions.
class PodcastSubscriptionTarget {
public:
    virtual ~PodcastSubscriptionTarget() = default;
    // Stops before anything is saved once `token` is cancelled.
    virtual QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl feedURL, int episodeLimit,
                                                                   CancellationToken token) = 0;
    virtual std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl& feedURL) = 0;
};

// The library's subscriptions as a target.
class PodcastLibrarySubscriptionTarget final : public PodcastSubscriptionTarget {
public:
    explicit PodcastLibrarySubscriptionTarget(PodcastLibrary& library) : library_(library) {}
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl feedURL, int episodeLimit,
                                                           CancellationToken token) override {
        return library_.subscribeToPodcast(std::move(feedURL), episodeLimit, std::move(token));
    }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl& feedURL) override {
        return library_.subscribedPodcastPlaylistID(feedURL);
    }

private:
    PodcastLibrary& library_;
};

// What a successful subscription hands back.
struct PodcastSubscriptionCompletion {
    PodcastSubscribeResult result;
    std::optional<QUuid> playlistID;
};

// Runs one podcast subscription at a time, under one 30-second limit, from a
// typed address or a discovery page. A run ends in a completion or in an
// error text kept with the page token it came from; a cancelled or
// superseded run leaves no trace. Main thread.
class PodcastSubscriptionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSubscribing READ isSubscribing NOTIFY isSubscribingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorChanged)
public:
    static constexpr double kSubscriptionTimeoutSeconds = 30;
    static constexpr int kEpisodeLimit = 10;

    // Turns the input text into a feed URL; throws the resolver's errors.
    using ResolveSource = std::function<QCoro::Task<QUrl>(QString, CancellationToken)>;
    using Completion = std::function<void(const PodcastSubscriptionCompletion&)>;

    explicit PodcastSubscriptionModel(ResolveSource resolveSource, QObject* parent = nullptr);
    ~PodcastSubscriptionModel() override;

    static bool canSubscribe(const QString& input, bool isSubscribing);

    void subscribe(const QString& input, const std::optional<QString>& pageToken, PodcastSubscriptionTarget& target,
                   Completion completion);
    void cancelSubscription();

    bool isSubscribing() const { return isSubscribing_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    const std::optional<QString>& errorPageToken() const { return errorPageToken_; }
    // The error, only for the page it belongs to (absent matches absent).
    std::optional<QString> errorMessage(const std::optional<QString>& pageToken) const;
    const std::optional<QUuid>& subscriptionID() const { return subscriptionID_; }

    // The text for a failed run's error.
    static QString errorText(const std::exception_ptr& error);
    static QString resolutionErrorMessage(const PodcastSubscriptionSourceResolver::ResolutionError& error);
    static QString resultMessage(const PodcastSubscribeResult& result);
    // What a person is told of a feed that broke off partway (subscribed or
    // refreshed from what came before the break); none for a whole feed.
    static std::optional<QString> feedCutMessage(const std::optional<int>& cutAfterEpisodes);

Q_SIGNALS:
    void isSubscribingChanged(bool value);
    void errorChanged();

private:
    QCoro::Task<> run(QString input, PodcastSubscriptionTarget* target, QUuid id, Completion completion,
                      CancellationToken token);
    void finishSubscription(const QUuid& id);
    void setSubscribing(bool value);
    void setError(std::optional<QString> message, std::optional<QString> pageToken);

    ResolveSource resolveSource_;
    bool isSubscribing_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> errorPageToken_;
    std::optional<CancellationToken> subscriptionToken_;
    std::optional<QUuid> subscriptionID_;
};

}  // namespace corvanel
