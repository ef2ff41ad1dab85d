/*
 * Drives an engine and reports state and time back through the hooks. A play request is kept as a
 * flag: while it is set, the engine's time control decides between playing and loading, and
 * pausing clears it so that later engine changes leave the state alone. State goes out only when
 * it differs, and time only as a finite number. While the position is unknown, periodic reports
 * and play() stay silent, but pause() reports 0.
 */
#include "playback/MediaPlayerTransport.h"

#include "platform/media/MediaPlayerEngine.h"
#include "playback/PlaybackBackendService.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

MediaPlayerTransport::MediaPlayerTransport(MediaPlayerEngine& engine, QObject* context, Hooks hooks)
    : engine_(engine), context_(context), hooks_(std::move(hooks)), volumeFade_(context) {}

void MediaPlayerTransport::setState(const PlaybackState& state) {
    if (state == state_)
        return;
    state_ = state;
    if (hooks_.stateChanged)
        hooks_.stateChanged(state);
}

double MediaPlayerTransport::currentTime() const {
    const double t = engine_.currentTime();
    return std::isfinite(t) ? t : 0.0;
}

std::optional<double> MediaPlayerTransport::itemDuration() const {
    if (!engine_.hasItem())
        return std::nullopt;
    const auto d = engine_.duration();
    if (!d || !std::isfinite(*d) || *d <= 0)
        return std::nullopt;
    return d;
}

void MediaPlayerTransport::reportTime(double seconds) {
    if (hooks_.timeReported)
        hooks_.timeReported(std::isfinite(seconds) ? seconds : 0.0);
}

void MediaPlayerTransport::reportKnownTime() {
    // While a seek flushes the pipeline the position is unknown: a report of
    // 0 then would make the time jump back and forth.
    if (const double t = engine_.currentTime(); std::isfinite(t))
        reportTime(t);
}

void MediaPlayerTransport::startTimeReports() {
    timeObserver_.start(kTimeReportInterval, context_, [this] { reportKnownTime(); });
}

void MediaPlayerTransport::applyTimeControl() {
    if (!isPlaybackRequested_)
        return;
    setState(engine_.timeControl() == MediaPlayerTimeControl::playing ? PlaybackState::playing()
                                                                      : PlaybackState::loading());
}

void MediaPlayerTransport::play(std::optional<double> duration, double rate) {
    isPlaybackRequested_ = true;
    setState(PlaybackState::loading());
    // With a duration of 180 s, a position of 179.95 restarts from 0 and 179.8 plays on. The inner
    // max keeps the threshold from going negative for items shorter than 0.1 s.
    if (duration && currentTime() >= std::max(*duration - 0.1, 0.0))
        seek(0, duration);
    engine_.play(rate);
    // Before the item prerolls its position is unknown (a seek may wait for
    // the preroll): a report of 0 then would show the start.
    reportKnownTime();
    applyTimeControl();
}

void MediaPlayerTransport::pause() {
    // Without a play request, only the playing and idle states go on to paused; a repeated pause
    // does nothing.
    if (!isPlaybackRequested_ && state_ != PlaybackState::playing() && state_ != PlaybackState::idle())
        return;
    isPlaybackRequested_ = false;
    engine_.pause();
    reportTime(currentTime());
    setState(PlaybackState::paused());
}

void MediaPlayerTransport::seek(double seconds, std::optional<double> duration) {
    if (!engine_.hasItem() || std::isnan(seconds))
        return;
    // An infinite time passes the NaN test: with a duration of 180 it is clamped to 180, without
    // one it stays infinite and is refused below.
    double target = std::max(seconds, 0.0);
    if (duration)
        target = std::clamp(seconds, 0.0, *duration);
    if (!std::isfinite(target))
        return;
    engine_.seek(target);
}

void MediaPlayerTransport::setPlayerRate(float rate) {
    if (!std::isfinite(rate) || !engine_.hasItem())
        return;
    // A rate of 4 becomes 3. The rate kept in playbackRate_ does not change.
    engine_.play(std::clamp(double(rate), 0.5, 3.0));
}

double MediaPlayerTransport::clampedRate(float rate) {
    return std::isfinite(rate) ? std::clamp(double(rate), 0.5, 3.0) : 1.0;
}

void MediaPlayerTransport::setVolume(float volume) {
    // A volume for which clampedVolume() gives no value leaves the engine's volume as it was.
    if (const auto v = PlaybackBackendService::clampedVolume(volume))
        engine_.setVolume(*v);
}

float MediaPlayerTransport::volume() const { return float(engine_.volume()); }

void MediaPlayerTransport::fadeVolume(float target, double duration, std::function<void()> completion) {
    volumeFade_.start(engine_, target, duration, std::move(completion));
}

}  // namespace corvanel
