#pragma once

#include "playback/MediaPlayerVolumeFade.h"
#include "playback/PlaybackState.h"
#include "platform/dispatch/RepeatingClockTimer.h"

#include <functional>
#include <optional>

class QObject;

namespace corvanel {

class MediaPlayerEngine;

// How both media-player backends (video and live streams, podcast episodes)
// run the item on their engine: the state and the time reported through the
// hooks (the time every 0.5 s while an item is in), play and pause as asked,
// seeks kept inside the item, rates clamped, volume fades. Main thread.
class MediaPlayerTransport {
public:
    static constexpr double kTimeReportInterval = 0.5;

    struct Hooks {
        std::function<void(const PlaybackState&)> stateChanged;
        std::function<void(double seconds)> timeReported;  // always finite
    };

    // `engine` and `context` (timers run on its thread) outlive this.
    MediaPlayerTransport(MediaPlayerEngine& engine, QObject* context, Hooks hooks);

    const PlaybackState& state() const { return state_; }
    // Reports `state` when it differs from the current one.
    void setState(const PlaybackState& state);
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate) { playbackRate_ = rate; }
    bool isPlaybackRequested() const { return isPlaybackRequested_; }
    void setPlaybackRequested(bool requested) { isPlaybackRequested_ = requested; }

    // Seconds; 0 when not known.
    double currentTime() const;
    // The engine's duration when it has an item and the duration is finite and > 0.
    std::optional<double> itemDuration() const;
    void reportTime(double seconds);
    // The engine's time, when it knows it.
    void reportKnownTime();
    void startTimeReports();
    void stopTimeReports() { timeObserver_.stop(); }
    // While playback is asked for: playing when the engine plays, else loading.
    void applyTimeControl();

    // Plays the item at `rate` from where it is (from the start when within
    // 0.1 s of `duration`).
    void play(std::optional<double> duration, double rate);
    void pause();
    // To `seconds` kept inside 0...`duration`; nothing for a time that is not
    // a number or comes to no finite one.
    void seek(double seconds, std::optional<double> duration);
    void setPlayerRate(float rate);
    // The play rate of `rate`: 0.5...3, 1 when it is not finite.
    static double clampedRate(float rate);
    void setVolume(float volume);
    float volume() const;
    void fadeVolume(float target, double duration, std::function<void()> completion);
    void cancelVolumeFade() { volumeFade_.cancel(); }

private:
    MediaPlayerEngine& engine_;
    QObject* context_;
    Hooks hooks_;
    RepeatingClockTimer timeObserver_;
    MediaPlayerVolumeFade volumeFade_;
    PlaybackState state_ = PlaybackState::idle();
    float playbackRate_ = 1.0f;
    bool isPlaybackRequested_ = false;
};

}  // namespace corvanel
