#pragma once
// Turns a scroll area's input into the phases a list follows by: a trackpad
// gesture is interacting (begin, update), its coast decelerating (momentum)
// and its end idle; a plain wheel is interacting until 150 ms pass without
// another notch; pressing the scroll bar is tracking until it is released;
// a scroll the program animates is animating. Time comes from the monotonic
// Clock, so a fake clock drives it in tests. Main thread.

#include "platform/dispatch/Clock.h"

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace corvanel {

class ScrollPhaseTracker : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, tracking, interacting, decelerating, animating };
    static constexpr double kWheelQuiet = 0.15;

    explicit ScrollPhaseTracker(QAbstractScrollArea* area);
    ~ScrollPhaseTracker() override;

    Phase phase() const { return phase_; }
    bool isUserScrolling() const {
        return phase_ == Phase::tracking || phase_ == Phase::interacting || phase_ == Phase::decelerating;
    }
    // The program's own scroll starts or ends (ignored while the user scrolls).
    void setAnimating(bool animating);

Q_SIGNALS:
    void phaseChanged(corvanel::ScrollPhaseTracker::Phase phase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPhase(Phase phase);
    void armWheelQuiet();

    QPointer<QAbstractScrollArea> area_;
    Phase phase_ = Phase::idle;
    TimerHandle wheelQuiet_;
    bool sliderDown_ = false;
};

}  // namespace corvanel
