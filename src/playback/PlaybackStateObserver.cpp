#include "playback/PlaybackStateObserver.h"

#include "playback/PlaybackViewStatePublisher.h"

namespace corvanel {

PlaybackStateObserver::PlaybackStateObserver(QObject* parent)
    : PlaybackStateObserver(PlaybackViewStatePublisher::shared(), parent) {}

PlaybackStateObserver::PlaybackStateObserver(PlaybackViewStatePublisher* source, QObject* parent)
    : QObject(parent), source_(source) {
    if (!source)
        return;
    // Start from the current value, before anything is published.
    const PlaybackViewState& current = source->playbackViewState();
    state_ = current.status;
    isPlaying_ = current.isPlaying;
    // The context object ends the subscription when the observer goes away.
    connect(source, &PlaybackViewStatePublisher::playbackViewStateChanged, this, &PlaybackStateObserver::apply);
}

PlaybackStateObserver::~PlaybackStateObserver() = default;

void PlaybackStateObserver::apply(const PlaybackViewState& value) {
    if (!(state_ == value.status)) {
        state_ = value.status;
        Q_EMIT stateChanged(state_);
    }
    if (isPlaying_ != value.isPlaying) {
        isPlaying_ = value.isPlaying;
        Q_EMIT isPlayingChanged(isPlaying_);
    }
}

}  // namespace corvanel
