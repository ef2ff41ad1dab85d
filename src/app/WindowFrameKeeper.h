#pragma once

#include "platform/dispatch/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace corvanel {

class ManagedWindow;
class SettingsManager;
class WindowSnappingController;

// Where the windows stand: a new window's first place, kept on its screen
// while it moves, snapped to the main window, and its frame saved a moment
// after it stops moving and put back when it opens again. Main thread only.
class WindowFrameKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr double kPositionSaveDelay = 0.3;

    // `mainWindow`: the main window now (null while there is none).
    WindowFrameKeeper(SettingsManager& settings, WindowSnappingController& snapping,
                      std::function<QWidget*()> mainWindow);
    ~WindowFrameKeeper() override;

    // Follows the window's moves and resizes until unwatch().
    void watch(ManagedWindow* window);
    void unwatch(ManagedWindow* window);

    // ---- saved frames ----
    void scheduleFrameSave(QWidget* window);
    void cancelFrameSave(QWidget* window);
    // Now; explanation windows keep no frame.
    void saveFrame(const QWidget* window, const QString& identifier);
    void restoreSavedFrame(QWidget* window, const QString& identifier, bool useSavedSize);

    // ---- placement ----
    // A new window without a saved frame: beside the main window, or centred.
    void placeNewWindow(QWidget* window, const QString& identifier);
    void centerOnMainScreen(QWidget* window);
    std::optional<QPointF> defaultOrigin(const QString& identifier, const QWidget* window) const;
    void ensureOnScreen(QWidget* window);
    // Keeps the window, and for the main window the windows snapped to it, on
    // its screen.
    void constrainToVisibleScreen(QWidget* window);

private:
    void windowDidMove(ManagedWindow* window);
    void windowDidResize(ManagedWindow* window);

    SettingsManager& settings_;
    WindowSnappingController& snapping_;
    std::function<QWidget*()> mainWindow_;
    QHash<QWidget*, TimerHandle> positionSaveWorkItems_;
    QSet<QWidget*> windowsBeingConstrained_;
};

}  // namespace corvanel
