#pragma once

#include "model/PlayMode.h"

#include <QObject>
#include <memory>
#include <optional>

namespace corvanel {

class Track;
class PlayerManager;
class SettingsManager;
enum class TrackChangeDirection;

// What the player window's controls read of the player and the commands they
// send, in one place: the real one forwards to PlayerManager and the
// settings; tests record. Main thread.
class PlayerControlsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlayerControlsModel() override = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void togglePlayPause() = 0;  // pauses while playing, else plays
    virtual void stop() = 0;
    virtual void playNext() = 0;      // manual advance, no play preference
    virtual void playPrevious() = 0;  // no play preference
    virtual void toggleMute() = 0;
    virtual void setVolume(float volume) = 0;
    virtual void seek(double seconds) = 0;
    virtual void setPlaybackRate(float rate) = 0;
    virtual void setPlayMode(PlayMode mode) = 0;

    // The stored player volume (0...1).
    virtual double volume() const = 0;
    virtual PlayMode effectivePlayMode() const = 0;
    virtual int queueLength() const = 0;
    virtual std::shared_ptr<Track> currentTrack() const = 0;
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    virtual float playbackRate() const = 0;
    virtual bool isCompanionMode() const = 0;
    virtual bool playerPageRateLocked() const = 0;
    virtual TrackChangeDirection lastTrackChangeDirection() const = 0;

Q_SIGNALS:
    void currentTrackChanged();
    // Elapsed time and duration, during playback and once after every seek.
    void timeUpdated(double currentTime, double duration);
    void volumeChanged();
    void playModeChanged();
    void queueChanged();
    void playbackRateChanged();
    void speedControlInputsChanged();  // companion mode or the rate lock
};

// The model over the shared player and settings.
class PlayerManagerControls final : public PlayerControlsModel {
    Q_OBJECT
public:
    PlayerManagerControls(PlayerManager& player, SettingsManager& settings, QObject* parent = nullptr);

    void play() override;
    void pause() override;
    void togglePlayPause() override;
    void stop() override;
    void playNext() override;
    void playPrevious() override;
    void toggleMute() override;
    void setVolume(float volume) override;
    void seek(double seconds) override;
    void setPlaybackRate(float rate) override;
    void setPlayMode(PlayMode mode) override;
    double volume() const override;
    PlayMode effectivePlayMode() const override;
    int queueLength() const override;
    std::shared_ptr<Track> currentTrack() const override;
    double currentTime() const override;
    double duration() const override;
    float playbackRate() const override;
    bool isCompanionMode() const override;
    bool playerPageRateLocked() const override;
    TrackChangeDirection lastTrackChangeDirection() const override;

private:
    PlayerManager& player_;
    SettingsManager& settings_;
};

}  // namespace corvanel
