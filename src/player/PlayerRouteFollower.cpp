/*
 * Reacts to output device changes by pausing, or by restarting the audio engine and resuming after
 * a delay. The monitor reports each change to the handler, which acts through the supplied
 * functions. One timer handle stands for the pending resume: a newer change replaces it, and a
 * pause asked of the control drops it.
 */
#include "player/PlayerRouteFollower.h"

#include "platform/notify/Console.h"
#include "player/PlayerControl.h"

namespace corvanel {

PlayerRouteFollower::PlayerRouteFollower(Actions actions, Clock& clock, PlayerControl& control,
                                         std::unique_ptr<AudioRouteMonitor> monitor)
    : monitor_(std::move(monitor)), actions_(std::move(actions)), clock_(clock), context_(control) {
    monitor_->setDelegate(this);
    forgetOnPause_ = QObject::connect(&control, &PlayerControl::pauseAsked, [this] { forget(); });
}

PlayerRouteFollower::~PlayerRouteFollower() {
    QObject::disconnect(forgetOnPause_);
    monitor_->setDelegate(nullptr);
    *alive_ = false;
    resumeTimer_.cancel();
}

void PlayerRouteFollower::startMonitoring() { monitor_->startMonitoring(); }

// The empty handle matters beyond the cancel, since isResumePending() goes by whether the handle
// is valid.
void PlayerRouteFollower::forget() {
    wasPausedByRouteChange_ = false;
    resumeTimer_.cancel();
    resumeTimer_ = TimerHandle();
}

void PlayerRouteFollower::handleAudioRouteChange(AudioRoute from, AudioRoute to) {
    Console::print(QStringLiteral("🎧 [PlayerManager] Audio route changed: ") + displayName(from) +
                   QStringLiteral(" → ") + displayName(to));
    // Going from headphones to the speaker while playing pauses here; once the backend reports
    // paused, the second isPlaying() check below ends the handler without a restart.
    if (isExternal(from) && !isExternal(to) && actions_.isPlaying()) {
        Console::print(QStringLiteral("   ⏸ Auto-pausing (external device disconnected)"));
        actions_.pauseActive();
        // Set after the pause, so a forget() triggered during it could not wipe the flag.
        wasPausedByRouteChange_ = true;
    } else if (!isExternal(from) && isExternal(to)) {
        Console::print(QStringLiteral("   🔌 External device reconnected (not auto-resuming, user must manually play)"));
        wasPausedByRouteChange_ = false;
    }
    // Only the audio engine is bound to an output device.
    if (!actions_.isPlaying() || !actions_.audioEngineActive())
        return;
    Console::print(QStringLiteral("   🔄 Restarting engine for route change (currently playing)"));
    actions_.restartAudioEngine();
    // A second change within the half second starts the wait anew, so one resume follows and not
    // two.
    resumeTimer_.cancel();
    // The callback holds its own share of the alive flag, so it can test it even after this object
    // is gone.
    resumeTimer_ = clock_.schedule(kResumeDelay, &context_, [this, alive = alive_] {
        if (!*alive)
            return;
        // Cleared before resuming, so that no resume counts as pending while it runs.
        resumeTimer_ = TimerHandle();
        actions_.resume();
    });
}

}  // namespace corvanel
