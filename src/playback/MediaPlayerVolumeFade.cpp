/*
 * Ramps an engine's volume one tick at a time. start cancels the running fade, settles the cases
 * that need no ramp, and otherwise calls step, which sets the volume and schedules the next step
 * until the time is up. Each tick carries the generation it began with, so once cancel has moved
 * generation_ on, a late tick stops at its first check. The engine is held by plain pointer and
 * must stay alive until the fade ends or is cancelled.
 */
#include "playback/MediaPlayerVolumeFade.h"

#include "platform/media/MediaPlayerEngine.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

void MediaPlayerVolumeFade::start(MediaPlayerEngine& engine, float target, double duration,
                                  std::function<void()> completion) {
    cancel();
    const float to = std::isfinite(target) ? std::clamp(target, 0.0f, 1.0f) : 0.0f;
    if (!(duration > 0) || !std::isfinite(duration)) {
        engine.setVolume(to);
        if (completion)
            completion();
        return;
    }
    const float from = float(engine.volume());
    if (std::fabs(from - to) < 0.01f) {
        if (completion)
            completion();
        return;
    }
    step(&engine, generation_, from, to, Clock::shared().monotonicSeconds(), duration,
         std::make_shared<std::function<void()>>(std::move(completion)));
}

void MediaPlayerVolumeFade::step(MediaPlayerEngine* engine, quint64 generation, float start, float target,
                                 double startTime, double duration, std::shared_ptr<std::function<void()>> completion) {
    if (generation != generation_)
        return;
    const double p = std::min((Clock::shared().monotonicSeconds() - startTime) / duration, 1.0);
    // Halfway through a fade from 1 to 0, eased is 1 - 0.5^3 = 0.875, so the volume is already
    // down to 0.125.
    const double eased = 1.0 - std::pow(1.0 - std::max(p, 0.0), 3.0);
    engine->setVolume(std::clamp(double(start) + (double(target) - start) * eased, 0.0, 1.0));
    if (p >= 1.0) {
        // Cleared before the completion runs, so that a fade started by the completion keeps its
        // own timer.
        timer_ = {};
        engine->setVolume(target);
        if (*completion)
            (*completion)();
        return;
    }
    timer_ = Clock::shared().schedule(kStepInterval, context_, [=, this] {
        step(engine, generation, start, target, startTime, duration, completion);
    });
}

void MediaPlayerVolumeFade::cancel() {
    ++generation_;
    timer_.cancel();
    timer_ = {};
}

}  // namespace corvanel
