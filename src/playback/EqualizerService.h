#pragma once

#include "model/EQPreset.h"
#include "platform/dispatch/Clock.h"

#include <QList>
#include <QObject>
#include <array>
#include <memory>

namespace corvanel {

class EqualizerNode;
class SettingsManager;

// The ten-band graphic equalizer of the audio backend: on/off, preamp, band
// gains and the chosen preset. Keeps its node in step with them and saves
// them into the settings one second after the last change. Main thread only.
class EqualizerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(double preamp READ preamp WRITE setPreamp NOTIFY preampChanged)
    Q_PROPERTY(QList<double> bands READ bands WRITE setBands NOTIFY bandsChanged)
public:
    static constexpr int kBandCount = 10;
    static constexpr double kGainLimit = 12.0;
    static constexpr double kAutoSaveDelay = 1.0;
    static constexpr double kPresetTolerance = 0.1;
    // Centre frequency of each band in Hz.
    static const std::array<float, kBandCount>& frequencies();

    // Loads the stored values from `settings` (the shared settings when null).
    explicit EqualizerService(SettingsManager* settings = nullptr, QObject* parent = nullptr);
    ~EqualizerService() override;

    static EqualizerService& shared();
    // Replaces the shared instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<EqualizerService> service);

    bool isEnabled() const { return isEnabled_; }
    // A different value switches the node's bypass and schedules a save.
    void setIsEnabled(bool enabled);
    double preamp() const { return preamp_; }
    // A different value sets the node's global gain (limited to ±12 dB) and schedules a save.
    void setPreamp(double dB);
    QList<double> bands() const { return bands_; }
    // A different list of ten gains sets the node's band gains (each limited
    // to ±12 dB) and schedules a save. A list of another length is ignored.
    void setBands(const QList<double>& bands);
    EQPreset currentPreset() const { return currentPreset_; }
    // Changes only the published preset: no gains, no save.
    void setCurrentPreset(EQPreset preset);
    // The preset, its preamp and its band gains, with their effects.
    void applyPreset(EQPreset preset);

    // The node the audio backend puts into its chain.
    const std::shared_ptr<EqualizerNode>& eqNode() const { return eqNode_; }
    bool isAutoSavePending() const { return autoSaveTimer_.isValid(); }

    // The preset text a save stores for these values: the preset's raw name
    // when preamp and every band are within 0.1 dB of its row, else "custom".
    static QString presetText(EQPreset preset, double preamp, const QList<double>& bands);

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void preampChanged(double dB);
    void bandsChanged(const QList<double>& bands);
    void currentPresetChanged(corvanel::EQPreset preset);

private:
    void loadFromSettings();
    void applyAllToNode();
    void scheduleAutoSave();
    void saveToSettings();

    bool isEnabled_ = true;
    double preamp_ = 0.0;
    QList<double> bands_;
    EQPreset currentPreset_ = EQPreset::flat;
    std::shared_ptr<EqualizerNode> eqNode_;
    TimerHandle autoSaveTimer_;
    SettingsManager* settings_;
};

}  // namespace corvanel
