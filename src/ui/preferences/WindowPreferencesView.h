#pragma once

#include "stage/VisualizerMode.h"
#include "ui/kit/AppContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;

namespace corvanel {

class PreferenceSwitch;
class WindowControls;

// Window snapping (switch and distance, only through the window manager)
// and the player window's visualizer mode, with static previews.
class WindowPreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit WindowPreferencesView(const AppContext& context, QWidget* parent = nullptr);

    PreferenceSwitch* snappingSwitch() const { return snapping_; }
    QWidget* distanceControls() const { return distanceControls_; }
    QLabel* distanceLabel() const { return distanceLabel_; }
    QSlider* distanceSlider() const { return slider_; }
    // Album art, then spectrum.
    const QList<QAbstractButton*>& modeCards() const { return cards_; }
    QPushButton* resetButton() const { return reset_; }

    void resetToDefaults();

private:
    void refresh();
    void chooseMode(VisualizerMode mode);

    AppContext context_;
    WindowControls& windows_;
    PreferenceSwitch* snapping_ = nullptr;
    QWidget* distanceControls_ = nullptr;
    QLabel* distanceLabel_ = nullptr;
    QSlider* slider_ = nullptr;
    QList<QAbstractButton*> cards_;
    QPushButton* reset_ = nullptr;
};

}  // namespace corvanel
