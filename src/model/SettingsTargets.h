#pragma once

namespace corvanel {

// The parts of running components that the settings push values into. The
// components implement these and register themselves with SettingsManager
// when they are created.

// The shared player.
class PlayerSettingsTarget {
public:
    virtual ~PlayerSettingsTarget() = default;
    virtual void setFadeDuration(double seconds) = 0;
    // The player passes these three on to its audio service.
    virtual void setLoudnessNormalizationEnabled(bool enabled) = 0;
    virtual void setTargetLoudness(double lufs) = 0;
    virtual void setPeakLimiterEnabled(bool enabled) = 0;
    // The player normalises the boost itself (finite, 1...3).
    virtual void setBaseVolumeBoost(double factor) = 0;
};

// The audio-engine backend created with the player.
class AudioServiceSettingsTarget {
public:
    virtual ~AudioServiceSettingsTarget() = default;
    virtual void setLoudnessNormalizationEnabled(bool enabled) = 0;
    virtual void setTargetLoudnessLUFS(double lufs) = 0;
    virtual void setPeakLimiterEnabled(bool enabled) = 0;
    // Re-applies the output volume after a volume, loudness or boost change.
    virtual void refreshOutputVolume() = 0;
};

// The background loudness analyser.
class LoudnessScannerTarget {
public:
    virtual ~LoudnessScannerTarget() = default;
    virtual void setTargetLoudness(double lufs) = 0;
};

// Folder monitoring; setting the flag starts or stops it.
class FolderMonitorTarget {
public:
    virtual ~FolderMonitorTarget() = default;
    virtual void setEnabled(bool enabled) = 0;
};

}  // namespace corvanel
