#pragma once

namespace corvanel {

// The playback time between the player's time reports: the last report plus
// the monotonic time since, times the playback rate, while playing; at most
// one report interval ahead of the last report, so a stalled player never
// runs the lyrics away. Non-finite input is ignored.
class LyricPlaybackClock {
public:
    static constexpr double kReportInterval = 0.5;

    void report(double mediaTime, double monotonicNow);
    void setPlaying(bool playing, double monotonicNow);
    void setRate(double rate, double monotonicNow);

    double timeAt(double monotonicNow) const;
    bool isPlaying() const { return playing_; }
    bool hasTime() const { return hasReport_; }

private:
    void rebase(double monotonicNow);

    double mediaTime_ = 0;
    double reportedAt_ = 0;
    double rate_ = 1;
    bool playing_ = false;
    bool hasReport_ = false;
};

}  // namespace corvanel
