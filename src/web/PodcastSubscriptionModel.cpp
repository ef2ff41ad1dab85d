/*
 * Turns typed text into a podcast subscription or an error text. subscribe() sets a new ID and
 * token, then starts run(), which resolves the feed address and subscribes to it under one
 * deadline. The ID decides whether the outcome still counts: run() drops it once the model is gone
 * or the ID was cleared or replaced. The error text and its page token change together, so a
 * message can be matched to the page that started the run. The target is held as a plain pointer
 * and must stay alive for as long as the operation can still use it.
 */
#include "web/PodcastSubscriptionModel.h"

#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "platform/dispatch/CancellationError.h"
#include "podcasts/PodcastFeedLoader.h"
#include "web/WithTimeout.h"

#include <QPointer>

namespace corvanel {
namespace {

QString text(const char* key) {
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

QCoro::Task<PodcastSubscriptionCompletion> subscriptionOperation(PodcastSubscriptionModel::ResolveSource resolve,
                                                                 PodcastSubscriptionTarget* target, QString input,
                                                                 CancellationToken token) {
    QCoro::Task<QUrl> resolving = resolve(input, token);
    const QUrl feedURL = co_await resolving;
    // Checked between the two steps, so that a resolve finishing after a cancel does not start the
    // subscribe call.
    if (token.isCancelled())
        throw CancellationError();
    QCoro::Task<PodcastSubscribeResult> subscribing =
        target->subscribeToPodcast(feedURL, PodcastSubscriptionModel::kEpisodeLimit, token);
    const PodcastSubscribeResult result = co_await subscribing;
    // A saved subscription stands even when the deadline passed meanwhile;
    // anything else the cancellation cut short is no result.
    if (token.isCancelled() && result.kind != PodcastSubscribeResult::Kind::success)
        throw CancellationError();
    // The playlist ID is looked up for a failed result too; run() passes it on only when the kind
    // is success.
    co_return PodcastSubscriptionCompletion{result, target->subscribedPodcastPlaylistID(feedURL)};
}

}  // namespace

PodcastSubscriptionModel::PodcastSubscriptionModel(ResolveSource resolveSource, QObject* parent)
    : QObject(parent), resolveSource_(std::move(resolveSource)) {}

PodcastSubscriptionModel::~PodcastSubscriptionModel() {
    // A run still waiting holds its own copy of the token. It is told to stop here and later finds
    // its QPointer null.
    if (subscriptionToken_)
        subscriptionToken_->cancel();
}

bool PodcastSubscriptionModel::canSubscribe(const QString& input, bool isSubscribing) {
    return !isSubscribing && !input.trimmed().isEmpty();
}

void PodcastSubscriptionModel::subscribe(const QString& input, const std::optional<QString>& pageToken,
                                         PodcastSubscriptionTarget& target, Completion completion) {
    // A refused call is silent: the completion is dropped uncalled, and any earlier error stays.
    if (!canSubscribe(input, isSubscribing_))
        return;
    setSubscribing(true);
    // Clears the old message but stores the page token now. run() has no token parameter for the
    // page and reads it back from errorPageToken_ when it reports a failure.
    setError(std::nullopt, pageToken);
    const QUuid id = QUuid::createUuid();
    // The ID must be set before run() is called: a QCoro task starts at the call, and one that
    // finishes without suspending compares the ID at once.
    subscriptionID_ = id;
    CancellationToken token;
    subscriptionToken_ = token;
    run(input, &target, id, std::move(completion), token);
}

QCoro::Task<> PodcastSubscriptionModel::run(QString input, PodcastSubscriptionTarget* target, QUuid id,
                                            Completion completion, CancellationToken token) {
    // The model can be destroyed during the await, so after it members are reached through this
    // pointer.
    QPointer<PodcastSubscriptionModel> self(this);
    ResolveSource resolve = resolveSource_;
    std::optional<PodcastSubscriptionCompletion> value;
    std::exception_ptr error;
    try {
        QCoro::Task<PodcastSubscriptionCompletion> racing = withTimeout<PodcastSubscriptionCompletion>(
            kSubscriptionTimeoutSeconds,
            [resolve, target, input](CancellationToken t) { return subscriptionOperation(resolve, target, input, t); },
            token);
        value.emplace(co_await racing);
    } catch (...) {
        // Stored instead of reported here, so that a failure passes the same ID check as a result
        // before it touches the model.
        error = std::current_exception();
    }
    // If run A is cancelled and run B started, the ID is now B's. A then leaves without a
    // completion, an error or a change to B's state.
    if (!self || self->subscriptionID_ != id)
        co_return;
    if (value) {
        if (value->result.kind == PodcastSubscribeResult::Kind::success) {
            // The completion runs while isSubscribing_ is still true, so a subscribe() made
            // directly from it is ignored. It may also destroy the model, which is why self is
            // tested again afterwards.
            if (completion)
                completion(*value);
            if (self)
                self->finishSubscription(id);
            co_return;
        }
        self->setError(resultMessage(value->result), self->errorPageToken_);
    } else {
        self->setError(errorText(error), self->errorPageToken_);
    }
    self->finishSubscription(id);
}

void PodcastSubscriptionModel::finishSubscription(const QUuid& id) {
    // The completion may have cancelled this run and started another. Without the comparison, the
    // older run would clear the newer one's token and busy flag.
    if (!subscriptionID_ || *subscriptionID_ != id)
        return;
    subscriptionToken_.reset();
    subscriptionID_.reset();
    setSubscribing(false);
}

void PodcastSubscriptionModel::cancelSubscription() {
    if (subscriptionToken_) {
        subscriptionToken_->cancel();
        subscriptionToken_.reset();
    }
    // Clearing the ID makes the pending run() drop its outcome, even a subscription that was saved
    // before the cancel took hold.
    subscriptionID_.reset();
    setSubscribing(false);
    setError(std::nullopt, std::nullopt);
}

std::optional<QString> PodcastSubscriptionModel::errorMessage(const std::optional<QString>& pageToken) const {
    if (errorPageToken_ != pageToken)
        return std::nullopt;
    return errorMessage_;
}

void PodcastSubscriptionModel::setSubscribing(bool value) {
    if (value == isSubscribing_)
        return;
    isSubscribing_ = value;
    Q_EMIT isSubscribingChanged(value);
}

void PodcastSubscriptionModel::setError(std::optional<QString> message, std::optional<QString> pageToken) {
    // Both halves are compared, so the same text for another page still emits errorChanged().
    if (message == errorMessage_ && pageToken == errorPageToken_)
        return;
    errorMessage_ = std::move(message);
    errorPageToken_ = std::move(pageToken);
    Q_EMIT errorChanged();
}

QString PodcastSubscriptionModel::resultMessage(const PodcastSubscribeResult& result) {
    switch (result.kind) {
    case PodcastSubscribeResult::Kind::success:
        return {};
    case PodcastSubscribeResult::Kind::fetchFailed:
        return text("ios.podcast.fetchFailed");
    case PodcastSubscribeResult::Kind::connectionRefused:
        return localized(FeatureStringKey::podcastConnectionRefused, {result.host});
    case PodcastSubscribeResult::Kind::empty:
        return text("ios.podcast.empty");
    case PodcastSubscribeResult::Kind::notAFeed:
        return text("ios.podcast.notAFeed");
    case PodcastSubscribeResult::Kind::noPlayableEpisodes:
        return text("ios.podcast.allFailed");
    }
    // Catches a kind with no case above, such as one added later without its own text.
    return text("ios.podcast.requestFailed");
}

std::optional<QString> PodcastSubscriptionModel::feedCutMessage(const std::optional<int>& cutAfterEpisodes) {
    // Zero still counts as a cut and gives a message with "0"; only an absent value means a whole
    // feed.
    if (!cutAfterEpisodes)
        return std::nullopt;
    return localized(FeatureStringKey::podcastFeedCut, {QString::number(*cutAfterEpisodes)});
}

QString PodcastSubscriptionModel::resolutionErrorMessage(const PodcastSubscriptionSourceResolver::ResolutionError& error) {
    using Code = PodcastSubscriptionSourceResolver::ResolutionError::Code;
    switch (error.code()) {
    case Code::invalidURL:
        return text("ios.podcast.invalidURL");
    case Code::unsupportedScheme:
        return text("ios.podcast.unsupportedURL");
    case Code::rssComFeedNotFound:
        return text("ios.podcast.rssComFeedNotFound");
    case Code::applePodcastIDNotFound:
        return text("ios.podcast.appleIDNotFound");
    case Code::applePodcastFeedUnavailable:
        return text("ios.podcast.appleFeedUnavailable");
    case Code::invalidResponse:
        return text("ios.podcast.invalidResponse");
    case Code::requestFailed:
        return text("ios.podcast.requestFailed");
    }
    return text("ios.podcast.requestFailed");
}

// Rethrows the stored exception to pick the text by its type. A null pointer throws nothing and
// falls through to the general request text, as an unknown type does.
QString PodcastSubscriptionModel::errorText(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancellationError&) {
        // A cancel through cancelSubscription() does not show this text, because the ID is cleared
        // there and run() leaves before asking for one.
        return text("ios.podcast.requestFailed");
    } catch (const PodcastSubscriptionDeadlineError&) {
        return text("ios.podcast.subscriptionTimedOut");
    } catch (const PodcastSubscriptionSourceResolver::ResolutionError& resolution) {
        return resolutionErrorMessage(resolution);
    } catch (...) {
    }
    return text("ios.podcast.requestFailed");
}

}  // namespace corvanel
