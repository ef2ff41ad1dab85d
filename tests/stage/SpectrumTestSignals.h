#pragma once
// Generated signals for the spectrum tests and tools.

#include "stage/SpectrumAnalysisCore.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace corvanel::test {

// Mono samples of `seconds` at `rate` from a function of time.
inline std::vector<float> render(double seconds, int rate, const std::function<double(double)>& f) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(f(double(i) / rate));
    return out;
}

inline std::function<double(double)> sine(double frequency, double amplitude) {
    return [=](double t) { return amplitude * std::sin(2 * std::numbers::pi * frequency * t); };
}

// The bar whose position on the bin axis is nearest to `frequency`.
inline int expectedBar(double frequency, int rate) {
    const int d = std::max(1, rate / 22050);
    const double bin = frequency / (double(rate) / d / SpectrumAnalysisCore::kBlockLength);
    int best = 0;
    double distance = 1e9;
    for (int i = 0; i < SpectrumAnalysisCore::kBarCount; ++i) {
        const double p = std::pow(double(i) / 95.0, 1.3) * 127.0;
        if (std::fabs(p - bin) < distance) {
            distance = std::fabs(p - bin);
            best = i;
        }
    }
    return best;
}

inline int peakBar(const SpectrumAnalysisCore::Bars& bars) {
    return int(std::max_element(bars.begin(), bars.end()) - bars.begin());
}

// Plays `samples` through a core in buffers of `bufferFrames`, with the
// output `lead` seconds behind what was fed, stepping the output by `step`;
// every analysis with the output time it came at.
struct TimedBars {
    double time;
    SpectrumAnalysisCore::Bars bars;
};
inline std::vector<TimedBars> playThrough(SpectrumAnalysisCore& core, const std::vector<float>& samples, int rate,
                                          int bufferFrames, double step = 1.0 / 60, double lead = 0.2) {
    std::vector<TimedBars> out;
    size_t fed = 0;
    const double total = double(samples.size()) / rate;
    for (double now = 0; now <= total + 1e-9; now += step) {
        while (fed < samples.size() && double(fed) / rate < now + lead) {
            const int frames = int(std::min<size_t>(size_t(bufferFrames), samples.size() - fed));
            const double start = double(fed) / rate;
            core.feed(samples.data() + fed, frames, {start, start + double(frames) / rate, rate, fed == 0});
            fed += size_t(frames);
        }
        SpectrumAnalysisCore::Bars bars;
        if (core.advance(now, bars))
            out.push_back({now, bars});
    }
    return out;
}

}  // namespace corvanel::test
