/*
 * Turns the engine's sample count, or the monotonic clock while that count is unavailable, into a
 * position in the file, measured from an anchor. While isPlaying_ is false the anchor itself is
 * the position, so callers that halt the player must store the position they want kept. The
 * session number changes only in stop(), which is how a late segment report is told from a current
 * one.
 */
#include "playback/AudioPlayerNode.h"

#include "playback/OutputVolume.h"
#include "platform/dispatch/Clock.h"
#include "platform/media/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr double kUpdateInterval = 0.5;

double nowSeconds() { return Clock::shared().monotonicSeconds(); }

}  // namespace

AudioPlayerNode::AudioPlayerNode(AudioEngine& engine, QObject* context, std::function<void()> tick)
    : engine_(engine), context_(context), tick_(std::move(tick)) {}

double AudioPlayerNode::position(float rate, double duration) const {
    if (!isPlaying_)
        return startTime_;
    double position = 0;
    const auto sample = engine_.playerSampleTime();
    if (sample && sample->sampleRate > 0) {
        // Anchored at 30 s, 88200 samples past the start sample at 44100 Hz give 32 s. A count
        // still behind the start sample is taken as 0, so the position cannot fall below the
        // anchor.
        const double played = double(std::max<std::int64_t>(sample->sampleTime - startNodeSampleTime_, 0));
        position = std::max(startTime_ + played / sample->sampleRate, 0.0);
    } else {
        // Elapsed real time has to be scaled by the rate: 4 s at a clamped rate of 1.5 move the
        // position by 6 s.
        position = startTime_ + (nowSeconds() - startHostTime_) * double(clampedPlaybackRate(rate));
    }
    return std::min(position, duration);
}

void AudioPlayerNode::anchor(double seconds) {
    startTime_ = seconds;
    startHostTime_ = nowSeconds();
    startNodeSampleTime_ = 0;
}

void AudioPlayerNode::reset() {
    startTime_ = 0;
    startHostTime_ = 0;
    startNodeSampleTime_ = 0;
}

// Without a player clock the start sample is advanced by the distance covered since the old
// anchor: from 10 s to 14 s at 48000 Hz adds 192000 samples.
void AudioPlayerNode::reanchor(double position, std::optional<double> sampleRate) {
    const double oldStart = startTime_;
    startTime_ = position;
    startHostTime_ = nowSeconds();
    const auto sample = engine_.playerSampleTime();
    if (sample && sample->sampleRate > 0)
        startNodeSampleTime_ = sample->sampleTime;
    else if (sampleRate)
        startNodeSampleTime_ += std::llround(std::max(position - oldStart, 0.0) * *sampleRate);
}

void AudioPlayerNode::run() {
    isPlaying_ = true;
    startNodeSampleTime_ = 0;
}

void AudioPlayerNode::startReports() { updateTimer_.start(kUpdateInterval, context_, tick_); }

void AudioPlayerNode::halt() {
    updateTimer_.stop();
    isPlaying_ = false;
    startNodeSampleTime_ = 0;
}

void AudioPlayerNode::stop() {
    // The session moves on first, so the stopped segment's report is stale.
    ++session_;
    engine_.stopPlayer();
}

}  // namespace corvanel
