/*
 * Works out one gain span per buffer and multiplies interleaved samples by it, with current_
 * carrying the end of each span over as the start of the next.
 */
#include "playback/dsp/GainRamp.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

// At 48000 Hz this gives 240 frames; the floor of 1 keeps the division in next() from seeing 0.
void GainRamp::prepare(int sampleRate) { rampFrames_ = std::max(1, int(std::lround(kRampSeconds * sampleRate))); }

void GainRamp::reset(float gain) { current_ = std::isfinite(gain) ? gain : 0.0f; }

GainSpan GainRamp::next(int frames, float target) {
    if (!std::isfinite(target))
        target = 0.0f;
    GainSpan span;
    span.start = current_;
    span.target = target;
    if (current_ != target && frames > 0) {
        // A buffer shorter than the ramp gets a steeper one: with 64 frames the target is still
        // reached at frame 63, so current_ can simply become the target.
        span.rampFrames = std::min(frames, rampFrames_);
        span.step = (target - current_) / float(span.rampFrames);
    }
    current_ = target;
    return span;
}

void GainRamp::apply(float* interleaved, int frames, int channels, float target) {
    const GainSpan span = next(frames, target);
    apply(interleaved, frames, channels, span);
}

void GainRamp::apply(float* interleaved, int frames, int channels, const GainSpan& span) {
    if (!interleaved || frames <= 0 || channels <= 0)
        return;
    for (int i = 0; i < span.rampFrames; ++i) {
        const float g = span.at(i);
        float* f = interleaved + size_t(i) * size_t(channels);
        for (int c = 0; c < channels; ++c)
            f[c] *= g;
    }
    if (span.target == 1.0f)
        return;
    const float g = span.target;
    const size_t begin = size_t(span.rampFrames) * size_t(channels);
    const size_t end = size_t(frames) * size_t(channels);
    for (size_t i = begin; i < end; ++i)
        interleaved[i] *= g;
}

}  // namespace corvanel
