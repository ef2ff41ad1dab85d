#pragma once

#include "platform/dispatch/Clock.h"
#include "playback/AudioRoute.h"

#include <QObject>
#include <functional>

namespace corvanel {

// What the player does when the output device changes: headphones pulled out
// pause at once; while playing, the audio engine moves to the new device and
// playback resumes half a second later. A device plugged in never starts
// playback by itself. Main thread.
class PlayerRouteFollower {
public:
    struct Actions {
        std::function<bool()> isPlaying;
        std::function<bool()> audioEngineActive;  // the audio backend holds the track
        std::function<void()> pauseActive;        // the backend holding the track; it reports paused
        std::function<void()> restartAudioEngine;
        std::function<void()> resume;
    };
    static constexpr double kResumeDelay = 0.5;

    PlayerRouteFollower(Actions actions, Clock& clock, QObject& context);
    ~PlayerRouteFollower();
    PlayerRouteFollower(const PlayerRouteFollower&) = delete;
    PlayerRouteFollower& operator=(const PlayerRouteFollower&) = delete;

    void routeChanged(AudioRoute from, AudioRoute to);
    // A pause by the user: no resume stays pending and nothing is remembered.
    void forget();

    bool wasPausedByRouteChange() const { return wasPausedByRouteChange_; }
    bool isResumePending() const { return resumeTimer_.isValid(); }

private:
    Actions actions_;
    Clock& clock_;
    QObject& context_;
    bool wasPausedByRouteChange_ = false;
    TimerHandle resumeTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanel
