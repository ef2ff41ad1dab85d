/*
 * Works out where a relative jump lands, replacing unusable numbers before adding.
 */
#include "ui/learning/SeekTimeClamping.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

double clampedSeekTime(double currentTime, double duration, double offset) {
    const double base = std::isfinite(currentTime) && currentTime >= 0.0 ? currentTime : 0.0;
    const double step = std::isfinite(offset) ? offset : 0.0;
    const double sum = base + step;
    // Two finite values can still add up to infinity; the jump is then dropped and the base kept.
    double result = std::isfinite(sum) ? std::max(sum, 0.0) : base;
    if (std::isfinite(duration) && duration > 0.0)
        result = std::min(result, duration);
    return result;
}

}  // namespace corvanel
