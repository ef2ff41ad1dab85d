#pragma once

#include "ui/kit/FrameTicker.h"

#include <QWidget>
#include <functional>

namespace corvanel {

// The hover and press feedback every glow control shares: hover eases over
// 0.15 s, a click's press feedback over 0.1 s in and, 0.1 s later, 0.1 s out.
// Progress values run 0...1 on the frame ticker; the widget repaints on each
// frame. Main thread.
class GlowFeedback {
public:
    explicit GlowFeedback(QWidget* widget);

    void setHovered(bool hovered);
    // A click: press in, and release 0.1 s later on the shared clock.
    void click();
    // Pointer held down (the modifier) or released.
    void setPressed(bool pressed);

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    double hoverProgress() const { return hoverProgress_; }
    double pressProgress() const { return pressProgress_; }

private:
    void animateHover();
    void animatePress();

    QWidget* widget_;
    bool hovered_ = false;
    bool pressed_ = false;
    double hoverProgress_ = 0.0;
    double pressProgress_ = 0.0;
    FrameAnimation hoverAnimation_;
    FrameAnimation pressAnimation_;
    TimerHandle release_;
};

}  // namespace corvanel
