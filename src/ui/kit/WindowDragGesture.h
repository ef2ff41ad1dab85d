#pragma once

#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

namespace corvanel {

// Moves a frameless window by a drag of its background. A press only
// remembers where it was: the window manager is asked to move the window once
// the pointer has gone past the drag distance with the button down, never on
// a mere click (a move asked for then takes a pointer already released, and
// the window jumps or swallows the next click). Where the window system
// cannot move it, the window follows the pointer itself.
class WindowDragGesture {
public:
    explicit WindowDragGesture(QWidget* window) : window_(window) {}

    // A left press on the background: the drag may start from here.
    void press(const QMouseEvent& event);
    // True when the event belongs to the drag. `started` runs once, when
    // the pointer goes past the drag distance.
    bool move(const QMouseEvent& event, const std::function<void()>& started = {});
    // True when a press of this gesture ended.
    bool release(const QMouseEvent& event);
    bool isPressed() const { return press_.has_value(); }

private:
    void follow(const QMouseEvent& event);

    struct Press {
        QPointF pointer;
        QRectF frame;
        bool followsPointer = false;  // the window system cannot move it: we do
    };
    QWidget* window_;
    std::optional<Press> press_;
};

}  // namespace corvanel
