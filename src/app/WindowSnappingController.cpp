/*
 * Keeps auxiliary windows attached to the main window by turning move and resize reports into
 * placements through WindowSystem. A user's move drops the window's snapped state and starts a
 * delayed check, which may snap it to an edge and record that in snappedWindows_. Moves of the
 * main window are summed and applied to the snapped windows once per tick, while its resizes
 * recompute each place from the recorded edge. The program's own placements are reported back as
 * moves too, so each is marked and its target stored first, and windowDidMove ignores what
 * matches.
 */
#include "app/WindowSnappingController.h"

#include "ui/kit/FrameTicker.h"
#include "ui/kit/WindowSystem.h"

#include <QApplication>
#include <QWidget>
#include <cmath>

namespace corvanel {
namespace {
QSizeF sizeOf(QWidget* w) { return WindowSystem::shared().frame(w).size(); }
QRectF frameOf(QWidget* w) { return WindowSystem::shared().frame(w); }
// Half a unit of tolerance per axis absorbs the rounding of the glide: a target x of 140.4 ends at
// 140, which is 0.4 away and still counts as the same place.
bool near(const QPointF& a, const QPointF& b) { return std::abs(a.x() - b.x()) <= 0.5 && std::abs(a.y() - b.y()) <= 0.5; }
}  // namespace

WindowSnappingController::WindowSnappingController(SnappingConfig config, QObject* parent)
    : QObject(parent), config_(config) {}

WindowSnappingController::~WindowSnappingController() { reset(); }

void WindowSnappingController::setEnabled(bool enabled) {
    // Only a change from off to on with a main window set goes through the states; other calls
    // just store the flag.
    if (enabled && !isEnabled_ && mainWindow_) {
        // Moves made while switched off are not followed afterwards.
        const QRectF main = frameOf(mainWindow_);
        lastMainWindowFrame_ = main;
        for (auto it = snappedWindows_.begin(); it != snappedWindows_.end();) {
            QWidget* window = it.value().window;
            // The place is worked out afresh from the stored edge and compared with where the
            // window is now. A destroyed window fails the first test, so its frame is not read.
            const bool inPlace =
                window && near(frameOf(window).topLeft(),
                               WindowGeometry::snappedOrigin(it.value().snappedEdge, main, sizeOf(window),
                                                             frameOf(window).topLeft()));
            if (inPlace) {
                it.value().mainWindowFrame = main;
                ++it;
            } else {
                it = snappedWindows_.erase(it);
            }
        }
    }
    isEnabled_ = enabled;
}

void WindowSnappingController::setMainWindow(QWidget* window) {
    if (window) {
        mainWindow_ = window;
        lastMainWindowFrame_ = frameOf(window);
        return;
    }
    mainWindow_ = nullptr;
    reset();
}

void WindowSnappingController::reset() {
    lastMainWindowFrame_.reset();
    pendingMainWindowDelta_ = QPointF();
    isFollowUpdateScheduled_ = false;
    for (auto& item : evaluationItems_)
        item.cancel();
    for (auto& item : programmaticReleaseItems_)
        item.cancel();
    evaluationItems_.clear();
    programmaticReleaseItems_.clear();
    programmaticMoveWindows_.clear();
    programmaticOrigins_.clear();
    snappedWindows_.clear();
}

void WindowSnappingController::registerWindow(QWidget* window) {
    if (!window)
        return;
    if (!snappableIdentifiers.contains(window))
        connect(window, &QObject::destroyed, this, [this, window] {
            // The widget is already being destroyed here, so its address serves only as a key.
            snappableIdentifiers.remove(window);
            unregisterWindow(window);
        });
    snappableIdentifiers.insert(window);
    snapIfNear(window);
}

void WindowSnappingController::deregisterWindow(QWidget* window) {
    snappableIdentifiers.remove(window);
    unregisterWindow(window);
}

bool WindowSnappingController::snapIfNear(QWidget* window) {
    if (!mainWindow_ || !window)
        return false;
    const QRectF main = frameOf(mainWindow_);
    const QRectF frame = frameOf(window);
    const SnappingEdge edge = WindowGeometry::nearestSnapEdge(frame, main, config_.snappingDistance);
    if (edge == SnappingEdge::none)
        return false;
    moveWindow(window, true, WindowGeometry::snappedOrigin(edge, main, frame.size(), frame.topLeft()));
    snappedWindows_.insert(window, SnappingState{window, edge, main, WindowGeometry::alignmentFor(edge)});
    return true;
}

void WindowSnappingController::moveWindow(QWidget* window, bool animated, const QPointF& origin) {
    // The mark must outlast the glide, whose frames are reported as moves: with the defaults it
    // lasts 0.25 + 0.05 = 0.30 s. Mark and target are set before the first setFrame, so a report
    // arriving during that call is already recognised.
    markProgrammaticMove(window, animated ? config_.animationDuration + 0.05 : config_.updateFrequency);
    programmaticOrigins_.insert(window, origin);
    const QRectF start = frameOf(window);
    if (!animated || config_.animationDuration <= 0) {
        animations_.remove(window);
        WindowSystem::shared().setFrame(window, QRectF(origin, start.size()));
        return;
    }
    auto animation = std::make_shared<FrameAnimation>(window);
    animations_.insert(window, animation);
    QPointer<QWidget> guard(window);
    animation->start(config_.animationDuration, [guard, start, origin](double p) {
        if (!guard)
            return;
        // Linear in p between start and target: from x = 100 to 140, p = 0.25 gives 110. The size
        // stays that of the start.
        const QPointF at = start.topLeft() + (origin - start.topLeft()) * p;
        WindowSystem::shared().setFrame(guard, QRectF(QPointF(std::round(at.x()), std::round(at.y())), start.size()));
    });
}

void WindowSnappingController::markProgrammaticMove(QWidget* window, double seconds) {
    programmaticMoveWindows_.insert(window);
    // An earlier release left running would end the mark too soon: marks of 0.30 s set at 0 and
    // again at 0.20 s must last until 0.50 s, not 0.30 s.
    if (programmaticReleaseItems_.contains(window))
        programmaticReleaseItems_[window].cancel();
    programmaticReleaseItems_.insert(window, Clock::shared().schedule(std::max(seconds, 0.0), this, [this, window] {
        programmaticMoveWindows_.remove(window);
        programmaticReleaseItems_.remove(window);
    }));
}

bool WindowSnappingController::isProgrammatic(QWidget* window) const {
    if (programmaticMoveWindows_.contains(window))
        return true;
    const auto it = programmaticOrigins_.find(window);
    return it != programmaticOrigins_.end() && near(frameOf(window).topLeft(), it.value());
}

void WindowSnappingController::windowDidMove(QWidget* window) {
    if (!window || isProgrammatic(window))
        return;
    // Forgotten, because the user may later bring the window back to the very same spot, and that
    // move must count as theirs.
    programmaticOrigins_.remove(window);
    // Dropped before the check is scheduled, since unregisterWindow also cancels a pending check.
    if (snappedWindows_.contains(window))
        unregisterWindow(window);
    scheduleSnapEvaluation(window);
}

void WindowSnappingController::scheduleSnapEvaluation(QWidget* window) {
    if (!snappableIdentifiers.contains(window) || !mainWindow_)
        return;
    // Each move restarts the delay: reports at 0, 0.05 and 0.10 s lead to one check at 0.22 s.
    if (evaluationItems_.contains(window))
        evaluationItems_[window].cancel();
    QPointer<QWidget> guard(window);
    evaluationItems_.insert(window, Clock::shared().schedule(kEvaluationDelay, this, [this, guard, window] {
        evaluationItems_.remove(window);
        if (guard)
            snapIfNear(guard);
    }));
}

void WindowSnappingController::mainWindowDidMove(QWidget* window) {
    if (!window)
        return;
    const QRectF frame = frameOf(window);
    if (lastMainWindowFrame_) {
        const double dx = frame.x() - lastMainWindowFrame_->x();
        const double dy = frame.y() - lastMainWindowFrame_->y();
        if (std::abs(dx) > 0.01 || std::abs(dy) > 0.01) {
            accumulateMainWindowDelta(dx, dy);
            lastMainWindowFrame_ = frame;
            snapNearbyWindows();
        }
    }
    lastMainWindowFrame_ = frame;
}

void WindowSnappingController::accumulateMainWindowDelta(double dx, double dy) {
    // With nothing snapped the travel is thrown away, so a window snapped later does not inherit
    // it.
    if (snappedWindows_.isEmpty()) {
        pendingMainWindowDelta_ = QPointF();
        return;
    }
    // Reports between two ticks add up: 2, 3 and 5 units to the right become one shift of 10.
    pendingMainWindowDelta_ += QPointF(dx, dy);
    if (isFollowUpdateScheduled_)
        return;
    isFollowUpdateScheduled_ = true;
    Clock::shared().schedule(config_.updateFrequency, this, [this] { applyFollowDelta(); });
}

void WindowSnappingController::snapNearbyWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!snappableIdentifiers.contains(window) || !window->isVisible() || snappedWindows_.contains(window))
            continue;
        snapIfNear(window);
    }
}

