#pragma once

namespace corvanel {

// Applies a linear gain to interleaved audio. A new gain is reached along a
// short straight ramp, so that volume steps (fades, slider moves) do not click.
class GainRamp {
public:
    static constexpr double kRampSeconds = 0.005;

    void prepare(int sampleRate);
    // Jumps to `gain` without a ramp.
    void reset(float gain);
    // Multiplies `frames` frames of `channels` samples, moving from the current
    // gain to `target`. A target that is not finite counts as 0.
    void apply(float* interleaved, int frames, int channels, float target);
    float current() const { return current_; }

private:
    float current_ = 1.0f;
    int rampFrames_ = 1;
};

}  // namespace corvanel
