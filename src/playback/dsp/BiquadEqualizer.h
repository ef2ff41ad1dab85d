#pragma once

#include "platform/media/AudioProcessor.h"

#include <array>
#include <atomic>
#include <vector>

namespace corvanel {

// A cascade of peaking biquads in float (direct form I), run in the audio
// thread without locks. The owner describes the bands on the main thread,
// which also makes the coefficients; they reach the audio thread through a
// lock-free triple buffer and are faded in over a few milliseconds, so gain
// changes do not click. Switched off, or with every gain at 0 dB, the samples
// pass untouched. Bands at or above 0.45 × the sample rate are left out.
class BiquadEqualizer final : public AudioProcessor {
public:
    static constexpr int kMaxBands = 16;
    static constexpr double kGainLimitDB = 12.0;
    static constexpr double kNyquistShare = 0.45;
    static constexpr int kRampFrames = 256;

    struct Band {
        double frequency = 1000.0;  // Hz
        double octaves = 1.0;       // bandwidth
        double gainDB = 0.0;        // limited to ±12 dB; not a number counts as 0
    };
    // Normalised by a0. A peaking filter's a1 equals its b1, so one
    // coefficient serves both (and stays so while fading between two).
    struct Coefficients {
        float b0 = 1, b1 = 0, b2 = 0, a2 = 0;
        bool isIdentity() const { return b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && a2 == 0.0f; }
    };

    // The peaking filter for one band, or the identity when it is left out.
    static Coefficients peaking(const Band& band, double sampleRate);

    BiquadEqualizer();

    // Main thread: the bands (at most kMaxBands are used) and whether they act.
    void configure(const std::vector<Band>& bands, bool enabled);

    void prepare(int sampleRate, int channels) override;
    void process(float* interleaved, int frames) override;
    void reset() override;
    int latencyFrames() const override { return 0; }

private:
    struct Design {
        std::array<Band, kMaxBands> bands{};
        int bandCount = 0;
        bool enabled = false;
        int sampleRate = 0;  // the rate `coefficients` were made for
        std::array<Coefficients, kMaxBands> coefficients{};
    };
    static void makeCoefficients(Design& design, int sampleRate);
    void takeDesign();
    void startRamp(const Design& design);
    template <int Lanes>
    void rampGroup(float* interleaved, int frames, int firstChannel);
    template <int Lanes>
    void steadyGroup(float* interleaved, int frames, int firstChannel);
    template <int C>
    void steadyPipeline(float* interleaved, int frames);
    void runLanes(float* interleaved, int frames, bool ramp);

    // Triple buffer: the main thread writes slots_[back_], then swaps it
    // with the middle; the audio thread swaps the middle with its front when
    // the dirty bit says there is something new.
    static constexpr unsigned kDirty = 4;
    std::array<Design, 3> slots_;
    std::atomic<unsigned> middle_{1};
    int back_ = 0;   // main thread
    int front_ = 2;  // audio thread
    std::atomic<int> streamRate_{0};

    // Audio thread.
    static constexpr int kMaxChannels = 8;
    using Lane4 = float __attribute__((vector_size(16)));
    struct BandState {
        Lane4 x1[kMaxChannels / 4], x2[kMaxChannels / 4], y1[kMaxChannels / 4], y2[kMaxChannels / 4];
    };
    int rate_ = 0;
    int channels_ = 0;
    std::array<Coefficients, kMaxBands> current_{};
    std::array<Coefficients, kMaxBands> target_{};
    std::array<Coefficients, kMaxBands> step_{};
    int rampLeft_ = 0;
    int groupRampLeft_ = 0;
    std::array<int, kMaxBands> active_{};  // indexes of bands that are not the identity
    int activeCount_ = 0;
    std::array<BandState, kMaxBands> state_{};
};

}  // namespace corvanel
