/*
 * Carries out the learner's choices on rows by changing the loop, seeking, or sending an
 * explanation request. Positions are checked against the present rows before use, since they may
 * come from an older list. The loop actions set the state first, then seek if there is a place to
 * go, and report the time range last. Explaining the loop's span goes through the same
 * explainSegments as a hand-picked selection.
 */
#include "ui/learning/CompanionTranscriptLineActions.h"

#include "learning/LearningExplanationPrompts.h"
#include "model/LearningEntities.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptLogic.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <cmath>

namespace corvanel {

CompanionTranscriptLineActions::CompanionTranscriptLineActions(const CompanionTranscriptEnvironment& environment,
                                                               CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript) {}

// With 5 rows, positions 0 to 4 pass; -1, 5 and everything in an empty list give nullopt.
std::optional<int> CompanionTranscriptLineActions::validPosition(int position) const {
    if (position < 0 || position >= int(transcript_.lines().segments().size()))
        return std::nullopt;
    return position;
}

void CompanionTranscriptLineActions::playFromSentence(int position) {
    const std::optional<int> p = validPosition(position);
    CompanionTranscriptPlayer* player = env_.player();
    if (!p || !player)
        return;
    if (transcript_.onTranscriptInteraction)
        transcript_.onTranscriptInteraction();
    double t = transcript_.lines().segments()[size_t(*p)]->startTime();
    // A start that is NaN, infinite or negative plays from the beginning instead of being sent to
    // the player.
    if (!std::isfinite(t) || t < 0)
        t = 0;
    env_.loggedSeek(t);
    if (!player->isPlaying())
        player->play();
}

void CompanionTranscriptLineActions::repeatSentence(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    CompanionTranscriptLoop& loop = transcript_.loop();
    // The state is in place before the seek, so whatever reacts to the new playback position finds
    // the loop already set to this row.
    loop.setLoopState(LearningSegmentLoopState::single(*p));
    env_.loggedSeek(transcript_.lines().segments()[size_t(*p)]->startTime());
    loop.reportLoopTimeRange();
}

void CompanionTranscriptLineActions::setLoopStart(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    CompanionTranscriptLoop& loop = transcript_.loop();
    // Marks the first point only. Playback is not moved, because the range is not complete until
    // setLoopEnd.
    loop.setLoopState(LearningSegmentLoopState::selectingEnd(*p));
    loop.reportLoopTimeRange();
}

void CompanionTranscriptLineActions::setLoopEnd(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    CompanionTranscriptLoop& loop = transcript_.loop();
    // The logic decides from the present state what an end at this row means. A move that changes
    // nothing ends here, without a seek or a report.
    const CompanionTranscriptLogic::LoopMove move = CompanionTranscriptLogic::setLoopEnd(loop.loopState(), *p);
    if (!move.changed)
        return;
    loop.setLoopState(move.state);
    // Playback jumps to the start of the new range; a state without a time range leaves it where
    // it is, but is still reported.
    if (const std::optional<LearningLoopTimeRange> range = loop.loopTimeRange())
        env_.loggedSeek(range->start);
    loop.reportLoopTimeRange();
}

void CompanionTranscriptLineActions::stopSegmentLoop() { transcript_.loop().stop(); }

void CompanionTranscriptLineActions::explainSegments(int a, int b) {
    const auto& rows = transcript_.lines().segments();
    const int n = int(rows.size());
    // Both ends are included, and the span is refused as a whole rather than clipped: with 5 rows,
    // 3 to 5 does nothing.
    if (n == 0 || a < 0 || b >= n || a > b)
        return;
    QStringList selected;
    for (int i = a; i <= b; ++i)
        selected << rows[size_t(i)]->text();
    const QString selectedText = joinNonEmptyTrimmedLines(selected);
    // Lines with nothing but blanks open no window.
    if (selectedText.isEmpty())
        return;
    // Both context ranges are half-open: (1, 3) takes rows 1 and 2, and equal ends take none. Rows
    // with empty text are skipped, so the context can be shorter than its range.
    const CompanionTranscriptLogic::ContextRanges ranges = CompanionTranscriptLogic::explanationContextRanges(a, b, n);
    LearningExplanationSelection selection;
    for (int i = ranges.before.first; i < ranges.before.second; ++i)
        if (!rows[size_t(i)]->text().isEmpty())
            selection.contextBefore << rows[size_t(i)]->text();
    for (int i = ranges.after.first; i < ranges.after.second; ++i)
        if (!rows[size_t(i)]->text().isEmpty())
            selection.contextAfter << rows[size_t(i)]->text();
    // The times span the first row's start to the last row's end; rows 3 to 5 give a lineCount of
    // 3.
    selection.startTime = rows[size_t(a)]->startTime();
    selection.endTime = rows[size_t(b)]->endTime();
    selection.lineCount = b - a + 1;
    CompanionTranscriptExplanations& explanations = transcript_.explanations();
    // The intent and the track details describe the whole transcript, while the text is only the
    // chosen lines.
    const LearningExplanationInput input(explanations.explanationIntent(), selectedText, env_.currentStudyLanguage(),
                                         transcript_.lines().explanationSourceKind(),
                                         explanations.explanationTrackInfo(), selection);
    const QString key =
        selection.lineCount == 1 ? QStringLiteral("common.explainThisLine") : QStringLiteral("common.explainSelection");
    explanations.openExplanation(
        input, CompanionTranscriptLogic::explanationTitle(env_.text(key), selection.startTime, selection.endTime));
}

void CompanionTranscriptLineActions::explainLoopSpan() {
    // A loop state that yields no span does nothing.
    if (const auto span = CompanionTranscriptLogic::explainLoopSpan(transcript_.loop().loopState()))
        explainSegments(span->first, span->second);
}

}  // namespace corvanel
