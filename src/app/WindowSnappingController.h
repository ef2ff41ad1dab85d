#pragma once

#include "app/WindowGeometry.h"
#include "platform/dispatch/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class QWidget;

namespace corvanel {

class FrameAnimation;

struct SnappingConfig {
    double snappingDistance = 40.0;
    double animationDuration = 0.25;
    double updateFrequency = 1.0 / 60.0;
};

// Snaps auxiliary windows to the main window: a window dropped near one of
// its edges glides flush against it 0.12 s after it comes to rest, and snapped
// windows follow the main window while it moves or resizes. Delays run on the
// monotonic clock, the glide on the frame ticker. Main thread only.
class WindowSnappingController : public QObject {
    Q_OBJECT
public:
    using SnappingEdge = WindowGeometry::SnappingEdge;

    struct SnappingState {
        QPointer<QWidget> window;
        SnappingEdge snappedEdge = SnappingEdge::none;
        QRectF mainWindowFrame;
        int alignedEdges = 0;
    };

    static constexpr double kEvaluationDelay = 0.12;

    explicit WindowSnappingController(SnappingConfig config, QObject* parent = nullptr);
    ~WindowSnappingController() override;

    const SnappingConfig& config() const { return config_; }
    void setSnappingDistance(double distance) { config_.snappingDistance = distance; }

    bool isEnabled() const { return isEnabled_; }
    // Switching on again starts from the main window's present frame and
    // keeps only the snapped states whose windows still sit in place.
    void setEnabled(bool enabled);

    QWidget* mainWindow() const { return mainWindow_; }
    void setMainWindow(QWidget* window);

    QSet<QWidget*> snappableIdentifiers;
    const QHash<QWidget*, SnappingState>& snappedWindows() const { return snappedWindows_; }
    bool isSnapped(QWidget* window) const { return snappedWindows_.contains(window); }
    std::optional<QRectF> lastMainWindowFrame() const { return lastMainWindowFrame_; }

    void mainWindowDidMove(QWidget* window);
    void windowDidMove(QWidget* window);
    void windowDidResize(QWidget* window);
    void unregisterWindow(QWidget* window);
    bool snapIfNear(QWidget* window);
    // Registration helper: snappable, then snapped at once when near.
    void registerWindow(QWidget* window);
    // Deregistration helper: no longer snappable, state dropped.
    void deregisterWindow(QWidget* window);

private:
    void moveWindow(QWidget* window, bool animated, const QPointF& origin);
    void markProgrammaticMove(QWidget* window, double seconds);
    void scheduleSnapEvaluation(QWidget* window);
    void accumulateMainWindowDelta(double dx, double dy);
    void snapNearbyWindows();
    void applyFollowDelta();
    void followMainWindow();
    void realign(QWidget* window);
    void reset();
    bool isProgrammatic(QWidget* window) const;

    SnappingConfig config_;
    bool isEnabled_ = true;
    QPointer<QWidget> mainWindow_;
    QHash<QWidget*, SnappingState> snappedWindows_;
    QHash<QWidget*, TimerHandle> evaluationItems_;
    QSet<QWidget*> programmaticMoveWindows_;
    QHash<QWidget*, TimerHandle> programmaticReleaseItems_;
    // Where the program last put each window: the window system reports that
    // move later, sometimes after the mark has expired.
    QHash<QWidget*, QPointF> programmaticOrigins_;
    QHash<QWidget*, std::shared_ptr<FrameAnimation>> animations_;
    std::optional<QRectF> lastMainWindowFrame_;
    QPointF pendingMainWindowDelta_;
    bool isFollowUpdateScheduled_ = false;
};

}  // namespace corvanel
