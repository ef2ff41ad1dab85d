#include "player/PlayerLivePosition.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

void PlayerLivePosition::report(double time, double now) {
    reported_ = std::isfinite(time) && time >= 0 ? time : 0.0;
    reportedAt_ = std::isfinite(now) ? now : reportedAt_;
}

void PlayerLivePosition::setPlaying(bool playing, double now) {
    if (playing == playing_)
        return;
    // The position reached so far stays; from here it moves or stands.
    reported_ = extrapolated(now);
    reportedAt_ = now;
    playing_ = playing;
}

void PlayerLivePosition::setRate(double rate, double now) {
    const double r = std::isfinite(rate) && rate > 0 ? std::min(rate, 16.0) : 1.0;
    reported_ = extrapolated(now);
    reportedAt_ = now;
    rate_ = r;
}

double PlayerLivePosition::extrapolated(double now) const {
    if (!playing_ || !std::isfinite(now))
        return reported_;
    // Two report intervals at most: beyond that the reports have stopped and
    // guessing further would run away (a stalled stream).
    const double elapsed = std::clamp(now - reportedAt_, 0.0, 1.0);
    return reported_ + elapsed * rate_;
}

double PlayerLivePosition::position(double now) const {
    if (backendTime_) {
        const std::optional<double> own = backendTime_();
        if (own && std::isfinite(*own) && *own >= 0)
            return *own;
    }
    return extrapolated(now);
}

}  // namespace corvanel
