#pragma once

#include "platform/dispatch/Clock.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvanel {

// Hides the controls drawn over a full-screen video or stage scene, and the
// pointer over that window, 3 s after the last activity in it; any click,
// pointer move, key press or wheel turn in the tracked window brings both
// back. Only the tracked window's pointer is blanked, so the pointer shows
// everywhere else. Main thread only.
class PlaybackVisualChromeVisibility : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(int activityGeneration READ activityGeneration NOTIFY activityGenerationChanged)
public:
    static constexpr double kHideDelay = 3.0;

    explicit PlaybackVisualChromeVisibility(QObject* parent = nullptr);
    ~PlaybackVisualChromeVisibility() override;
    static PlaybackVisualChromeVisibility& shared();

    bool isVisible() const { return isVisible_; }
    int activityGeneration() const { return activityGeneration_; }
    bool isTracking() const { return tracking_; }
    bool cursorIsHidden() const { return cursorIsHidden_; }
    QWidget* trackedWindow() const { return trackedWindow_; }

    void startTracking(QWidget* window);
    void stopTracking();
    void registerActivity();
    void scheduleHide();

Q_SIGNALS:
    void isVisibleChanged(bool visible);
    void activityGenerationChanged(int generation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setVisible(bool visible);
    void showCursor();
    void hideCursor();

    bool isVisible_ = true;
    int activityGeneration_ = 0;
    bool tracking_ = false;
    bool cursorIsHidden_ = false;
    QPointer<QWidget> trackedWindow_;
    QPointer<QWidget> cursorWindow_;
    TimerHandle hideWorkItem_;
    const QEvent* lastEvent_ = nullptr;
};

}  // namespace corvanel
