#pragma once
// The stage as the window runs it, in stream time: the spectrum core analyses
// what the output has passed (stepped at the analyzer's 1/60 s), the bars are
// merged as the analyzer publishes them, and the performance model takes a
// frame at 15 fps.

#include "stage/SpectrumAnalysisCore.h"
#include "stage/SpectrumAnalyzer.h"
#include "stage/StagePerformanceModel.h"

#include <QList>
#include <cmath>
#include <vector>

namespace corvanel::bench {

class StageFrameRunner {
public:
    static constexpr double kFrameInterval = 1.0 / 15;
    static constexpr double kAnalysisStep = 1.0 / 60;

    explicit StageFrameRunner(int rate) : rate_(rate), bars_(SpectrumAnalysisCore::kBarCount, 0.05) {}

    // Mono samples of the stream, in order.
    void feed(const float* mono, int frames) {
        const double start = double(fed_) / rate_;
        core_.feed(mono, frames, {start, start + double(frames) / rate_, rate_, fed_ == 0});
        fed_ += frames;
    }
    double fedSeconds() const { return double(fed_) / rate_; }

    // The output reaches `t`; the model steps once.
    const StageRuntimeSnapshot& frame(double t, const StageContentContext& context) {
        while (output_ + kAnalysisStep <= t + 1e-9) {
            output_ += kAnalysisStep;
            SpectrumAnalysisCore::Bars bars;
            if (core_.advance(output_, bars))
                bars_ = SpectrumAnalyzer::mergeMagnitudes(bars_, QList<double>(bars.begin(), bars.end()));
        }
        StageContentContext c = context;
        c.playbackTime = t;
        model_.update(StagePerformanceFrame{c, StageAudioSnapshot(bars_), StageAudioInputMode::analyzed, t});
        return *model_.snapshot();
    }

    StagePerformanceModel& model() { return model_; }

private:
    int rate_;
    std::int64_t fed_ = 0;
    double output_ = 0;
    SpectrumAnalysisCore core_;
    QList<double> bars_;
    StagePerformanceModel model_;
};

}  // namespace corvanel::bench
