#pragma once

#include "platform/dispatch/Clock.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

class QWidget;

namespace corvanel {

// Easing curves of the shell's animations, on a progress of 0...1.
namespace Easing {
// Cubic Bezier (0.42, 0, 0.58, 1), the usual ease-in-ease-out.
double easeInOut(double t);
// Cubic Bezier (0, 0, 0.58, 1).
double easeOut(double t);
double linear(double t);
}  // namespace Easing

// The one frame clock of the interface. Every animation of the shell and the
// views asks it for frames instead of running a timer of its own: while at
// least one subscriber wants frames it schedules the next frame on the
// monotonic `Clock` (so a fake clock steps it in tests), and while none does it
// schedules nothing at all. A subscriber whose owner is a widget off screen
// (hidden, or in a window minimised or not exposed) gets no frames until it is
// shown again. Main thread only.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;

    explicit FrameTicker(QObject* parent = nullptr);
    ~FrameTicker() override;
    static FrameTicker& shared();

    // Calls `onFrame` with the monotonic time on every frame until stop(id)
    // or until `owner` is destroyed. Returns the subscription id (> 0).
    int start(QObject* owner, std::function<void(double now)> onFrame);
    // As start(), at `framesPerSecond` (1...60) on an absolute schedule: the
    // n-th call is due at start + n / rate, so a slow subscriber wakes the
    // ticker only when it is due.
    int start(QObject* owner, std::function<void(double now)> onFrame, double framesPerSecond);
    // A new rate for a subscription (its next call one interval from now).
    void setRate(int id, double framesPerSecond);
    void stop(int id);
    bool isActive(int id) const;
    // Subscriptions that currently want frames (visible or not a widget).
    int activeCount() const;
    // True when no frame is scheduled.
    bool isIdle() const;
    double now() const { return Clock::shared().monotonicSeconds(); }
    // Visible, in a window that is neither minimised nor fully covered (by
    // another window, as the X server reports it: WindowCoverage).
    static bool isOnScreen(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Subscription {
        QPointer<QObject> owner;
        bool ownerIsWidget = false;
        std::function<void(double)> onFrame;
        double interval = 0;  // 0: every frame
        double nextDue = 0;
    };
    static double intervalFor(double framesPerSecond);
    // Seconds until the earliest due subscription (every-frame ones: one frame).
    double nextDelay(double now) const;
    bool wantsFrames(const Subscription& s) const;
    void scheduleFrame();
    void runFrame();

    std::map<int, Subscription> subscriptions_;
    int nextId_ = 1;
    bool frameScheduled_ = false;
    TimerHandle frameHandle_;
    const Clock* scheduledOn_ = nullptr;
    quint64 scheduledGeneration_ = 0;
    double scheduledFrom_ = 0;  // when the frame was scheduled
    double scheduledAt_ = 0;    // when it is due
};

// A value animation on the frame ticker: `update` receives the eased progress
// (0...1) on every frame for `duration` seconds and 1 at the end, then
// `finished` runs. Starting again replaces the running animation. Stops with
// its owner.
class FrameAnimation {
public:
    explicit FrameAnimation(QObject* owner) : owner_(owner) {}
    ~FrameAnimation() { stop(); }
    FrameAnimation(const FrameAnimation&) = delete;
    FrameAnimation& operator=(const FrameAnimation&) = delete;

    void start(double duration, std::function<void(double progress)> update, std::function<void()> finished = {},
               double (*easing)(double) = Easing::easeInOut);
    void stop();
    bool isRunning() const { return id_ != 0; }

private:
    QPointer<QObject> owner_;
    int id_ = 0;
};

}  // namespace corvanel
