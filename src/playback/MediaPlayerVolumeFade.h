#pragma once

#include "platform/dispatch/Clock.h"

#include <QtGlobal>
#include <functional>
#include <memory>

class QObject;

namespace corvanel {

class MediaPlayerEngine;

// The volume fade of the media-player backends (video, podcast): the
// engine's volume along a cubic ease-out, 60 steps a second on the monotonic
// clock, run on the thread of `context` (the main thread). Starting another
// fade or cancelling moves the generation on, so ticks of the old one do
// nothing and its completion never runs.
class MediaPlayerVolumeFade {
public:
    static constexpr double kStepInterval = 1.0 / 60.0;

    explicit MediaPlayerVolumeFade(QObject* context) : context_(context) {}
    ~MediaPlayerVolumeFade() { cancel(); }
    MediaPlayerVolumeFade(const MediaPlayerVolumeFade&) = delete;
    MediaPlayerVolumeFade& operator=(const MediaPlayerVolumeFade&) = delete;

    // Ramps to `target` (clamped to 0...1) over `duration` seconds; at once
    // when `duration` <= 0; just the completion when within 0.01 already.
    void start(MediaPlayerEngine& engine, float target, double duration, std::function<void()> completion);
    void cancel();
    quint64 generation() const { return generation_; }

private:
    void step(MediaPlayerEngine* engine, quint64 generation, float start, float target, double startTime,
              double duration, std::shared_ptr<std::function<void()>> completion);

    QObject* context_;
    TimerHandle timer_;
    quint64 generation_ = 0;
};

}  // namespace corvanel
