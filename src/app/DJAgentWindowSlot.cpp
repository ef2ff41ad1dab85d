/*
 * Holds one window and turns layout requests into size limits and a frame for it. Both
 * setCollapsed and layout collect screen and window frames from WindowSystem, let WindowGeometry
 * compute the layout and apply it through one helper. With an empty slot they do nothing, so a
 * window has to be set first.
 */
#include "app/DJAgentWindowSlot.h"

#include "app/ManagedWindow.h"
#include "app/WindowGeometry.h"
#include "ui/kit/WindowSystem.h"

namespace corvanel {
namespace {
void applyDJAgentLayout(QWidget* window, const WindowGeometry::DJAgentWindowLayout& layout) {
    // Limits first, in an order that never has the minimum above the maximum.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(layout.maximumSize.toSize());
    window->setMinimumSize(layout.minimumSize.toSize());
    // The frame comes last so that it is set under the new limits and is not clamped by the old
    // ones.
    WindowSystem::shared().setFrame(window, layout.frame);
}
}  // namespace

DJAgentWindowSlot::DJAgentWindowSlot(std::function<ManagedWindow*()> mainWindow,
                                     std::function<void(ManagedWindow*, ManagedWindow*)> changed)
    : mainWindow_(std::move(mainWindow)), changed_(std::move(changed)) {}

void DJAgentWindowSlot::setWindow(ManagedWindow* window) {
    if (window_ == window)
        return;
    // The old pointer is kept and the slot updated before the callback runs, so window() already
    // gives the new one inside it.
    ManagedWindow* previous = window_;
    window_ = window;
    if (changed_)
        changed_(previous, window);
}

void DJAgentWindowSlot::setCollapsed(bool collapsed) {
    ManagedWindow* window = window_;
    if (!window)
        return;
    WindowSystem& system = WindowSystem::shared();
    ManagedWindow* main = mainWindow_();
    const std::optional<QRectF> mainFrame = main ? std::optional<QRectF>(system.frame(main)) : std::nullopt;
    // The bounds come from the window's own screen, then the main window's, then the main screen.
    // If all three fail, the empty optional is still passed on, unlike in layout.
    std::optional<QRectF> visible = system.visibleFrameOf(window);
    if (!visible && main)
        visible = system.visibleFrameOf(main);
    if (!visible)
        visible = system.mainVisibleFrame();
    applyDJAgentLayout(
        window, WindowGeometry::djAgentCollapsedLayout(collapsed, mainFrame, system.frame(window).topLeft(), visible));
}

void DJAgentWindowSlot::layout(bool expanded) {
    ManagedWindow* window = window_;
    if (!window)
        return;
    // Leaving the spread state means the open height, never the collapsed bar.
    if (!expanded) {
        setCollapsed(false);
        return;
    }
    WindowSystem& system = WindowSystem::shared();
    std::optional<QRectF> visible = system.visibleFrameOf(window);
    if (!visible)
        visible = system.mainVisibleFrame();
    // Without any screen there is nothing to spread over: the frame stays.
    if (!visible)
        return;
    applyDJAgentLayout(window, WindowGeometry::djAgentExpandedLayout(*visible));
}

}  // namespace corvanel
