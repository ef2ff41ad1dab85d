#pragma once

#include "ui/kit/AppContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;

namespace corvanel {

class PreferenceSwitch;
class SettingsManager;

// Fade transitions, loudness normalisation with its target presets and the
// peak limiter. Each control goes through its setting's setter, which pushes
// the value into the player, the engine and the loudness scanner.
class AudioPreferencesView : public QWidget {
    Q_OBJECT
public:
    explicit AudioPreferencesView(const AppContext& context, QWidget* parent = nullptr);

    PreferenceSwitch* fadeSwitch() const { return fade_; }
    PreferenceSwitch* loudnessSwitch() const { return loudness_; }
    PreferenceSwitch* limiterSwitch() const { return limiter_; }
    QWidget* targetCard() const { return card_; }
    const QList<QAbstractButton*>& presetRows() const { return presetRows_; }

private:
    void refresh();

    AppContext context_;
    SettingsManager& settings_;
    PreferenceSwitch* fade_ = nullptr;
    PreferenceSwitch* loudness_ = nullptr;
    PreferenceSwitch* limiter_ = nullptr;
    QWidget* card_ = nullptr;
    QList<QAbstractButton*> presetRows_;
};

}  // namespace corvanel
