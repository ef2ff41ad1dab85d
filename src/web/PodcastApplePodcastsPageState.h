#pragma once

#include "web/PodcastApplePodcastsPageIdentity.h"
#include "web/PodcastSubscriptionNavigationBehavior.h"

#include <QObject>
#include <QUrl>
#include <optional>

namespace corvanel {

// What the directory browser knows of the page it shows.
struct PodcastApplePodcastsPageState {
    std::optional<QUrl> currentURL;
    std::optional<QUrl> subscriptionCandidate;
    std::optional<PodcastApplePodcastsPageIdentity> stablePageIdentity;

    // A podcast's own page on the directory (http or https).
    static bool isSubscriptionCandidate(const QUrl& url);
    // Records a main-frame navigation; a move to another recognised page (or,
    // with the flag, to an unrecognised one) cancels a running subscription.
    PodcastSubscriptionNavigationBehavior update(const std::optional<QUrl>& url, bool clearsUnrecognizedPage);
    // Records an address the page's own script reported.
    PodcastSubscriptionNavigationBehavior updateFromLocation(const std::optional<QUrl>& url);

    bool operator==(const PodcastApplePodcastsPageState&) const = default;
};

// The browser's page state, observed by its screen. Main thread.
class PodcastApplePodcastsPageStateStore : public QObject {
    Q_OBJECT
public:
    explicit PodcastApplePodcastsPageStateStore(PodcastApplePodcastsPageState state, QObject* parent = nullptr)
        : QObject(parent), state_(std::move(state)) {}

    const PodcastApplePodcastsPageState& state() const { return state_; }
    // Announces only a real change.
    void setState(const PodcastApplePodcastsPageState& state) {
        if (state == state_)
            return;
        state_ = state;
        Q_EMIT stateChanged();
    }
    // An update in place always announces itself.
    template <class F>
    auto update(F&& change) {
        auto result = change(state_);
        Q_EMIT stateChanged();
        return result;
    }

Q_SIGNALS:
    void stateChanged();

private:
    PodcastApplePodcastsPageState state_;
};

}  // namespace corvanel
