#pragma once
// What the learner does with a line of the study transcript (a click or the
// sentence menu): play from it, repeat it, set the loop's A and B points,
// stop the loop, and explain the line, a span of lines or the loop's span.
// A position that no longer names a line (a menu opened before the lines
// changed) does nothing.

#include <optional>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;

class CompanionTranscriptLineActions {
public:
    CompanionTranscriptLineActions(const CompanionTranscriptEnvironment& environment,
                                   CompanionTranscriptController& transcript);

    void playFromSentence(int position);
    void repeatSentence(int position);
    void setLoopStart(int position);
    void setLoopEnd(int position);
    void stopSegmentLoop();
    // The lines from `from` to `to` with up to two lines around them.
    void explainSegments(int from, int to);
    void explainLoopSpan();

private:
    std::optional<int> validPosition(int position) const;

    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
};

}  // namespace corvanel
