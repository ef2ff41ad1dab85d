#pragma once

#include "playback/PlaybackVisualContentState.h"
#include "platform/dispatch/Clock.h"

#include <QObject>
#include <functional>

namespace corvanel {

class MediaPlayerEngine;
struct MediaPlayerStreams;

// Whether the media player's item shows a picture. A file is taken as
// visual; a live stream is watched: visual once it has a picture size,
// otherwise what its streams say, and audio only when it is ready and still
// shows nothing after a short wait. Main thread.
class VisualContentDetector {
public:
    static constexpr double kAudioOnlyConfirmationDelay = 0.6;

    // `changed` hears each new state; `context` runs the wait.
    VisualContentDetector(const MediaPlayerEngine& engine, QObject* context,
                          std::function<void(PlaybackVisualContentState)> changed);

    PlaybackVisualContentState state() const { return state_; }
    void setState(PlaybackVisualContentState state);
    // Counts the items: a wait for an item that is gone does nothing.
    quint64 loadGeneration() const { return loadGeneration_; }

    // A new item, watched when it is a live stream.
    void watch(bool liveStream) { watching_ = liveStream; }
    // Forgets what was known of the item that goes away.
    void forgetItem();
    void markReady();
    void handleStreams(const MediaPlayerStreams& streams);
    void evaluate(bool confirmAudioOnly);

private:
    const MediaPlayerEngine& engine_;
    QObject* context_;
    std::function<void(PlaybackVisualContentState)> changed_;
    PlaybackVisualContentState state_ = PlaybackVisualContentState::unknown;
    PlaybackVisualContentState assetState_ = PlaybackVisualContentState::unknown;
    bool watching_ = false;
    bool itemReady_ = false;
    TimerHandle confirmation_;
    quint64 loadGeneration_ = 0;
};

}  // namespace corvanel
