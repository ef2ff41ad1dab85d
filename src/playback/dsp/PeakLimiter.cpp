#include "playback/dsp/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

PeakLimiter::PeakLimiter(double ceilingDB, double lookaheadSeconds, double releaseSeconds)
    : ceiling_(float(std::pow(10.0, std::min(ceilingDB, 0.0) / 20.0))),
      lookaheadSeconds_(std::max(lookaheadSeconds, 0.0)),
      releaseSeconds_(std::max(releaseSeconds, 0.0)) {}

void PeakLimiter::prepare(int sampleRate, int channels) {
    channels_ = std::max(channels, 0);
    const int rate = std::max(sampleRate, 1);
    window_ = std::max(1, int(std::lround(lookaheadSeconds_ * rate)));
    releaseCoefficient_ = releaseSeconds_ > 0 ? float(1.0 - std::exp(-1.0 / (releaseSeconds_ * rate))) : 1.0f;
    delay_.assign(size_t(window_) * size_t(channels_), 0.0f);
    minIndex_.assign(size_t(window_) + 1, 0);
    minValue_.assign(size_t(window_) + 1, 1.0f);
    boxHistory_.assign(size_t(window_), 1.0f);
    reset();
}

void PeakLimiter::reset() {
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    std::fill(boxHistory_.begin(), boxHistory_.end(), 1.0f);
    boxSum_ = double(window_);
    minHead_ = 0;
    minTail_ = 0;
    minCount_ = 0;
    gain_ = 1.0f;
    frame_ = 0;
    position_ = 0;
}

void PeakLimiter::process(float* interleaved, int frames) {
    if (channels_ == 0 || frames <= 0 || !interleaved)
        return;
    // Ring indices move by one and wrap by comparison: no division per frame.
    const int capacity = window_ + 1;
    const double inverseWindow = 1.0 / double(window_);
    const float ceiling = ceiling_;
    const size_t stride = size_t(channels_);
    for (int i = 0; i < frames; ++i) {
        float* frame = interleaved + size_t(i) * stride;
        float peak = 0.0f;
        for (int c = 0; c < channels_; ++c)
            peak = std::max(peak, std::fabs(frame[c]));
        // NaN samples compare false everywhere: they require no gain and are silenced below.
        const float required = peak > ceiling ? ceiling / peak : 1.0f;

        // Sliding minimum over the last window_ required gains.
        while (minCount_ > 0) {
            const int back = minTail_ == 0 ? capacity - 1 : minTail_ - 1;
            if (minValue_[size_t(back)] < required)
                break;
            minTail_ = back;
            --minCount_;
        }
        minIndex_[size_t(minTail_)] = frame_;
        minValue_[size_t(minTail_)] = required;
        minTail_ = minTail_ + 1 == capacity ? 0 : minTail_ + 1;
        ++minCount_;
        if (minIndex_[size_t(minHead_)] <= frame_ - window_) {
            minHead_ = minHead_ + 1 == capacity ? 0 : minHead_ + 1;
            --minCount_;
        }
        const float windowMin = minValue_[size_t(minHead_)];

        // Mean of the last window_ minima: never above the requirement of the
        // frame leaving the delay line now, and a linear ramp towards it.
        const int pos = position_;
        boxSum_ += double(windowMin) - double(boxHistory_[size_t(pos)]);
        boxHistory_[size_t(pos)] = windowMin;
        const int next = pos + 1 == window_ ? 0 : pos + 1;
        if (next == 0) {  // once per window: drop accumulated rounding
            double exact = 0;
            for (const float v : boxHistory_)
                exact += double(v);
            boxSum_ = exact;
        }
        // A rounding step above the requirement is caught by the clamp below.
        const float box = float(boxSum_ * inverseWindow);
        if (box < gain_)
            gain_ = box;
        else
            gain_ = std::min(box, gain_ + (box - gain_) * releaseCoefficient_);

        // Delay line: write this frame, take the one written window_ - 1 frames ago.
        float* in = delay_.data() + size_t(pos) * stride;
        for (int c = 0; c < channels_; ++c)
            in[c] = frame[c];
        const float* out = delay_.data() + size_t(next) * stride;
        for (int c = 0; c < channels_; ++c) {
            const float v = out[c] * gain_;
            frame[c] = std::isnan(v) ? 0.0f : std::clamp(v, -ceiling, ceiling);
        }
        position_ = next;
        ++frame_;
    }
}

}  // namespace corvanel
