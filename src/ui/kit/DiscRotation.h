#pragma once

namespace corvanel {

// The angle of the turning cover: one revolution every 60 s clockwise while
// playing, frozen at the angle on screen when stopped, and resumed from there.
// Angles are radians in y-up terms (decreasing turns clockwise); times are
// monotonic seconds.
class DiscRotation {
public:
    static constexpr double kSecondsPerTurn = 60.0;

    // Starts turning from the frozen angle; a disc already turning goes on
    // undisturbed.
    void start(double now);
    // Freezes at the angle of `now`, normalised to (-pi, pi].
    void stop(double now);
    // Stands still at `angle` (a disc that follows the playback time).
    void standAt(double angle);
    bool isTurning() const { return turning_; }
    double frozenAngle() const { return frozenAngle_; }
    double angleAt(double now) const;
    // Seconds for a rim `radiusPixels` from the centre to move one device pixel.
    static double secondsPerPixel(double radiusPixels);

private:
    double frozenAngle_ = 0.0;
    double startTime_ = 0.0;
    bool turning_ = false;
};

}  // namespace corvanel
