/*
 * Keeps the Now Playing entry and works out its position on demand instead of by a timer. An
 * anchor, made of a position and the monotonic time it was true, is reset on each entry write and
 * each change of state; positionAt() extrapolates from it. Writes report through the two
 * callbacks, the jump before the general change.
 */
#include "platform/desktop/MprisNowPlaying.h"

#include "platform/desktop/MprisMetadata.h"
#include "platform/dispatch/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr double kSeekedThreshold = 1.0;  // seconds of departure from the expected position

bool finitePositive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

}  // namespace

MprisNowPlaying::MprisNowPlaying(std::function<void()> changed, std::function<void(qlonglong)> seeked)
    : changed_(std::move(changed)), seeked_(std::move(seeked)) {}

void MprisNowPlaying::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) {
    const double now = Clock::shared().monotonicSeconds();
    // Must be read before info_ and the anchor are replaced, because it depends on the old entry's
    // rate and length.
    const double reached = positionAt(now);
    // Two entries that both lack an id also compare equal here.
    const bool sameTrack = info && info_ && info_->persistentID == info->persistentID;
    std::optional<double> written;
    if (info && info->elapsedPlaybackTime && std::isfinite(*info->elapsedPlaybackTime))
        written = std::max(*info->elapsedPlaybackTime, 0.0);
    info_ = info;
    // The position moves on from here at the new rate: a rate change with no
    // elapsed time written keeps the place reached at the old one.
    anchorPosition_ = written ? *written : (sameTrack ? reached : 0.0);
    anchorStamp_ = now;
    // A rate of 0 or none leaves rate_ as it was, so pausing at 1.5 still reports 1.5 to the bus.
    if (info && finitePositive(info->playbackRate))
        rate_ = std::clamp(*info->playbackRate, kMinimumRate, kMaximumRate);
    // A written position that departs from where playing would have taken
    // it is a jump.
    if (sameTrack && written && std::fabs(*written - reached) > kSeekedThreshold && seeked_)
        seeked_(position());
    if (changed_)
        changed_();
}

void MprisNowPlaying::setPlaybackState(NowPlayingPlaybackState state) {
    // Re-anchoring must come before state_ changes: positionAt() needs the old state to count the
    // time played so far. Writing the same state again leaves the anchor alone.
    if (state != state_) {
        // The position stops or starts moving from where it is now.
        const double now = Clock::shared().monotonicSeconds();
        anchorPosition_ = positionAt(now);
        anchorStamp_ = now;
    }
    state_ = state;
    if (changed_)
        changed_();
}

QString MprisNowPlaying::playbackStatus() const {
    switch (state_) {
        case NowPlayingPlaybackState::playing:
            return QStringLiteral("Playing");
        case NowPlayingPlaybackState::paused:
            return QStringLiteral("Paused");
        case NowPlayingPlaybackState::stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

std::optional<NowPlayingInfo> MprisNowPlaying::nowPlayingInfo() const {
    std::optional<NowPlayingInfo> entry = info_;
    // An entry written without an elapsed time is returned without one.
    if (entry && entry->elapsedPlaybackTime)
        entry->elapsedPlaybackTime = positionAt(Clock::shared().monotonicSeconds());
    return entry;
}

bool MprisNowPlaying::isMoving() const {
    return info_ && state_ == NowPlayingPlaybackState::playing && finitePositive(info_->playbackRate);
}

// With an anchor of 10 s, a rate of 1.5 and 4 s gone by, playing gives 16 s; a duration of 15 s
// caps that at 15. When not moving, the anchor itself is the result.
double MprisNowPlaying::positionAt(double now) const {
    if (!info_)
        return 0;
    double seconds = anchorPosition_;
    if (isMoving())
        seconds += *info_->playbackRate * std::max(now - anchorStamp_, 0.0);
    if (finitePositive(info_->playbackDuration))
        seconds = std::min(seconds, *info_->playbackDuration);
    return std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
}

std::optional<double> MprisNowPlaying::length() const {
    if (info_ && finitePositive(info_->playbackDuration))
        return info_->playbackDuration;
    return std::nullopt;
}

qlonglong MprisNowPlaying::position() const {
    return MprisMetadata::microseconds(positionAt(Clock::shared().monotonicSeconds()));
}

}  // namespace corvanel
