#pragma once

#include <QObject>
#include <QPointer>

namespace corvanel {

// One tick of the stage clock: the monotonic time it was handled at.
struct StageFrameContext {
    double timestamp = 0;
    bool operator==(const StageFrameContext& other) const { return timestamp == other.timestamp; }
};

// The stage's tick source at a small fixed rate, on the shared frame ticker:
// it wakes only when a tick is due and never while its owner widget is off
// screen. A rate below 1 stops it; above 30 runs at 30. The same rate again
// changes nothing; another rate keeps the running subscription. A destroyed
// clock ticks no more. Main thread.
class StageFrameClock : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximumFramesPerSecond = 30;

    // Ticks only while `owner` (when a widget) is on screen.
    explicit StageFrameClock(QObject* owner = nullptr, QObject* parent = nullptr);
    ~StageFrameClock() override;

    void configure(int framesPerSecond);
    void stop();
    int configuredFramesPerSecond() const { return rate_; }
    bool isRunning() const { return subscription_ != 0; }
    // The ticker subscription in use (0 while stopped): a new one only after a stop.
    int subscription() const { return subscription_; }

Q_SIGNALS:
    void ticked(const StageFrameContext& context);

private:
    QPointer<QObject> owner_;
    int subscription_ = 0;
    int rate_ = 0;
};

}  // namespace corvanel
