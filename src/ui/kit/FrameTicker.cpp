#include "ui/kit/FrameTicker.h"

#include "ui/kit/WindowCoverage.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {
namespace Easing {
namespace {
double bezier(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}
// y of the cubic Bezier (0,0) (x1,y1) (x2,y2) (1,1) at the given x.
double cubic(double x, double x1, double y1, double x2, double y2) {
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {  // bisection: x(t) is monotonic for these curves
        const double value = bezier(t, x1, x2);
        if (std::abs(value - x) < 1e-7)
            break;
        (value < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(t, y1, y2);
}
}  // namespace

double easeInOut(double t) { return cubic(t, 0.42, 0, 0.58, 1); }
double easeOut(double t) { return cubic(t, 0, 0, 0.58, 1); }
double linear(double t) { return std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0); }
}  // namespace Easing

namespace {
constexpr const char* kExposureKnown = "corvanelExposureKnown";
}  // namespace

FrameTicker::FrameTicker(QObject* parent) : QObject(parent) {
    // A window uncovered wakes the ticker for its animations.
    connect(&WindowCoverage::shared(), &WindowCoverage::coverageChanged, this, [this] { scheduleFrame(); });
}

FrameTicker::~FrameTicker() { frameHandle_.cancel(); }

FrameTicker& FrameTicker::shared() {
    static auto* ticker = new FrameTicker();  // lives as long as the process
    return *ticker;
}

int FrameTicker::start(QObject* owner, std::function<void(double)> onFrame) {
    const int id = nextId_++;
    Subscription s;
    s.owner = owner;
    s.ownerIsWidget = owner && owner->isWidgetType();
    s.onFrame = std::move(onFrame);
    if (s.ownerIsWidget) {
        owner->installEventFilter(this);  // a shown widget wakes the ticker
        if (QWindow* handle = static_cast<QWidget*>(owner)->window()->windowHandle())
            handle->installEventFilter(this);
    }
    subscriptions_.emplace(id, std::move(s));
    scheduleFrame();
    return id;
}

double FrameTicker::intervalFor(double framesPerSecond) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond >= 60)
        return 0;
    return 1.0 / std::max(framesPerSecond, 1.0);
}

int FrameTicker::start(QObject* owner, std::function<void(double)> onFrame, double framesPerSecond) {
    const int id = start(owner, std::move(onFrame));
    setRate(id, framesPerSecond);
    return id;
}

void FrameTicker::setRate(int id, double framesPerSecond) {
    auto it = subscriptions_.find(id);
    if (it == subscriptions_.end())
        return;
    it->second.interval = intervalFor(framesPerSecond);
    it->second.nextDue = now() + it->second.interval;
    scheduleFrame();
}

double FrameTicker::nextDelay(double time) const {
    double delay = -1;
    for (const auto& [id, s] : subscriptions_) {
        if (!wantsFrames(s))
            continue;
        const double d = s.interval > 0 ? std::max(s.nextDue - time, 0.0) : kFrameInterval;
        if (delay < 0 || d < delay)
            delay = d;
    }
    return delay < 0 ? kFrameInterval : delay;
}

void FrameTicker::stop(int id) { subscriptions_.erase(id); }

bool FrameTicker::isActive(int id) const { return subscriptions_.count(id) > 0; }

bool FrameTicker::isOnScreen(const QWidget* widget) {
    if (!widget || !widget->isVisible())
        return false;
    const QWidget* top = widget->window();
    const QWindow* handle = top->windowHandle();
    // A window just shown is taken as on screen until the system has said
    // whether it is exposed.
    return !top->isMinimized() &&
           (!handle || handle->isExposed() || !handle->property(kExposureKnown).toBool()) &&
           !WindowCoverage::shared().isCovered(top);
}

bool FrameTicker::wantsFrames(const Subscription& s) const {
    if (!s.ownerIsWidget)
        return true;
    return isOnScreen(static_cast<const QWidget*>(s.owner.data()));
}

