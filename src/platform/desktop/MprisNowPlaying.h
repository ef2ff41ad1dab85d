#pragma once

#include "platform/desktop/NowPlayingInfoCenter.h"

#include <QString>
#include <functional>
#include <optional>

namespace corvanel {

// The Now Playing entry as the MPRIS player shows it: the entry, the playing
// state, the rate and a position that moves on at the entry's rate while
// playing since it was written (or since the rate or the state changed).
// Main thread.
class MprisNowPlaying : public NowPlayingInfoCenter {
public:
    static constexpr double kMinimumRate = 0.5;
    static constexpr double kMaximumRate = 3.0;

    // `changed` runs after every write; `seeked` when a written position
    // jumped (microseconds), not by playing on.
    MprisNowPlaying(std::function<void()> changed, std::function<void(qlonglong)> seeked);

    std::optional<NowPlayingInfo> nowPlayingInfo() const override;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info) override;
    NowPlayingPlaybackState playbackState() const override { return state_; }
    void setPlaybackState(NowPlayingPlaybackState state) override;

    // The entry as written.
    const std::optional<NowPlayingInfo>& entry() const { return info_; }
    // "Playing", "Paused" or "Stopped".
    QString playbackStatus() const;
    double rate() const { return rate_; }
    // The entry's length in seconds, when it has a usable one.
    std::optional<double> length() const;
    // Microseconds, where playing has taken the entry by now.
    qlonglong position() const;

private:
    // Seconds at the monotonic time `now`, within the track.
    double positionAt(double now) const;
    bool isMoving() const;

    std::function<void()> changed_;
    std::function<void(qlonglong)> seeked_;
    std::optional<NowPlayingInfo> info_;
    // Where the position was at a monotonic time; it moves on from there at
    // the entry's rate while playing.
    double anchorPosition_ = 0;
    double anchorStamp_ = 0;
    NowPlayingPlaybackState state_ = NowPlayingPlaybackState::stopped;
    double rate_ = 1.0;
};

}  // namespace corvanel
