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
    delay_.assign(size_t(latencyFrames() + kChunk) * size_t(channels_), 0.0f);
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
    unityRun_ = 2 * window_;
}

void PeakLimiter::process(float* interleaved, int frames, const GainSpan& gain) {
    if (channels_ == 0 || frames <= 0 || !interleaved)
        return;
    for (int at = 0; at < frames; at += kChunk) {
        const int n = std::min(kChunk, frames - at);
        float* chunk = interleaved + size_t(at) * size_t(channels_);
        switch (channels_) {
            case 1: processChunk<1>(chunk, n, gain, at); break;
            case 2: processChunk<2>(chunk, n, gain, at); break;
            default: processChunk<0>(chunk, n, gain, at); break;
        }
    }
}

// C is the channel count, or 0 for any.
template <int C>
void PeakLimiter::processChunk(float* interleaved, int frames, const GainSpan& gain, int offset) {
    const int channels = C > 0 ? C : channels_;
    const size_t stride = size_t(channels);
    const float ceiling = ceiling_;
    // In: the volume, into the delay line after the frames it still holds,
    // and the gain each frame requires. NaN samples compare false everywhere:
    // they require no gain and are silenced on the way out.
    float* in = delay_.data() + size_t(latencyFrames()) * stride;
    for (int i = 0; i < frames; ++i) {
        const float g = gain.at(offset + i);
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const float v = interleaved[size_t(i) * stride + size_t(c)] * g;
            in[size_t(i) * stride + size_t(c)] = v;
            peak = std::max(peak, std::fabs(v));
        }
        required_[size_t(i)] = peak > ceiling ? ceiling / peak : 1.0f;
    }
    followRequirements(frames);
    // Out: each frame window_ - 1 frames late, at the gain of its time.
    const float* out = delay_.data();
    for (int i = 0; i < frames; ++i) {
        const float g = required_[size_t(i)];
        for (int c = 0; c < channels; ++c) {
            const float v = out[size_t(i) * stride + size_t(c)] * g;
            interleaved[size_t(i) * stride + size_t(c)] = std::isnan(v) ? 0.0f : std::clamp(v, -ceiling, ceiling);
        }
    }
    std::copy(delay_.begin() + std::ptrdiff_t(size_t(frames) * stride),
              delay_.begin() + std::ptrdiff_t(size_t(frames + latencyFrames()) * stride), delay_.begin());
}

// Turns the required gains of the chunk into the gains applied, in place.
void PeakLimiter::followRequirements(int frames) {
    const int capacity = window_ + 1;
    // Settled at unity (every minimum and mean in the windows is 1) and
    // nothing in the chunk needs less: the state only moves on.
    if (unityRun_ >= 2 * window_ && gain_ == 1.0f &&
        std::all_of(required_.begin(), required_.begin() + frames, [](float r) { return r == 1.0f; })) {
        frame_ += frames;
        minHead_ = 0;
        minTail_ = 1 % capacity;
        minCount_ = 1;
        minIndex_[0] = frame_ - 1;
        minValue_[0] = 1.0f;
        position_ = int((position_ + std::int64_t(frames)) % window_);
        boxSum_ = double(window_);  // every mean in the history is 1
        unityRun_ += frames;
        return;  // the gains are already 1
    }
    // Ring indices move by one and wrap by comparison: no division per frame.
    const double inverseWindow = 1.0 / double(window_);
    for (int i = 0; i < frames; ++i) {
        const float required = required_[size_t(i)];
        unityRun_ = required == 1.0f ? unityRun_ + 1 : 0;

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
        // A rounding step above the requirement is caught by the clamp on the way out.
        const float box = float(boxSum_ * inverseWindow);
        if (box < gain_)
            gain_ = box;
        else
            gain_ = std::min(box, gain_ + (box - gain_) * releaseCoefficient_);
        // In float the release stalls a little below 1; the last 1e-4 (under
        // a thousandth of a decibel) is a step no one hears.
        if (box == 1.0f && gain_ > 1.0f - 1e-4f)
            gain_ = 1.0f;
        required_[size_t(i)] = gain_;
        position_ = next;
        ++frame_;
    }
}

}  // namespace corvanel
