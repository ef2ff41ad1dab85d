#pragma once

#include "platform/dispatch/RepeatingClockTimer.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

namespace corvanel {

class AudioEngine;

// The engine's player as the audio backend drives it: whether it runs, the
// session its scheduled segment belongs to (a stopped segment's report is
// stale), where in the file it is, and the position reports every half
// second while it runs. Main thread.
class AudioPlayerNode {
public:
    // `tick` runs on `context`'s thread every half second while the player runs.
    AudioPlayerNode(AudioEngine& engine, QObject* context, std::function<void()> tick);

    bool isPlaying() const { return isPlaying_; }
    quint64 session() const { return session_; }

    // Seconds into the file: the held position while not playing, otherwise
    // from the engine's player clock (or the monotonic clock at `rate` until
    // that is known); never beyond `duration`.
    double position(float rate, double duration) const;
    // Counts from `seconds` now.
    void anchor(double seconds);
    // Keeps `seconds` as the position while not playing.
    void holdAt(double seconds) { startTime_ = seconds; }
    void reset();
    // Counts from the re-anchored position at a new rate: `sampleRate` is the
    // file's, when one is loaded.
    void reanchor(double position, std::optional<double> sampleRate);

    // Marks the player running.
    void run();
    // Starts the position reports.
    void startReports();
    // Marks it halted and stops the reports.
    void halt();
    // Stops the engine's player; its segment's report no longer counts.
    void stop();

private:
    AudioEngine& engine_;
    QObject* context_;
    std::function<void()> tick_;
    RepeatingClockTimer updateTimer_;
    double startTime_ = 0;
    double startHostTime_ = 0;  // monotonic seconds
    std::int64_t startNodeSampleTime_ = 0;
    bool isPlaying_ = false;
    quint64 session_ = 0;
};

}  // namespace corvanel
