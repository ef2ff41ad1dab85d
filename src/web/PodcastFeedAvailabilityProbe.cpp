/*
 * Checks in the background whether a page's candidate address leads to a feed, and publishes the
 * outcome as a state. check starts a run and reset abandons it; both cancel the token of the run
 * before. Each run carries a generation, and its result is stored only while that generation is
 * still the current one.
 */
#include "web/PodcastFeedAvailabilityProbe.h"

#include "podcasts/PodcastSubscriptionSourceResolver.h"
#include "web/WithTimeout.h"

#include <QPointer>

namespace corvanel {

PodcastFeedAvailabilityProbe::PodcastFeedAvailabilityProbe(ResolveFeed resolveFeed, double verificationTimeout,
                                                           QObject* parent)
    : QObject(parent), resolveFeed_(std::move(resolveFeed)), verificationTimeout_(verificationTimeout) {}

PodcastFeedAvailabilityProbe::~PodcastFeedAvailabilityProbe() {
    // Stops the pending work; run notices the destroyed probe through its QPointer.
    if (checkTask_)
        checkTask_->cancel();
}

void PodcastFeedAvailabilityProbe::check(const std::optional<QString>& pageToken,
                                         const std::optional<QUrl>& candidateURL) {
    if (!pageToken || !candidateURL) {
        reset();
        return;
    }
    // A page is asked about once, whatever the outcome, so trying the same token again takes a
    // reset first.
    if (checkedPageToken_ == pageToken)
        return;
    if (checkTask_)
        checkTask_->cancel();
    checkedPageToken_ = pageToken;
    const QUuid generation = QUuid::createUuid();
    generation_ = generation;
    setState(PodcastFeedAvailability::checking());
    CancellationToken token;
    // Stored before run starts, because run may finish without suspending and clears checkTask_ at
    // its end.
    checkTask_ = token;
    run(*candidateURL, generation, token);
}

void PodcastFeedAvailabilityProbe::reset() {
    if (checkTask_) {
        checkTask_->cancel();
        checkTask_.reset();
    }
    // An empty generation equals no run's id, so a run still under way drops its result.
    generation_.reset();
    checkedPageToken_.reset();
    setState(PodcastFeedAvailability::idle());
}

QCoro::Task<> PodcastFeedAvailabilityProbe::run(QUrl candidate, QUuid generation, CancellationToken token) {
    QPointer<PodcastFeedAvailabilityProbe> self(this);
    // Copied so that the lambda doesn't depend on the probe staying alive.
    ResolveFeed resolve = resolveFeed_;
    PodcastFeedAvailability outcome;
    try {
        QCoro::Task<QUrl> resolving = withTimeout<QUrl>(
            verificationTimeout_, [resolve, candidate](CancellationToken t) { return resolve(candidate, t); }, token);
        outcome = PodcastFeedAvailability::available(co_await resolving);
    } catch (const PodcastSubscriptionSourceResolver::ResolutionError& error) {
        using Code = PodcastSubscriptionSourceResolver::ResolutionError::Code;
        // These two codes are a definite answer that there is no feed; other errors leave the
        // question open and become checkFailed.
        outcome = error.code() == Code::applePodcastIDNotFound || error.code() == Code::applePodcastFeedUnavailable
                      ? PodcastFeedAvailability::unavailable()
                      : PodcastFeedAvailability::checkFailed();
    } catch (...) {
        outcome = PodcastFeedAvailability::checkFailed();
    }
    // Superseding checks and resets cancel the token and change the
    // generation; the deadline cancels it too but leaves the generation.
    if (!self || self->generation_ != generation)
        co_return;
    // Only the token goes; checkedPageToken_ stays and keeps check from asking again.
    self->checkTask_.reset();
    self->setState(outcome);
}

void PodcastFeedAvailabilityProbe::setState(const PodcastFeedAvailability& state) {
    // Resetting an idle probe therefore sends no signal.
    if (state == state_)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

}  // namespace corvanel
