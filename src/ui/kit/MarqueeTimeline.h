#pragma once

namespace corvanel {

// The timeline of a sideways marquee: a text with a copy behind it waits,
// moves left by one text width plus a gap, rests, and moves again, so the
// loop has no seam. One class serves the marquee label (ease-in-out moves of
// a fixed duration after every pause) and the player's title (1.5 s first
// wait, 40 pt/s linear moves, 5 s rests, the copy shown only while moving).
class MarqueeTimeline {
public:
    enum class Phase { still, waiting, moving, resting };

    struct Timing {
        double firstDelay = 0.0;     // wait before the first move
        double restDelay = 0.0;      // rest between two moves
        double moveDuration = 0.0;   // seconds per move when `speed` is 0
        double speed = 0.0;          // points per second; 0 uses moveDuration
        bool easeInOut = false;      // else linear
        bool copyAlwaysShown = false;
    };

    // The marquee label: pause `delay`, move in `duration` with ease-in-out.
    static Timing marqueeText(double duration, double delay);
    // The player's title marquee.
    static Timing trackTitle();

    struct Frame {
        Phase phase = Phase::still;
        double offset = 0.0;  // horizontal shift of the text and its copy, <= 0
        bool copyVisible = false;
    };

    explicit MarqueeTimeline(Timing timing) : timing_(timing) {}

    // Still -> waiting at `now`, travelling `distance` (text width + gap) per
    // move. A running marquee is left alone.
    void start(double now, double distance);
    // Back to still, offset 0.
    void stop();
    bool isScrolling() const { return running_; }
    double distance() const { return distance_; }
    double moveDuration() const;
    // The fastest the text moves, in points per second (0 when still).
    double peakSpeed() const;

    Frame sample(double now) const;
    // When the picture next changes: `now` while moving, the start of the
    // next move while waiting or resting, never (infinity) when still.
    double nextChangeAt(double now) const;

private:
    Timing timing_;
    bool running_ = false;
    double startTime_ = 0.0;
    double distance_ = 0.0;
};

}  // namespace corvanel
