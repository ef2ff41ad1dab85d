/*
 * Keeps watched windows on a visible screen, stores their frames after a delay and works out where
 * a window first appears. A move is limited to the screen first, then passed to snapping, then
 * scheduled for saving; a resize skips the screen limit. Pending saves are held per window in
 * positionSaveWorkItems_, where a new event replaces the earlier one. When a window opens,
 * placeNewWindow acts only if no frame is stored, and restoreSavedFrame only if one is.
 */
#include "app/WindowFrameKeeper.h"

#include "app/ManagedWindow.h"
#include "app/WindowConfig.h"
#include "app/WindowGeometry.h"
#include "app/WindowSnappingController.h"
#include "model/SettingsManager.h"
#include "ui/kit/WindowSystem.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {
namespace {
QRectF frameOf(const QWidget* w) { return WindowSystem::shared().frame(w); }
}  // namespace

WindowFrameKeeper::WindowFrameKeeper(SettingsManager& settings, WindowSnappingController& snapping,
                                     std::function<QWidget*()> mainWindow)
    : settings_(settings), snapping_(snapping), mainWindow_(std::move(mainWindow)) {}

WindowFrameKeeper::~WindowFrameKeeper() {
    // A pending save calls back into this object, so none may remain once it is gone.
    for (auto& item : positionSaveWorkItems_)
        item.cancel();
}

void WindowFrameKeeper::watch(ManagedWindow* window) {
    connect(window, &ManagedWindow::moved, this, &WindowFrameKeeper::windowDidMove);
    connect(window, &ManagedWindow::resized, this, &WindowFrameKeeper::windowDidResize);
}

void WindowFrameKeeper::unwatch(ManagedWindow* window) {
    // Ends the signals only; a save already scheduled still runs unless cancelFrameSave drops it.
    if (window)
        window->disconnect(this);
}

void WindowFrameKeeper::windowDidMove(ManagedWindow* window) {
    constrainToVisibleScreen(window);
    if (snapping_.isEnabled()) {
        if (window == snapping_.mainWindow())
            snapping_.mainWindowDidMove(window);
        else if (snapping_.snappableIdentifiers.contains(window))
            snapping_.windowDidMove(window);
    }
    scheduleFrameSave(window);
}

void WindowFrameKeeper::windowDidResize(ManagedWindow* window) {
    snapping_.windowDidResize(window);
    scheduleFrameSave(window);
}

// ---------------------------------------------------------------- saved frames

void WindowFrameKeeper::cancelFrameSave(QWidget* window) {
    if (positionSaveWorkItems_.contains(window))
        positionSaveWorkItems_.take(window).cancel();
}

void WindowFrameKeeper::scheduleFrameSave(QWidget* window) {
    auto* managed = qobject_cast<ManagedWindow*>(window);
    if (!managed || managed->identifier().isEmpty())
        return;
    // Each event restarts the delay, and saveFrame reads the frame when it ends, so a burst of
    // moves is stored once, at its last position.
    cancelFrameSave(window);
    // The window may be destroyed during the delay. The guard then skips the save, while the raw
    // pointer serves only as the key to remove.
    QPointer<ManagedWindow> guard(managed);
    const QString identifier = managed->identifier();
    positionSaveWorkItems_.insert(window,
                                  Clock::shared().schedule(kPositionSaveDelay, this, [this, guard, window, identifier] {
                                      if (guard)
                                          saveFrame(guard, identifier);
                                      positionSaveWorkItems_.remove(window);
                                  }));
}

void WindowFrameKeeper::saveFrame(const QWidget* window, const QString& identifier) {
    if (identifier.startsWith(WindowIdentifiers::kExplanationPrefix))
        return;
    // A full-screen window keeps the frame it goes back to, not the screen's.
    QRectF frame = frameOf(window);
    if (window->isFullScreen() && window->normalGeometry().isValid())
        frame = QRectF(window->normalGeometry());
    settings_.saveWindowFrame(frame, identifier);
}

void WindowFrameKeeper::restoreSavedFrame(QWidget* window, const QString& identifier, bool useSavedSize) {
    if (!window)
        return;
    const auto saved = settings_.savedWindowFrame(identifier);
    if (!saved)
        return;
    const QSizeF minimum(window->minimumWidth(), window->minimumHeight());
    // Without useSavedSize only the position comes from the settings and the window keeps its
    // present size. Either way the minimum holds: a saved 300 by 200 with a minimum of 400 by 250
    // becomes 400 by 250.
    QSizeF size = useSavedSize ? saved->size() : frameOf(window).size();
    size = size.expandedTo(minimum);
    QRectF rect =
        WindowGeometry::fitFrameToScreens(QRectF(saved->topLeft(), size), WindowSystem::shared().visibleFrames(),
                                          WindowSystem::shared().mainVisibleFrame());
    // Applied again in case fitting returned a smaller size; the minimum wins over the fit.
    rect.setSize(rect.size().expandedTo(minimum));
    WindowSystem::shared().setFrame(window, rect);
}

