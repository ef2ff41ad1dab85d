#pragma once

#include "player/ListeningStatsTrackSnapshot.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class Clock;
class ListeningStatsService;
class Track;

// Turns the player's state changes and time updates into listened seconds:
// one open record (an item in one activity kind), monotonic intervals between
// ticks while playing (gaps of a minute or more dropped), written every
// `flushInterval` seconds of listening and when the record closes. The wall
// clock only dates the writes. Main thread.
class ListeningStatsSessionTracker {
public:
    // `enabled`: whether statistics are on (the listeningStatsEnabled setting
    // when empty).
    ListeningStatsSessionTracker(ListeningStatsService& service, Clock& clock, double flushInterval = 10,
                                 std::function<bool()> enabled = {});

    static constexpr double kMaxTickGap = 60;

    void prepare(const std::shared_ptr<Track>& track, bool countPlayStart, bool companionMode);
    void playbackDidStart(const std::shared_ptr<Track>& track, bool companionMode);
    // `at`: monotonic seconds; the clock's reading when none.
    void tick(bool isPlaying, std::optional<double> at = std::nullopt);
    void flush();
    void companionModeDidChange(const std::shared_ptr<Track>& track, bool isPlaying, bool companionMode);
    void finish(bool isPlaying);
    // Stops counting until playback starts again.
    void clearLastTick() { lastTick_.reset(); }

    static QString identity(const ListeningStatsTrackSnapshot& snapshot);

    const std::optional<ListeningStatsTrackSnapshot>& snapshot() const { return snapshot_; }
    std::optional<double> lastTick() const { return lastTick_; }
    double accumulatedSeconds() const { return accumulatedSeconds_; }
    bool countPlayStartPending() const { return countPlayStartPending_; }

private:
    ListeningStatsService& service_;
    Clock& clock_;
    double flushInterval_;
    std::function<bool()> enabled_;
    std::optional<ListeningStatsTrackSnapshot> snapshot_;
    std::optional<QString> identity_;
    std::optional<double> lastTick_;
    double accumulatedSeconds_ = 0;
    bool countPlayStartPending_ = false;
};

}  // namespace corvanel
