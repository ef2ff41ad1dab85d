/*
 * Estimates the playback time between reports by adding scaled monotonic time to a stored anchor.
 * A change of rate or play state first moves the anchor to now, so time already run keeps the old
 * rate.
 */
#include "ui/lyrics/LyricPlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

void LyricPlaybackClock::report(double mediaTime, double monotonicNow) {
    if (!std::isfinite(mediaTime) || !std::isfinite(monotonicNow))
        return;
    mediaTime_ = mediaTime;
    reportedAt_ = monotonicNow;
    hasReport_ = true;
}

void LyricPlaybackClock::rebase(double monotonicNow) {
    if (!std::isfinite(monotonicNow))
        return;
    mediaTime_ = timeAt(monotonicNow);
    reportedAt_ = monotonicNow;
}

void LyricPlaybackClock::setPlaying(bool playing, double monotonicNow) {
    if (playing == playing_)
        return;
    rebase(monotonicNow);
    playing_ = playing;
}

void LyricPlaybackClock::setRate(double rate, double monotonicNow) {
    if (!std::isfinite(rate) || rate <= 0)
        rate = 1;
    rebase(monotonicNow);
    rate_ = rate;
}

double LyricPlaybackClock::timeAt(double monotonicNow) const {
    if (!playing_ || !std::isfinite(monotonicNow))
        return mediaTime_;
    // With a report of 2.0 at 10.0 and rate 1.5, a query at 10.2 gives 2.3; at 11 it holds at
    // 2.75.
    const double elapsed = std::clamp(monotonicNow - reportedAt_, 0.0, kReportInterval);
    return mediaTime_ + elapsed * rate_;
}

}  // namespace corvanel
