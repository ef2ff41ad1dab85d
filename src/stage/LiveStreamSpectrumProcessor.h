#pragma once

#include <memory>
#include <vector>

namespace corvanel {

class RealDft;

// A window of mono samples to `binCount` bars: stretched to `sampleCount`,
// Hann-windowed, transformed, mapped onto bars on a 1.3 power curve and
// shaped by a 0.72 power.
class LiveStreamSpectrumProcessor {
public:
    LiveStreamSpectrumProcessor(int sampleCount, int binCount);
    ~LiveStreamSpectrumProcessor();

    int sampleCount() const { return sampleCount_; }
    int binCount() const { return binCount_; }
    std::vector<double> computeMagnitudes(const std::vector<float>& samples);

    static std::vector<float> makeHannWindow(int n);
    static std::vector<float> resample(const std::vector<float>& samples, int count);
    // Old bars towards new: rises at once, falls no faster than 0.55 of the
    // way or 0.86 × old; over the shorter length.
    static std::vector<double> mergeMagnitudes(const std::vector<double>& old, const std::vector<double>& incoming);

private:
    int sampleCount_;
    int binCount_;
    std::vector<float> window_;
    std::vector<float> work_;
    std::vector<float> magnitudes_;
    std::unique_ptr<RealDft> dft_;
};

}  // namespace corvanel
