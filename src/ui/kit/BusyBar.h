#pragma once

#include <QProgressBar>

namespace corvanel {

// The style's busy bar (a progress bar with no range). Its stripes move only
// while work runs and the bar is on screen; otherwise it shows the same bar
// standing still and asks for no frames at all. A wait for the person (a
// question open elsewhere) is not work. Main thread.
class BusyBar : public QProgressBar {
    Q_OBJECT
public:
    explicit BusyBar(bool running, QWidget* parent = nullptr);

    bool isRunning() const { return running_; }
    void setRunning(bool running);
    // Frames the style's animation asked for (tests).
    int animationFrames() const { return animationFrames_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool running_;
    int animationFrames_ = 0;
};

}  // namespace corvanel
