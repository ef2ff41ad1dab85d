#pragma once

#include "platform/dispatch/Clock.h"
#include "playback/AudioRoute.h"

#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class PlayerControl;

// What the player does when the output device changes: headphones pulled out
// pause at once; while playing, the audio engine moves to the new device and
// playback resumes half a second later. A device plugged in never starts
// playback by itself. Main thread.
class PlayerRouteFollower : public AudioRouteManagerDelegate {
public:
    struct Actions {
        std::function<bool()> isPlaying;
        std::function<bool()> audioEngineActive;  // the audio backend holds the track
        std::function<void()> pauseActive;        // the backend holding the track; it reports paused
        std::function<void()> restartAudioEngine;
        std::function<void()> resume;
    };
    static constexpr double kResumeDelay = 0.5;

    // Follows `monitor`, which it keeps; monitoring starts with startMonitoring().
    // A pause asked of `control` forgets a pending resume.
    PlayerRouteFollower(Actions actions, Clock& clock, PlayerControl& control,
                        std::unique_ptr<AudioRouteMonitor> monitor);
    ~PlayerRouteFollower() override;
    PlayerRouteFollower(const PlayerRouteFollower&) = delete;
    PlayerRouteFollower& operator=(const PlayerRouteFollower&) = delete;

    AudioRouteMonitor& monitor() { return *monitor_; }
    void startMonitoring();
    // Main thread (the route monitor reports there).
    void handleAudioRouteChange(AudioRoute from, AudioRoute to) override;
    // A pause by the user: no resume stays pending and nothing is remembered.
    void forget();

    bool wasPausedByRouteChange() const { return wasPausedByRouteChange_; }
    bool isResumePending() const { return resumeTimer_.isValid(); }

private:
    std::unique_ptr<AudioRouteMonitor> monitor_;
    Actions actions_;
    Clock& clock_;
    QObject& context_;
    QMetaObject::Connection forgetOnPause_;
    bool wasPausedByRouteChange_ = false;
    TimerHandle resumeTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanel
