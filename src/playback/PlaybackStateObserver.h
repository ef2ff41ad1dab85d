#pragma once

#include "playback/PlaybackState.h"

#include <QObject>
#include <QPointer>

namespace corvanel {

class PlaybackViewStatePublisher;
struct PlaybackViewState;

// What most views react to: whether playback runs and the backend state,
// mirrored from the player's published view state. A view creates one for
// itself; it changes (and notifies) only when one of its two fields changes.
// Main thread.
class PlaybackStateObserver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(corvanel::PlaybackState state READ state NOTIFY stateChanged)

public:
    // Mirrors the player's publisher (PlaybackViewStatePublisher::shared()).
    explicit PlaybackStateObserver(QObject* parent = nullptr);
    // Mirrors `source`; none leaves the observer at idle, not playing.
    explicit PlaybackStateObserver(PlaybackViewStatePublisher* source, QObject* parent = nullptr);
    ~PlaybackStateObserver() override;

    bool isPlaying() const { return isPlaying_; }
    const PlaybackState& state() const { return state_; }

Q_SIGNALS:
    void isPlayingChanged(bool isPlaying);
    void stateChanged(const corvanel::PlaybackState& state);

private:
    void apply(const PlaybackViewState& value);

    bool isPlaying_ = false;
    PlaybackState state_;
    QPointer<PlaybackViewStatePublisher> source_;
};

}  // namespace corvanel
