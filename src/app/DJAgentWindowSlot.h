#pragma once

#include <QPointer>
#include <functional>

namespace corvanel {

class ManagedWindow;

// The DJ agent's window: nothing here makes one; a window placed in the slot
// is styled, grouped and laid out with the others until it closes: below the
// main window, collapsed to its bar or open at its own height, or spread over
// its screen. Main thread only.
class DJAgentWindowSlot {
public:
    // `changed` runs when another window takes the slot (either may be null).
    DJAgentWindowSlot(std::function<ManagedWindow*()> mainWindow,
                      std::function<void(ManagedWindow* previous, ManagedWindow* window)> changed);

    ManagedWindow* window() const { return window_; }
    void setWindow(ManagedWindow* window);

    // Collapsed to its bar or open at its own height, below the main window.
    void setCollapsed(bool collapsed);
    // Spread over its screen, or back to the open height below the main window.
    void layout(bool expanded);

private:
    std::function<ManagedWindow*()> mainWindow_;
    std::function<void(ManagedWindow*, ManagedWindow*)> changed_;
    QPointer<ManagedWindow> window_;
};

}  // namespace corvanel
