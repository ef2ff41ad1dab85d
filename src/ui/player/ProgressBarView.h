#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace corvanel {

class GlowSlider;
class PlayerControlsModel;

// The seek bar: the elapsed time on a seven-segment read-out, a glowing
// slider that seeks on every click and drag move, and the playback-speed
// menu at the trailing end of the time line. Its own copy of the time and
// duration follows the player's time updates.
class ProgressBarView : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBarView(PlayerControlsModel& player, QWidget* parent = nullptr);

    double displayCurrentTime() const { return displayCurrentTime_; }
    double displayDuration() const { return displayDuration_; }
    bool showsSpeedControl() const;
    void selectSpeed(float speed);

    GlowSlider* slider() const { return slider_; }
    QToolButton* speedButton() const { return speedButton_; }
    QMenu* speedMenu() const { return speedMenu_; }
    QString readoutText() const;

private:
    void apply(double currentTime, double duration);
    void refreshSpeed();

    PlayerControlsModel& player_;
    double displayCurrentTime_ = 0.0;
    double displayDuration_ = 0.0;
    QLabel* readout_;
    QToolButton* speedButton_;
    QMenu* speedMenu_;
    GlowSlider* slider_;
};

}  // namespace corvanel
