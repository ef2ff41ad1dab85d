#pragma once

namespace corvanel {

// The gains of one buffer: a straight ramp over its first rampFrames frames
// from `start` towards `target`, then `target`.
struct GainSpan {
    float start = 1.0f;
    float step = 0.0f;
    int rampFrames = 0;
    float target = 1.0f;
    float at(int frame) const { return frame < rampFrames ? start + step * float(frame + 1) : target; }
    bool isUnity() const { return rampFrames == 0 && target == 1.0f; }
};

// Applies a linear gain to interleaved audio. A new gain is reached along a
// short straight ramp, so that volume steps (fades, slider moves) do not click.
class GainRamp {
public:
    static constexpr double kRampSeconds = 0.005;

    void prepare(int sampleRate);
    // Jumps to `gain` without a ramp.
    void reset(float gain);
    // The gains for the next `frames` frames, moving from the current gain to
    // `target`, for a stage that multiplies as it goes. A target that is not
    // finite counts as 0.
    GainSpan next(int frames, float target);
    // Multiplies `frames` frames of `channels` samples by next(frames, target).
    void apply(float* interleaved, int frames, int channels, float target);
    // Multiplies by `span`.
    static void apply(float* interleaved, int frames, int channels, const GainSpan& span);
    float current() const { return current_; }

private:
    float current_ = 1.0f;
    int rampFrames_ = 1;
};

}  // namespace corvanel
