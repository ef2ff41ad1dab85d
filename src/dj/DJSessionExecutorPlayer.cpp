/*
 * Adapts the app's player to the interface a DJ session plays through. Appending tracks goes
 * through the command executor; the readings, skipping and volume go straight to the player
 * manager. Either pointer may be null, in which case readings fall back to neutral values and
 * operations do nothing. The manager is held as a raw pointer, so it must outlive this object.
 */
#include "dj/DJSessionExecutorPlayer.h"

#include "dj/PlayerCommandExecutor.h"
#include "model/Track.h"
#include "player/PlayerManager.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

namespace corvanel {

DJSessionExecutorPlayer::DJSessionExecutorPlayer(std::shared_ptr<PlayerCommandExecutor> executor,
                                                 PlayerManager* playerManager)
    : executor_(std::move(executor)), playerManager_(playerManager) {}

DJSessionExecutorPlayer::~DJSessionExecutorPlayer() = default;

int DJSessionExecutorPlayer::queuedTrackCount() const {
    return playerManager_ ? int(playerManager_->state().queue().size()) : 0;
}

std::optional<QUuid> DJSessionExecutorPlayer::currentTrackID() const {
    if (!playerManager_ || !playerManager_->currentTrack())
        return std::nullopt;
    return playerManager_->currentTrack()->id();
}

int DJSessionExecutorPlayer::currentIndex() const {
    // Without a manager this is -1, not 0, since 0 would look like the first position.
    return playerManager_ ? playerManager_->state().currentIndex() : -1;
}

bool DJSessionExecutorPlayer::isPlaying() const {
    return playerManager_ && playerManager_->playbackState().isPlaying();
}

double DJSessionExecutorPlayer::elapsed() const {
    return playerManager_ ? playerManager_->timeline().currentTime() : 0;
}

double DJSessionExecutorPlayer::currentDuration() const {
    return playerManager_ ? playerManager_->timeline().duration() : 0;
}

int DJSessionExecutorPlayer::enqueue(const QList<DJPlanTrack>& tracks) {
    QList<QUuid> ids;
    // Only the ids are handed on, in the order given and with duplicates kept; an empty list still
    // reaches the executor.
    for (const DJPlanTrack& t : tracks)
        ids.append(t.id);
    return executor_ ? executor_->appendToQueue(ids) : 0;
}

bool DJSessionExecutorPlayer::skipToNext() { return playerManager_ && playerManager_->playNext(); }

void DJSessionExecutorPlayer::setVolume(double volume) {
    if (playerManager_)
        playerManager_->setVolume(volume);
}

}  // namespace corvanel
