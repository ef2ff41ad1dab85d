#include "playback/dsp/GainRamp.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

void GainRamp::prepare(int sampleRate) { rampFrames_ = std::max(1, int(std::lround(kRampSeconds * sampleRate))); }

void GainRamp::reset(float gain) { current_ = std::isfinite(gain) ? gain : 0.0f; }

void GainRamp::apply(float* interleaved, int frames, int channels, float target) {
    if (!std::isfinite(target))
        target = 0.0f;
    if (!interleaved || frames <= 0 || channels <= 0) {
        current_ = target;
        return;
    }
    int start = 0;
    if (current_ != target) {
        const int ramp = std::min(frames, rampFrames_);
        const float step = (target - current_) / float(ramp);
        for (int i = 0; i < ramp; ++i) {
            const float g = current_ + step * float(i + 1);
            float* f = interleaved + size_t(i) * size_t(channels);
            for (int c = 0; c < channels; ++c)
                f[c] *= g;
        }
        start = ramp;
        current_ = target;
    }
    if (target == 1.0f)
        return;
    const size_t begin = size_t(start) * size_t(channels);
    const size_t end = size_t(frames) * size_t(channels);
    for (size_t i = begin; i < end; ++i)
        interleaved[i] *= target;
}

}  // namespace corvanel
