/*
 * Helps a benchmark time widget painting with animations held at a chosen moment. Code under test
 * schedules its delayed calls on a clock whose monotonic time moves only when the benchmark sets
 * it, and calls that have come due run inside that move, on the caller's thread. Painting itself
 * is timed with a real timer over many renders into one image and summed up as a median, with a
 * plain pixmap label as the figure to compare against.
 */
#pragma once
// What the widget benchmarks share: a hand-moved clock, paint timing of a
// widget rendered into an image, and the QLabel reference.
#include "platform/dispatch/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace corvanel::bench {

// A clock the benchmark moves by hand, so frames are mid-animation.
class SteppedClock final : public Clock {
public:
    double monotonicSeconds() const override { return now_; }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    TimerHandle schedule(double delay, QObject* context, std::function<void()> fn) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        pending_.push_back({now_ + std::max(0.0, delay), QPointer<QObject>(context), cancelled, std::move(fn)});
        return TimerHandle(cancelled);
    }
    // Moves to `t`, running the calls that fall due.
    void set(double t) {
        now_ = t;
        // The scan starts again after each due call, since a call may schedule another that is
        // already due. Due calls run in the order they were scheduled, not by due time.
        for (bool ran = true; ran;) {
            ran = false;
            for (size_t i = 0; i < pending_.size(); ++i) {
                if (pending_[i].due <= now_) {
                    // Taken out before it runs, because the call may add to pending_ and move its
                    // elements.
                    Pending p = std::move(pending_[i]);
                    pending_.erase(pending_.begin() + long(i));
                    if (!*p.cancelled && p.context)
                        p.fn();
                    ran = true;
                    break;
                }
            }
        }
    }

private:
    struct Pending {
        double due;
        QPointer<QObject> context;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> fn;
    };
    std::vector<Pending> pending_;
    double now_ = 1000.0;
};

inline double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Needs at least one value; 300 values give index 150, the upper of the two middle ones.
    return v[v.size() / 2];
}

template <typename Step>
inline double paintMedianMs(QWidget& widget, Step step) {
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        step(i);
        QElapsedTimer timer;
        timer.start();
        widget.render(&target);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return medianMs(times);
}

inline double labelMedianMs(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::darkGreen);
    QLabel label;
    label.setPixmap(pixmap);
    label.resize(size);
    label.show();
    return paintMedianMs(label, [](int) {});
}

inline void waitFor(const std::function<bool()>& done) {
    // After 20 s this returns even if done() is still false.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace corvanel::bench