void WindowSnappingController::applyFollowDelta() {
    // Taken and cleared before any window moves, so movement reported during the loop collects for
    // a new tick.
    const QPointF delta = pendingMainWindowDelta_;
    pendingMainWindowDelta_ = QPointF();
    isFollowUpdateScheduled_ = false;
    if ((std::abs(delta.x()) <= 0.001 && std::abs(delta.y()) <= 0.001) || snappedWindows_.isEmpty())
        return;
    for (auto it = snappedWindows_.begin(); it != snappedWindows_.end();) {
        QWidget* window = it.value().window;
        if (!window) {
            it = snappedWindows_.erase(it);
            continue;
        }
        // Marked first, or the report of this move would look like the user's and unregister the
        // window, removing an entry from the hash being walked.
        markProgrammaticMove(window, config_.updateFrequency);
        const QRectF frame = frameOf(window);
        const QPointF origin = frame.topLeft() + delta;
        programmaticOrigins_.insert(window, origin);
        animations_.remove(window);
        WindowSystem::shared().setFrame(window, QRectF(origin, frame.size()));
        if (mainWindow_)
            it.value().mainWindowFrame = frameOf(mainWindow_);
        ++it;
    }
}

void WindowSnappingController::windowDidResize(QWidget* window) {
    if (!isEnabled_ || !window)
        return;
    if (window == mainWindow_) {
        // The new frame becomes the base, so the next move report yields only the travel since
        // this resize.
        lastMainWindowFrame_ = frameOf(window);
        followMainWindow();
        return;
    }
    if (snappableIdentifiers.contains(window) && !programmaticMoveWindows_.contains(window) &&
        snappedWindows_.contains(window))
        realign(window);
}

