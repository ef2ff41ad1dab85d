/*
 * Combines three separately set gains into one factor per buffer and applies it, through the
 * limiter when that is active. Setters only store atomics, which process reads at the start of the
 * next buffer. prepare must come first, since it sizes the ramp and the limiter and supplies the
 * channel count.
 */
#include "playback/dsp/OutputStage.h"

#include <cmath>

namespace corvanel {
namespace {
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }
}  // namespace

OutputStage::OutputStage() = default;

void OutputStage::setPlayerVolume(float volume) {
    playerVolume_.store(finiteOrZero(volume), std::memory_order_relaxed);
}

void OutputStage::setMainMixerOutputVolume(float volume) {
    mixerVolume_.store(finiteOrZero(volume), std::memory_order_relaxed);
}

void OutputStage::setPreampDB(double dB) {
    // −6 dB becomes about 0.501; a value that is not finite leaves the level unchanged.
    const double factor = std::isfinite(dB) ? std::pow(10.0, dB / 20.0) : 1.0;
    preamp_.store(float(factor), std::memory_order_relaxed);
}

void OutputStage::setLimiterActive(bool active) { limiterActive_.store(active, std::memory_order_relaxed); }

void OutputStage::prepare(int sampleRate, int channels) {
    channels_ = channels;
    ramp_.prepare(sampleRate);
    limiter_.prepare(sampleRate, channels);
    // Read after the limiter's prepare, which derives its window from the sample rate; the atomic
    // copy lets latencyFrames avoid the streaming thread's state.
    limiterLatency_.store(limiter_.latencyFrames(), std::memory_order_relaxed);
    ramp_.reset(playerVolume() * mainMixerOutputVolume() * preampFactor());
}

void OutputStage::process(float* interleaved, int frames) {
    const float target = playerVolume() * mainMixerOutputVolume() * preampFactor();
    // The ramp advances whether or not the limiter runs, so the gain stays continuous across a
    // switch.
    const GainSpan gain = ramp_.next(frames, target);
    const bool active = limiterActive();
    if (active != limiterWasActive_) {
        // Clears the delay line, or audio held since the limiter last ran would be played now.
        limiter_.reset();
        limiterWasActive_ = active;
    }
    // The limiter multiplies by the gain in the pass it makes anyway.
    if (active)
        limiter_.process(interleaved, frames, gain);
    else
        GainRamp::apply(interleaved, frames, channels_, gain);
}

void OutputStage::reset() {
    limiter_.reset();
    ramp_.reset(playerVolume() * mainMixerOutputVolume() * preampFactor());
}

int OutputStage::latencyFrames() const { return limiterActive() ? limiterLatency_.load(std::memory_order_relaxed) : 0; }

}  // namespace corvanel
