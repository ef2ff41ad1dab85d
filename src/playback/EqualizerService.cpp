/*
 * Holds the equalizer's switch, preamp and band gains and mirrors them into the audio node. A
 * setter that sees a different value stores it as given, hands the node a limited copy, restarts
 * the save timer and emits its signal last. Loading runs through the same setters, so stored
 * values that differ from the defaults schedule a save as well.
 */
#include "playback/EqualizerService.h"

#include "model/SettingsManager.h"
#include "platform/media/EqualizerNode.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

std::unique_ptr<EqualizerService>& sharedSlot() {
    static std::unique_ptr<EqualizerService> instance;
    return instance;
}

// Limits a gain to ±12 dB, so 15.0 becomes 12.0. std::clamp lets NaN through, which is why the
// callers test for it first.
float nodeGain(double dB) { return float(std::clamp(dB, -EqualizerService::kGainLimit, EqualizerService::kGainLimit)); }

}  // namespace

const std::array<float, EqualizerService::kBandCount>& EqualizerService::frequencies() {
    static const std::array<float, kBandCount> values{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    return values;
}

EqualizerService::EqualizerService(SettingsManager* settings, QObject* parent)
    : QObject(parent),
      bands_(kBandCount, 0.0),
      eqNode_(std::make_shared<EqualizerNode>(kBandCount)),
      settings_(settings ? settings : &SettingsManager::shared()) {
    for (int i = 0; i < kBandCount; ++i)
        eqNode_->setBand(i, EqualizerNode::Band{frequencies()[size_t(i)], 1.0f, 0.0f, false});
    eqNode_->setBypass(false);
    loadFromSettings();
}

// The timer's callback uses this object, so it must not outlive it.
EqualizerService::~EqualizerService() { autoSaveTimer_.cancel(); }

EqualizerService& EqualizerService::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<EqualizerService>();
    return *slot;
}

// The former instance is destroyed here, so references taken from shared() before this call no
// longer hold.
void EqualizerService::setShared(std::unique_ptr<EqualizerService> service) { sharedSlot() = std::move(service); }

void EqualizerService::setIsEnabled(bool enabled) {
    if (enabled == isEnabled_)
        return;
    isEnabled_ = enabled;
    eqNode_->setBypass(!enabled);
    scheduleAutoSave();
    Q_EMIT isEnabledChanged(enabled);
}

void EqualizerService::setPreamp(double dB) {
    // A stored or written value that is not a number equals nothing; keep the
    // node on a defined gain.
    if (dB == preamp_ || (std::isnan(dB) && std::isnan(preamp_)))
        return;
    preamp_ = dB;
    eqNode_->setGlobalGain(std::isnan(dB) ? 0.0f : nodeGain(dB));
    scheduleAutoSave();
    Q_EMIT preampChanged(dB);
}

void EqualizerService::setBands(const QList<double>& bands) {
    if (bands.size() != kBandCount || bands == bands_)
        return;
    bands_ = bands;
    for (int i = 0; i < kBandCount; ++i)
        eqNode_->setBandGain(i, std::isnan(bands_[i]) ? 0.0f : nodeGain(bands_[i]));
    scheduleAutoSave();
    Q_EMIT bandsChanged(bands_);
}

void EqualizerService::setCurrentPreset(EQPreset preset) {
    if (preset == currentPreset_)
        return;
    currentPreset_ = preset;
    Q_EMIT currentPresetChanged(preset);
}

// The preset changes first, so listeners to the preamp and band signals already find the new
// currentPreset(). Both later setters restart the same timer, which leads to one save, not two.
void EqualizerService::applyPreset(EQPreset preset) {
    setCurrentPreset(preset);
    setPreamp(corvanel::preamp(preset));
    const auto& gains = bandGains(preset);
    setBands(QList<double>(gains.begin(), gains.end()));
}

void EqualizerService::loadFromSettings() {
    setIsEnabled(settings_->equalizerEnabled());
    setPreamp(settings_->equalizerPreamp());
    QList<double> stored = settings_->equalizerBands();
    // setBands() ignores a list of another length, so a short one is padded with 0 dB and a long
    // one cut to ten.
    stored.resize(kBandCount, 0.0);
    setBands(stored);
    if (const auto preset = fromRawValue<EQPreset>(settings_->equalizerPreset()))
        setCurrentPreset(*preset);
    // The setters return early when a stored value equals the member's default; this brings the
    // node in step in that case too.
    applyAllToNode();
}

void EqualizerService::applyAllToNode() {
    eqNode_->setBypass(!isEnabled_);
    eqNode_->setGlobalGain(std::isnan(preamp_) ? 0.0f : nodeGain(preamp_));
    for (int i = 0; i < kBandCount; ++i)
        eqNode_->setBandGain(i, std::isnan(bands_[i]) ? 0.0f : nodeGain(bands_[i]));
}

void EqualizerService::scheduleAutoSave() {
    // Each change restarts the delay: changes at 0 s and 0.6 s lead to one save at 1.6 s.
    autoSaveTimer_.cancel();
    autoSaveTimer_ = Clock::shared().schedule(kAutoSaveDelay, this, [this] {
        autoSaveTimer_ = TimerHandle();
        saveToSettings();
    });
}

QString EqualizerService::presetText(EQPreset preset, double preamp, const QList<double>& bands) {
    // Inclusive: a difference of 0.1 dB written in decimal still matches.
    const double tolerance = kPresetTolerance + 1e-9;
    // The size test also guards the loop, which would otherwise read past a short list. A NaN
    // fails the comparison and so gives "custom".
    bool matches = std::fabs(preamp - corvanel::preamp(preset)) <= tolerance && bands.size() == kBandCount;
    const auto& gains = bandGains(preset);
    for (int i = 0; matches && i < kBandCount; ++i)
        matches = std::fabs(bands[i] - gains[size_t(i)]) <= tolerance;
    return matches ? rawValue(preset) : QStringLiteral("custom");
}

void EqualizerService::saveToSettings() {
    settings_->setEqualizerEnabled(isEnabled_);
    settings_->setEqualizerPreamp(preamp_);
    // The text follows the values: with a preset chosen and one band then moved by 0.5 dB,
    // "custom" is stored while currentPreset_ keeps the preset.
    settings_->setEqualizerPreset(presetText(currentPreset_, preamp_, bands_));
    for (int i = 0; i < kBandCount; ++i)
        settings_->setEqualizerBand(i, bands_[i]);
}

}  // namespace corvanel
