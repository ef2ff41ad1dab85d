#pragma once

#include "platform/dispatch/Clock.h"
#include "ui/player/PlayerControlLogic.h"

#include <QWidget>
#include <optional>

namespace corvanel {

class PlayerControlsModel;

// The volume meter: a column of bars lit from the bottom up with the stored
// volume, 5 % a bar. A click on a bar sets that bar's level; the wheel over
// the column nudges it (away from the user raises). Changes light or darken
// the bars one after another, upwards when rising, downwards when falling.
// Keyboard: Up/Down step like one wheel notch.
class VerticalVolumeControl : public QWidget {
    Q_OBJECT
public:
    VerticalVolumeControl(PlayerControlsModel& player, int scaleCount = 20, double scaleHeight = 2,
                          double scaleWidth = 8, QWidget* parent = nullptr);

    const VolumeMeter& meter() const { return meter_; }
    std::optional<int> hoveredScaleIndex() const { return hovered_; }
    double previousVolume() const { return previousVolume_; }
    // How lit bar `index` is drawn now (0 dark ... 1 lit).
    double litAmount(int index) const;
    void setVolumeFromScale(int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::optional<int> indexAt(const QPointF& point) const;
    void volumeChanged();
    void animate();

    PlayerControlsModel& player_;
    VolumeMeter meter_;
    double scaleHeight_;
    double scaleWidth_;
    std::optional<int> hovered_;
    double previousVolume_ = 0.7;
    double changeTime_ = -1e9;   // when the lit flags last changed
    double changeFrom_ = 0.0;    // the volume they changed from
    int frameId_ = 0;
    TimerHandle previousUpdate_;
};

}  // namespace corvanel
