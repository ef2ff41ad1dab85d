#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace corvanel {

// Whether the page on show leads to a subscribable feed.
struct PodcastFeedAvailability {
    enum class Kind { available, idle, checking, unavailable, checkFailed };
    Kind kind = Kind::idle;
    QUrl feedURL;  // for available

    static PodcastFeedAvailability available(QUrl url) { return {Kind::available, std::move(url)}; }
    static PodcastFeedAvailability idle() { return {Kind::idle, {}}; }
    static PodcastFeedAvailability checking() { return {Kind::checking, {}}; }
    static PodcastFeedAvailability unavailable() { return {Kind::unavailable, {}}; }
    static PodcastFeedAvailability checkFailed() { return {Kind::checkFailed, {}}; }
    bool operator==(const PodcastFeedAvailability& o) const {
        return kind == o.kind && (kind != Kind::available || feedURL == o.feedURL);
    }
};

// Asks once per page, under a deadline, whether its candidate address
// resolves to a feed; results for a page already left are dropped. Main
// thread.
class PodcastFeedAvailabilityProbe : public QObject {
    Q_OBJECT
public:
    static constexpr double kVerificationTimeoutSeconds = 60;
    // The candidate's feed address; throws the resolver's errors.
    using ResolveFeed = std::function<QCoro::Task<QUrl>(QUrl, CancellationToken)>;

    explicit PodcastFeedAvailabilityProbe(ResolveFeed resolveFeed,
                                          double verificationTimeout = kVerificationTimeoutSeconds,
                                          QObject* parent = nullptr);
    ~PodcastFeedAvailabilityProbe() override;

    const PodcastFeedAvailability& state() const { return state_; }
    const std::optional<QString>& checkedPageToken() const { return checkedPageToken_; }
    const std::optional<QUuid>& generation() const { return generation_; }

    void check(const std::optional<QString>& pageToken, const std::optional<QUrl>& candidateURL);
    void reset();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> run(QUrl candidate, QUuid generation, CancellationToken token);
    void setState(const PodcastFeedAvailability& state);

    ResolveFeed resolveFeed_;
    double verificationTimeout_;
    PodcastFeedAvailability state_;
    std::optional<QString> checkedPageToken_;
    std::optional<QUuid> generation_;
    std::optional<CancellationToken> checkTask_;
};

}  // namespace corvanel
