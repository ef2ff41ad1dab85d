#pragma once

#include "model/EQPreset.h"
#include "ui/kit/AppContext.h"

#include <QList>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QSlider;

namespace corvanel {

class EqualizerService;
class AudioService;
class GlowIconButton;
class EQVerticalSlider;

// The equalizer section: preamp slider (half-dB steps), ten band sliders,
// on/off, reset and the preset menu. Enabled means the setting
// "EqualizerEnabled"; switching it attaches or detaches the equalizer on the
// player's audio engine. Everything shown is read live from the service.
class EqualizerView : public QWidget {
    Q_OBJECT
public:
    // `equalizer`: the shared service when null; `audio`: the player's.
    EqualizerView(const AppContext& context, EqualizerService* equalizer = nullptr, AudioService* audio = nullptr,
                  QWidget* parent = nullptr);

    static QString bandLabel(int index);
    EQPreset selectedPreset() const { return selectedPreset_; }
    QSlider* preampSlider() const { return preamp_; }
    QLabel* preampText() const { return preampText_; }
    EQVerticalSlider* bandSlider(int index) const { return bands_.value(index); }
    QLabel* bandValueLabel(int index) const { return bandValues_.value(index); }
    GlowIconButton* powerButton() const { return power_; }
    GlowIconButton* resetButton() const { return reset_; }
    QPushButton* presetButton() const { return preset_; }
    QMenu* presetMenu() const { return presetMenu_; }
    bool isEnabledSetting() const;

    void togglePower();
    void resetBands();
    void choosePreset(EQPreset preset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppContext context_;
    EqualizerService* equalizer_;
    AudioService* audio_;
    EQPreset selectedPreset_ = EQPreset::flat;
    QSlider* preamp_ = nullptr;
    QLabel* preampText_ = nullptr;
    QList<EQVerticalSlider*> bands_;
    QList<QLabel*> bandValues_;
    GlowIconButton* power_ = nullptr;
    GlowIconButton* reset_ = nullptr;
    QPushButton* preset_ = nullptr;
    QMenu* presetMenu_ = nullptr;
};

}  // namespace corvanel
