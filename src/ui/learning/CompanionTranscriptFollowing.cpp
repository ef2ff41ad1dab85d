/*
 * Turns the display time into a current row and asks the list to centre it, until the user takes
 * over the scrolling. Time comes in through setDisplayTime and rows through takeRows; both meet in
 * starts_ and now_, from which the current index is found. The centre is remembered as a row id,
 * which guards against repeated requests and tells handleScrollPhase where to seek once the list
 * rests.
 */
#include "ui/learning/CompanionTranscriptFollowing.h"

#include "model/LearningEntities.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptLogic.h"

#include <cmath>

namespace corvanel {

CompanionTranscriptFollowing::CompanionTranscriptFollowing(const CompanionTranscriptEnvironment& environment,
                                                           CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript) {}

const CompanionTranscriptFollowing::Rows& CompanionTranscriptFollowing::rows() const {
    return transcript_.lines().segments();
}

void CompanionTranscriptFollowing::setDisplayTime(double seconds) {
    // A NaN or infinite time becomes 0, so the index search is not given such a value from here.
    displayTime_ = std::isfinite(seconds) ? seconds : 0;
    setNow(displayTime_);
}

void CompanionTranscriptFollowing::followDisplayTime() { setNow(displayTime_); }

void CompanionTranscriptFollowing::setNow(double seconds) {
    now_ = seconds;
    updateCurrentIndex();
}

// Replaces the index without emitting currentIndexChanged or scrolling; the caller announces the
// new rows and scrolls itself. startsOrdered_ must be worked out from the same starts_ that the
// search then uses.
void CompanionTranscriptFollowing::takeRows(const Rows& rows) {
    starts_.clear();
    starts_.reserve(rows.size());
    for (const auto& row : rows)
        starts_.push_back(row->startTime());
    startsOrdered_ = CompanionTranscriptLogic::startsAreOrdered(starts_);
    currentIndex_ = CompanionTranscriptLogic::currentSegmentIndex(starts_, now_, startsOrdered_);
}

void CompanionTranscriptFollowing::updateCurrentIndex() {
    const std::optional<int> next = CompanionTranscriptLogic::currentSegmentIndex(starts_, now_, startsOrdered_);
    if (next == currentIndex_)
        return;
    // The signal uses -1 for no row, so moving from before the first line to row 0 emits (-1, 0).
    // The member is updated first, so a handler reading currentSegmentIndex() sees the new value.
    const int previous = currentIndex_.value_or(-1);
    currentIndex_ = next;
    Q_EMIT currentIndexChanged(previous, next.value_or(-1));
    scrollToCurrentSegment(true);
}

void CompanionTranscriptFollowing::scrollToCurrentSegment(bool animated) {
    if (isUserScrolling_ || !currentIndex_)
        return;
    const int i = *currentIndex_;
    if (i < 0 || i >= int(rows().size()))
        return;
    const QUuid id = rows()[size_t(i)]->id();
    // The same row is not requested twice; forgetCentre() clears the id when a request must go out
    // again.
    if (centeredID_ == id)
        return;
    centeredID_ = id;
    Q_EMIT centerRequested(i, animated);
}

void CompanionTranscriptFollowing::handleScrollPhase(ScrollPhase phase) {
    switch (phase) {
        case ScrollPhase::tracking:
        case ScrollPhase::interacting:
            isUserScrolling_ = true;
            seekOnIdle_ = true;
            if (transcript_.onTranscriptInteraction)
                transcript_.onTranscriptInteraction();
            return;
        case ScrollPhase::decelerating:
            isUserScrolling_ = true;
            return;
        case ScrollPhase::animating:
            return;
        case ScrollPhase::idle:
            break;
    }
    // A touch followed by idle seeks; an animation or a deceleration without a touch before it
    // does not. Both flags are cleared before the seek, so a time update it causes can already
    // follow playback.
    const bool seek = seekOnIdle_;
    isUserScrolling_ = false;
    seekOnIdle_ = false;
    if (!seek || !centeredID_)
        return;
    // The row is searched by id because the rows may have been replaced during the scroll; if it
    // is gone, there is no seek.
    for (const auto& row : rows())
        if (row->id() == *centeredID_) {
            env_.loggedSeek(row->startTime());
            return;
        }
}

void CompanionTranscriptFollowing::setCenteredRow(int position) {
    if (position >= 0 && position < int(rows().size()))
        centeredID_ = rows()[size_t(position)]->id();
}

}  // namespace corvanel
