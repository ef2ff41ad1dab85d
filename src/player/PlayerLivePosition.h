#pragma once

#include <functional>
#include <optional>

namespace corvanel {

// The playback position between the player's 0.5 s time reports: the active
// backend's own reading when it has one, else the last report advanced at
// the playback rate on the monotonic clock while playing. Never runs
// backwards within one report except by a seek (a new report), and never
// NaN. Main thread.
class PlayerLivePosition {
public:
    // The backend's position now (none or NaN: unknown).
    using BackendTime = std::function<std::optional<double>()>;

    void setBackendTime(BackendTime backendTime) { backendTime_ = std::move(backendTime); }
    // A time report at monotonic `now`.
    void report(double time, double now);
    void setPlaying(bool playing, double now);
    void setRate(double rate, double now);
    double position(double now) const;

private:
    double extrapolated(double now) const;

    BackendTime backendTime_;
    double reported_ = 0;
    double reportedAt_ = 0;
    double rate_ = 1;
    bool playing_ = false;
};

}  // namespace corvanel
