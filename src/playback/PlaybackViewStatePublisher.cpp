/*
 * Rebuilds the view state on request and signals it only when it differs from the cached one.
 * While a deferral is open, requests just raise a flag, and the outermost endDeferral() turns that
 * into one publish(). The shared provider lives apart from the instances.
 */
#include "playback/PlaybackViewStatePublisher.h"

namespace corvanel {
namespace {
PlaybackViewStatePublisher::Provider& sharedProvider() {
    static PlaybackViewStatePublisher::Provider provider;
    return provider;
}
}  // namespace

PlaybackViewStatePublisher::PlaybackViewStatePublisher(Builder builder, QObject* parent)
    : QObject(parent), builder_(std::move(builder)) {}

PlaybackViewStatePublisher::~PlaybackViewStatePublisher() = default;

void PlaybackViewStatePublisher::setBuilder(Builder builder) { builder_ = std::move(builder); }

void PlaybackViewStatePublisher::publish() {
    if (depth_ > 0) {
        pending_ = true;
        return;
    }
    if (!builder_)
        return;
    PlaybackViewState value = builder_();
    if (value == current_)
        return;
    // Cached before the signal, so slots reading playbackViewState() see the new value.
    current_ = std::move(value);
    Q_EMIT playbackViewStateChanged(current_);
}

void PlaybackViewStatePublisher::beginDeferral() { ++depth_; }

void PlaybackViewStatePublisher::endDeferral() {
    if (depth_ == 0)
        return;  // unbalanced: nothing to end
    if (--depth_ > 0 || !pending_)
        return;
    // Cleared first, so a request deferred by a slot during publish() stays pending.
    pending_ = false;
    publish();
}

void PlaybackViewStatePublisher::setSharedProvider(Provider provider) { sharedProvider() = std::move(provider); }

PlaybackViewStatePublisher* PlaybackViewStatePublisher::shared() {
    const auto& provider = sharedProvider();
    return provider ? provider() : nullptr;
}

}  // namespace corvanel
