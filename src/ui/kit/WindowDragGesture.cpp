#include "ui/kit/WindowDragGesture.h"

#include "ui/kit/WindowSystem.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace corvanel {

void WindowDragGesture::press(const QMouseEvent& event) {
    press_ = Press{event.globalPosition(), WindowSystem::shared().frame(window_)};
}

bool WindowDragGesture::move(const QMouseEvent& event, const std::function<void()>& started) {
    if (!press_ || !(event.buttons() & Qt::LeftButton))
        return false;
    if (press_->followsPointer) {
        follow(event);
        return true;
    }
    if ((event.globalPosition() - press_->pointer).manhattanLength() < QApplication::startDragDistance())
        return true;
    // Past the drag distance: the window manager moves the window from here
    // (snapping and constraints see its moves as any other); where it cannot,
    // the window follows the pointer.
    if (started)
        started();
    if (window_->windowHandle() && window_->windowHandle()->startSystemMove()) {
        press_.reset();
        return true;
    }
    press_->followsPointer = true;
    follow(event);
    return true;
}

void WindowDragGesture::follow(const QMouseEvent& event) {
    WindowSystem::shared().setFrame(window_, press_->frame.translated(event.globalPosition() - press_->pointer));
}

bool WindowDragGesture::release(const QMouseEvent& event) {
    if (!press_ || event.button() != Qt::LeftButton)
        return false;
    press_.reset();
    return true;
}

}  // namespace corvanel