void WindowSnappingController::followMainWindow() {
    for (auto it = snappedWindows_.begin(); it != snappedWindows_.end();) {
        if (!it.value().window) {
            it = snappedWindows_.erase(it);
            continue;
        }
        realign(it.value().window);
        ++it;
    }
}

void WindowSnappingController::realign(QWidget* window) {
    // A resize shifts the edges by different amounts, so the place is worked out from the stored
    // edge instead of by adding a delta.
    auto it = snappedWindows_.find(window);
    if (it == snappedWindows_.end() || !mainWindow_)
        return;
    const QRectF main = frameOf(mainWindow_);
    const QRectF frame = frameOf(window);
    const QPointF origin = WindowGeometry::snappedOrigin(it.value().snappedEdge, main, frame.size(), frame.topLeft());
    it.value().mainWindowFrame = main;
    it.value().alignedEdges = WindowGeometry::alignmentFor(it.value().snappedEdge);
    moveWindow(window, false, origin);
}

void WindowSnappingController::unregisterWindow(QWidget* window) {
    // The pointer is used only as a key, which lets the destroyed handler call this. Both timers
    // are cancelled so that neither acts later on state that has been dropped.
    snappedWindows_.remove(window);
    if (evaluationItems_.contains(window))
        evaluationItems_.take(window).cancel();
    if (programmaticReleaseItems_.contains(window))
        programmaticReleaseItems_.take(window).cancel();
    programmaticMoveWindows_.remove(window);
    programmaticOrigins_.remove(window);
    animations_.remove(window);
}

}  // namespace corvanel
