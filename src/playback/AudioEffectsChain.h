#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class AudioEngine;
class AudioOutputLevel;
class AudioService;
class BiquadEqualizer;
class EqualizerNode;
class EqualizerService;
class OutputStage;

// The audio backend's processing chain: time-pitch at the playback rate, the
// equalizer, the peak limiter. Which of them are in the chain follows the
// settings; a change that adds or removes one rebuilds the chain around
// playback (stop, rebuild, resume at the same position). Main thread.
class AudioEffectsChain {
public:
    // Installs its stages on `engine`; `service` is paused and resumed around rebuilds.
    AudioEffectsChain(AudioService& service, AudioEngine& engine, AudioOutputLevel& level);
    ~AudioEffectsChain();
    AudioEffectsChain(const AudioEffectsChain&) = delete;
    AudioEffectsChain& operator=(const AudioEffectsChain&) = delete;

    // Sets up the engine's chain for the current settings.
    void configure();
    void rebuild();
    // Stops the engine keeping the position, applies `change` to the chain,
    // rebuilds it and resumes; `restartNote` prefixes a failed explicit restart.
    void reconnect(const std::function<void()>& change, const std::optional<QString>& restartNote);
    // While the engine restarts for another reason, no rebuild starts.
    bool isReconnecting() const { return isReconnecting_; }
    void setReconnecting(bool reconnecting) { isReconnecting_ = reconnecting; }

    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    bool peakLimiterEnabled() const { return peakLimiterEnabled_; }
    void setPeakLimiterEnabled(bool enabled);
    // Applies the boost, adding or removing the limiter it needs.
    void setBaseVolumeBoost(float boost);
    // The peak the limiter holds output samples to.
    float peakLimiterCeiling() const;

    void attachEqualizer(EqualizerService& equalizer);
    void detachEqualizer();
    bool isEqualizerAttached() const { return isEqualizerAttached_; }
    EqualizerService* equalizerService() const;

    bool isTimePitchAttached() const { return isTimePitchAttached_; }
    bool isPeakLimiterAttached() const { return isPeakLimiterAttached_; }

private:
    bool timePitchWanted() const;
    bool peakLimiterWanted(float boost) const;
    void updatePreamp();
    void updateEqualizerBands();

    AudioService& service_;
    AudioEngine& engine_;
    AudioOutputLevel& level_;
    std::shared_ptr<OutputStage> stage_;
    std::shared_ptr<BiquadEqualizer> equalizerStage_;
    float playbackRate_ = 1.0f;
    bool peakLimiterEnabled_ = true;
    bool isTimePitchAttached_ = false;
    bool isPeakLimiterAttached_ = false;
    QPointer<EqualizerService> equalizerService_;   // gone with the service: detached
    std::shared_ptr<EqualizerNode> equalizerNode_;  // the attached service's node
    QMetaObject::Connection equalizerConnection_;
    bool isEqualizerAttached_ = false;
    bool isReconnecting_ = false;
};

}  // namespace corvanel
