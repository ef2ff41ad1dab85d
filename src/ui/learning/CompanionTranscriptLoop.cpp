/*
 * Repeats a stretch of the transcript by polling the player and seeking back. The loop state names
 * rows, and loopTimeRange() turns it into seconds from the rows' present times on each request, so
 * no range is cached here. A new state is signalled, then its range is reported, then the ticker
 * is started or stopped. Only updateTicker() touches the running timer, so a change of rows or
 * visibility takes effect on it when that is called.
 */
#include "ui/learning/CompanionTranscriptLoop.h"

#include "model/LearningEntities.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptLogic.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <QTimer>

namespace corvanel {

CompanionTranscriptLoop::CompanionTranscriptLoop(const CompanionTranscriptEnvironment& environment,
                                                 CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript) {
    ticker_ = new QTimer(this);
    ticker_->setInterval(100);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, &CompanionTranscriptLoop::enforceSentenceLoop);
}

void CompanionTranscriptLoop::setLoopState(const LearningSegmentLoopState& state) {
    // An equal state ends here, with no signal, no report and no look at the ticker.
    if (state == loopState_)
        return;
    loopState_ = state;
    Q_EMIT loopStateChanged(loopState_);
    reportLoopTimeRange();
    updateTicker();
}

std::optional<LearningLoopTimeRange> CompanionTranscriptLoop::loopTimeRange() const {
    if (loopState_.kind() == LearningSegmentLoopState::Kind::off)
        return std::nullopt;
    const auto& rows = transcript_.lines().segments();
    // One timing per row in row order, because the state is resolved against this list.
    QList<LearningLoopSegmentTiming> timings;
    timings.reserve(qsizetype(rows.size()));
    for (const auto& row : rows)
        timings << LearningLoopSegmentTiming{row->startTime(), row->endTime()};
    return loopState_.timeRange(timings);
}

void CompanionTranscriptLoop::reportLoopTimeRange() {
    if (onLoopTimeRangeChange)
        onLoopTimeRangeChange(loopTimeRange());
}

void CompanionTranscriptLoop::stop() {
    setLoopState(LearningSegmentLoopState::off());
    // setLoopState() reports nothing when the loop was already off, so the empty range is sent
    // here in either case.
    if (onLoopTimeRangeChange)
        onLoopTimeRangeChange(std::nullopt);
    reportLoopTimeRange();
}

bool CompanionTranscriptLoop::isTickerRunning() const { return ticker_->isActive(); }

void CompanionTranscriptLoop::updateTicker() {
    const bool wanted = transcript_.isShown() && loopTimeRange().has_value();
    if (wanted && !ticker_->isActive())
        ticker_->start();
    else if (!wanted && ticker_->isActive())
        ticker_->stop();
}

void CompanionTranscriptLoop::enforceSentenceLoop() {
    const std::optional<LearningLoopTimeRange> range = loopTimeRange();
    CompanionTranscriptPlayer* player = env_.player();
    if (!range || !player)
        return;
    // The start is not part of this test: playback begun before the span runs on into it.
    if (CompanionTranscriptLogic::loopTickSeeks(player->currentTime(), range->end))
        player->loggedSeek(range->start);
}

}  // namespace corvanel
