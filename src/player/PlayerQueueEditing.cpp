#include "player/PlayerQueueEditing.h"

#include "platform/notify/Console.h"
#include "playback/AudioFadeController.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

namespace corvanel {

PlayerQueueEditing::PlayerQueueEditing(PlayerManager& player, NowPlayingCenter& nowPlaying,
                                       std::function<LoudnessScanner&()> scanner)
    : player_(player),
      nowPlaying_(nowPlaying),
      scanner_(std::move(scanner)),
      editor_(player.state(), player.modes(), [this](const QueueEditStep& step) { apply(step); }) {}

PlayerQueueEditing::~PlayerQueueEditing() = default;

void PlayerQueueEditing::closePlaybackAfterSourceRemoval() {
    Console::print(QStringLiteral("🗑️ [PlayerManager] Closing playback after source removal"));
    PlayerState& state = player_.state();
    PlaybackBackends& backends = player_.backends();
    player_.listeningStats().finish(state.playbackState().isPlaying());
    state.assignTrackDownloadState(TrackDownloadState::idle());
    backends.supersede();
    backends.setCloudWaitPending(false);
    backends.fades().cancelFades();
    backends.stopAll();
    state.assignPlaybackState(PlaybackState::stopped());
    player_.loading().loader().forgetLoadedTrack();
    player_.loading().loader().clearNeedsReload();
    player_.timeline().setCurrentTime(0);
    player_.timeline().setDuration(0);
    state.assignCurrentTrack(nullptr);
    state.assignQueue({});
    state.entries().setCurrentIndex(-1);
    state.entries().clearOriginal();
    nowPlaying_.clearNowPlaying();
    scanner_().playbackStopped();
    Q_EMIT player_.timeUpdated(0, 0);
    state.publishPlaybackViewState();
    state.updateNavigationAvailability();
}

void PlayerQueueEditing::apply(const QueueEditStep& step) {
    switch (step.kind) {
    case QueueEditStep::Kind::stop:
        player_.stop();
        return;
    case QueueEditStep::Kind::playCurrent:
        player_.loading().playCurrentTrack();
        return;
    case QueueEditStep::Kind::holdCurrent:
        player_.loading().holdCurrentTrack();
        return;
    case QueueEditStep::Kind::playAlone:
        player_.setQueue({step.track}, 0, std::nullopt, false, std::nullopt);
        player_.play(false);
        return;
    case QueueEditStep::Kind::replaceQueue:
        player_.setCurrentTrack(step.tracks, step.index, step.identifier, true);
        return;
    case QueueEditStep::Kind::forgetDeleted:
        player_.sessionWriter().persistence().forgetDeletedTrack(step.trackID);
        return;
    case QueueEditStep::Kind::closePlayback:
        closePlaybackAfterSourceRemoval();
        return;
    }
}

}  // namespace corvanel
