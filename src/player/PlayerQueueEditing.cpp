/*
 * Carries out what the queue editor asks of playback. The editor changes the queue and hands over
 * steps, which arrive in apply and run before the editor goes on, so an edit can rely on a stop
 * having been issued before it removes the entry. A listener on the play modes sends shuffle
 * changes the other way, into the editor. Closing playback is itself one of the steps and resets
 * the player's state in a fixed order.
 */
#include "player/PlayerQueueEditing.h"

#include "platform/notify/Console.h"
#include "playback/AudioFadeController.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerLoading.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTransport.h"

namespace corvanel {

PlayerQueueEditing::PlayerQueueEditing(Parts parts)
    : parts_(std::move(parts)),
      editor_(parts_.state, parts_.modes, parts_.currentEntry, [this](const QueueEditStep& step) { apply(step); }) {
    // The connection has no receiver object, so Qt does not end it when this object goes; the
    // destructor has to, or the lambda would run on a dead `this`.
    shuffleFollower_ = QObject::connect(&parts_.modes, &PlayerPlaybackModes::shuffleStartedOrEnded, [this](bool on) {
        if (on)
            editor_.shuffleCurrentQueue();
        else
            editor_.restoreOriginalQueueOrder();
    });
}

PlayerQueueEditing::~PlayerQueueEditing() { QObject::disconnect(shuffleFollower_); }

void PlayerQueueEditing::closePlaybackAfterSourceRemoval() {
    Console::print(QStringLiteral("🗑️ [PlayerManager] Closing playback after source removal"));
    PlayerState& state = parts_.state;
    PlaybackBackends& backends = parts_.backends;
    // Comes first, while the state still says whether the player was playing; further down it
    // becomes stopped.
    parts_.listeningStats.finish(state.playbackState().isPlaying());
    state.assignTrackDownloadState(TrackDownloadState::idle());
    backends.supersede();
    backends.setCloudWaitPending(false);
    backends.fades().cancelFades();
    backends.stopAll();
    parts_.stateChanges.takePlaybackState(PlaybackState::stopped());
    parts_.loading.loader().forgetLoadedTrack();
    parts_.loading.loader().clearNeedsReload();
    parts_.currentEntry.switchToQueue({}, -1);
    parts_.timeline.setCurrentTime(0);
    parts_.timeline.setDuration(0);
    state.entries().clearOriginal();
    parts_.nowPlaying.clearNowPlaying();
    parts_.scanner().playbackStopped();
    // Announced once the queue is empty and the time and duration are zero, so listeners find the
    // cleared values.
    parts_.timeline.announceCleared();
    state.updateNavigationAvailability();
}

void PlayerQueueEditing::apply(const QueueEditStep& step) {
    switch (step.kind) {
    case QueueEditStep::Kind::stop:
        parts_.transport.stop();
        return;
    case QueueEditStep::Kind::playCurrent:
        parts_.loading.playCurrentTrack();
        return;
    case QueueEditStep::Kind::holdCurrent:
        parts_.loading.holdCurrentTrack();
        return;
    case QueueEditStep::Kind::playAlone:
        // Replaces the queue with this one track at index 0, with no source identifier; play then
        // starts on it.
        parts_.transport.setQueue({step.track}, 0, std::nullopt, false, std::nullopt);
        parts_.transport.play(false);
        return;
    case QueueEditStep::Kind::replaceQueue:
        parts_.transport.setCurrentTrack(step.tracks, step.index, step.identifier, true);
        return;
    case QueueEditStep::Kind::forgetDeleted:
        parts_.session.forgetDeletedTrack(step.trackID);
        return;
    case QueueEditStep::Kind::closePlayback:
        closePlaybackAfterSourceRemoval();
        return;
    }
}

}  // namespace corvanel
