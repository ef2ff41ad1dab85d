#pragma once

#include "platform/media/AudioProcessor.h"
#include "playback/dsp/GainRamp.h"
#include "playback/dsp/PeakLimiter.h"

#include <atomic>

namespace corvanel {

// The audio backend's own processing at the end of the chain: the
// equalizer's preamp, the player volume (user volume, loudness gain, boost and
// fades), the main mixer volume and the peak limiter. Gains are set from any
// thread without locks; the streaming thread reads them once per buffer.
class OutputStage final : public AudioProcessor {
public:
    OutputStage();

    void setPlayerVolume(float volume);
    float playerVolume() const { return playerVolume_.load(std::memory_order_relaxed); }
    void setMainMixerOutputVolume(float volume);
    float mainMixerOutputVolume() const { return mixerVolume_.load(std::memory_order_relaxed); }
    // The equalizer's global gain in dB while it is in the chain and not
    // bypassed; 0 otherwise.
    void setPreampDB(double dB);
    float preampFactor() const { return preamp_.load(std::memory_order_relaxed); }
    // Whether the limiter processes: in the chain and not bypassed.
    void setLimiterActive(bool active);
    bool limiterActive() const { return limiterActive_.load(std::memory_order_relaxed); }
    float limiterCeiling() const { return limiter_.ceiling(); }

    void prepare(int sampleRate, int channels) override;
    void process(float* interleaved, int frames) override;
    void reset() override;
    int latencyFrames() const override;

private:
    std::atomic<float> playerVolume_{1.0f};
    std::atomic<float> mixerVolume_{1.0f};
    std::atomic<float> preamp_{1.0f};
    std::atomic<bool> limiterActive_{false};
    std::atomic<int> limiterLatency_{0};
    // Streaming-thread state.
    int channels_ = 0;
    bool limiterWasActive_ = false;
    GainRamp ramp_;
    PeakLimiter limiter_;
};

}  // namespace corvanel
