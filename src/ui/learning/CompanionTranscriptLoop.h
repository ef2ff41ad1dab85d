#pragma once
// The study transcript's sentence loop: one line or an A-B span of lines
// played again and again. A 0.1 s tick, running only while a span is set and
// the transcript is shown, sends playback back to the span's start.

#include "model/LearningLoopTimeRange.h"
#include "model/LearningSegmentLoopState.h"

#include <QObject>
#include <functional>
#include <optional>

class QTimer;

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;

class CompanionTranscriptLoop : public QObject {
    Q_OBJECT
public:
    CompanionTranscriptLoop(const CompanionTranscriptEnvironment& environment,
                            CompanionTranscriptController& transcript);

    LearningSegmentLoopState loopState() const { return loopState_; }
    void setLoopState(const LearningSegmentLoopState& state);
    std::optional<LearningLoopTimeRange> loopTimeRange() const;
    void reportLoopTimeRange();
    // Turns the loop off and reports that no span is left.
    void stop();
    // One tick: back to the span's start when its end is reached.
    void enforceSentenceLoop();
    void updateTicker();
    bool isTickerRunning() const;

    // Told each time the span may have changed (none when off).
    std::function<void(std::optional<LearningLoopTimeRange>)> onLoopTimeRangeChange;

Q_SIGNALS:
    void loopStateChanged(const corvanel::LearningSegmentLoopState& state);

private:
    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    LearningSegmentLoopState loopState_ = LearningSegmentLoopState::off();
    QTimer* ticker_ = nullptr;
};

}  // namespace corvanel
