/*
 * Turns a requested frame rate into one subscription on the shared ticker and re-emits its
 * callbacks as ticked.
 */
#include "ui/stage/StageFrameClock.h"

#include "ui/kit/FrameTicker.h"

#include <algorithm>

namespace corvanel {

StageFrameClock::StageFrameClock(QObject* owner, QObject* parent) : QObject(parent), owner_(owner) {}

StageFrameClock::~StageFrameClock() { stop(); }

void StageFrameClock::configure(int framesPerSecond) {
    if (framesPerSecond < 1) {
        stop();
        return;
    }
    const int rate = std::min(framesPerSecond, kMaximumFramesPerSecond);
    FrameTicker& ticker = FrameTicker::shared();
    // An id the ticker no longer runs falls through to a fresh start.
    if (subscription_ && ticker.isActive(subscription_)) {
        if (rate != rate_)
            ticker.setRate(subscription_, rate);
        rate_ = rate;
        return;
    }
    // The callback may outlive the clock, so it holds a guarded pointer.
    QPointer<StageFrameClock> self(this);
    // Without a living owner the clock itself takes that place.
    QObject* owner = owner_ ? owner_.data() : this;
    subscription_ = ticker.start(
        owner,
        [self](double now) {
            if (self)
                Q_EMIT self->ticked(StageFrameContext{now});
        },
        rate);
    rate_ = rate;
}

void StageFrameClock::stop() {
    if (subscription_)
        FrameTicker::shared().stop(subscription_);
    subscription_ = 0;
    rate_ = 0;
}

}  // namespace corvanel