int FrameTicker::activeCount() const {
    return int(std::count_if(subscriptions_.begin(), subscriptions_.end(),
                             [this](const auto& entry) { return wantsFrames(entry.second); }));
}

bool FrameTicker::isIdle() const {
    if (!frameScheduled_ || scheduledOn_ != &Clock::shared() || scheduledGeneration_ != Clock::sharedGeneration())
        return true;
    // A frame due long ago (or in another clock's time) will not come: on
    // the clock it was scheduled on it would have run by now.
    const double t = now();
    return t < scheduledFrom_ || t > scheduledAt_ + 0.1;
}

bool FrameTicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // Its window coming back on screen wakes the ticker too.
        if (QWindow* handle = static_cast<QWidget*>(watched)->window()->windowHandle())
            handle->installEventFilter(this);
        scheduleFrame();
    } else if (event->type() == QEvent::Expose) {
        watched->setProperty(kExposureKnown, true);
        scheduleFrame();
    }
    return QObject::eventFilter(watched, event);
}

void FrameTicker::scheduleFrame() {
    // A frame scheduled on a clock that has since been replaced never comes.
    if (activeCount() == 0)
        return;
    // A frame already scheduled stands unless a subscription is due sooner.
    if (frameScheduled_ && !isIdle() && scheduledAt_ <= now() + nextDelay(now()) + 1e-4)
        return;
    frameHandle_.cancel();
    frameScheduled_ = true;
    scheduledOn_ = &Clock::shared();
    scheduledGeneration_ = Clock::sharedGeneration();
    scheduledFrom_ = now();
    const double delay = nextDelay(scheduledFrom_);
    scheduledAt_ = scheduledFrom_ + delay;
    frameHandle_ = Clock::shared().schedule(delay, this, [this] { runFrame(); });
}

void FrameTicker::runFrame() {
    frameScheduled_ = false;
    const double time = now();
    // Subscriptions may start or stop others from their callback.
    std::vector<int> ids;
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        if (it->second.owner.isNull() && it->second.ownerIsWidget) {
            it = subscriptions_.erase(it);
            continue;
        }
        ids.push_back(it->first);
        ++it;
    }
    for (int id : ids) {
        auto it = subscriptions_.find(id);
        if (it == subscriptions_.end() || !wantsFrames(it->second))
            continue;
        Subscription& s = it->second;
        if (s.interval > 0) {
            // Due within half a millisecond counts: timers wake a little early.
            if (s.nextDue > time + 5e-4)
                continue;
            s.nextDue += s.interval;
            if (s.nextDue <= time)  // fell behind: no burst of late calls
                s.nextDue = time + s.interval;
        }
        auto callback = s.onFrame;  // the callback may stop itself
        callback(time);
    }
    scheduleFrame();
}

void FrameAnimation::start(double duration, std::function<void(double)> update, std::function<void()> finished,
                           double (*easing)(double)) {
    stop();
    FrameTicker& ticker = FrameTicker::shared();
    const double begin = ticker.now();
    const double length = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    // The callback owns copies; the id is read back through a shared slot so
    // the last frame can end the subscription it runs in.
    auto self = std::make_shared<int>(0);
    id_ = ticker.start(owner_.data(), [this, self, begin, length, update, finished, easing](double now) {
        const double raw = length > 0 ? (now - begin) / length : 1.0;
        const double progress = std::clamp(raw, 0.0, 1.0);
        update(progress >= 1.0 ? 1.0 : easing(progress));
        if (progress >= 1.0) {
            FrameTicker::shared().stop(*self);
            if (id_ == *self)
                id_ = 0;
            if (finished)
                finished();
        }
    });
    *self = id_;
}

void FrameAnimation::stop() {
    if (id_ != 0)
        FrameTicker::shared().stop(id_);
    id_ = 0;
}

}  // namespace corvanel