// ---------------------------------------------------------------- placement

void WindowFrameKeeper::placeNewWindow(QWidget* window, const QString& identifier) {
    // A saved frame is put back by the caller.
    if (settings_.savedWindowFrame(identifier))
        return;
    if (const auto origin = defaultOrigin(identifier, window)) {
        QWidget* main = mainWindow_();
        const auto visible = WindowSystem::shared().visibleFrameOf(main) ? WindowSystem::shared().visibleFrameOf(main)
                                                                         : WindowSystem::shared().mainVisibleFrame();
        QRectF rect(*origin, frameOf(window).size());
        if (visible)
            rect = WindowGeometry::clampFrameToVisibleFrame(rect, *visible);
        WindowSystem::shared().setFrame(window, rect);
    } else {
        centerOnMainScreen(window);
    }
}

void WindowFrameKeeper::centerOnMainScreen(QWidget* window) {
    // In a visible area of 1920 by 1040 starting at 0, 0, a window of 800 by 600 lands at 960 -
    // 400 = 560 and 520 - 300 = 220. With no visible frame it stays where it is.
    if (const auto visible = WindowSystem::shared().mainVisibleFrame()) {
        const QSizeF size = frameOf(window).size();
        WindowSystem::shared().setFrame(window,
                                        QRectF(visible->center() - QPointF(size.width() / 2, size.height() / 2), size));
    }
}

std::optional<QPointF> WindowFrameKeeper::defaultOrigin(const QString& identifier, const QWidget* window) const {
    QWidget* main = mainWindow_();
    if (!main || !window)
        return std::nullopt;
    // WindowGeometry gets the part after the common prefix, such as djAgent; an identifier without
    // the prefix is passed whole.
    const QString suffix = identifier.startsWith(WindowIdentifiers::kPrefix)
                               ? identifier.mid(WindowIdentifiers::kPrefix.size())
                               : identifier;
    return WindowGeometry::defaultOrigin(suffix, frameOf(main), frameOf(window).size());
}

void WindowFrameKeeper::ensureOnScreen(QWidget* window) {
    auto visible = WindowSystem::shared().visibleFrameOf(window);
    if (!visible)
        visible = WindowSystem::shared().mainVisibleFrame();
    if (!visible)
        return;
    const QRectF frame = frameOf(window);
    if (WindowGeometry::isInside(frame, *visible))
        return;
    const QRectF clamped = WindowGeometry::clampFrameToVisibleFrame(frame, *visible);
    // Only the corner is taken from the clamped frame, so a window larger than the screen keeps
    // its size.
    WindowSystem::shared().setFrame(window, QRectF(clamped.topLeft(), frame.size()));
}

void WindowFrameKeeper::constrainToVisibleScreen(QWidget* window) {
    auto visible = WindowSystem::shared().visibleFrameOf(window);
    if (!visible)
        visible = WindowSystem::shared().mainVisibleFrame();
    if (!visible || windowsBeingConstrained_.contains(window))
        return;
    // Setting the frame below can raise moved and lead back here; this entry makes the inner call
    // return early.
    windowsBeingConstrained_.insert(window);
    WindowGeometry::GroupMargins margins;
    // For the main window the snapped neighbours count as margins, so the limit takes in the whole
    // group.
    if (window == mainWindow_()) {
        for (const auto& state : snapping_.snappedWindows()) {
            if (!state.window)
                continue;
            const QRectF f = frameOf(state.window);
            switch (state.snappedEdge) {
                case WindowGeometry::SnappingEdge::left:
                    // The largest neighbour on an edge decides, not the sum: widths of 300 and 250
                    // on the left give a margin of 301. Left and right use widths, top and bottom
                    // heights.
                    margins.left = std::max(margins.left, f.width() + 1);
                    break;
                case WindowGeometry::SnappingEdge::right:
                    margins.right = std::max(margins.right, f.width() + 1);
                    break;
                case WindowGeometry::SnappingEdge::top:
                    margins.top = std::max(margins.top, f.height() + 1);
                    break;
                case WindowGeometry::SnappingEdge::bottom:
                    margins.bottom = std::max(margins.bottom, f.height() + 1);
                    break;
                case WindowGeometry::SnappingEdge::none:
                    break;
            }
        }
    }
    const QRectF frame = frameOf(window);
    if (const auto origin = WindowGeometry::constrainedOrigin(frame, *visible, margins))
        WindowSystem::shared().setFrame(window, QRectF(*origin, frame.size()));
    // Must follow each insertion, or later moves of this window would no longer be constrained.
    windowsBeingConstrained_.remove(window);
}

}  // namespace corvanel
