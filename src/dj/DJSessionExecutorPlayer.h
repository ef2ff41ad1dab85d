#pragma once

#include "dj/DJSessionPlayer.h"

#include <memory>

namespace corvanel {

class PlayerCommandExecutor;
class PlayerManager;

// The DJ session's player: the app's player through the command executor.
class DJSessionExecutorPlayer final : public DJSessionPlayer {
public:
    DJSessionExecutorPlayer(std::shared_ptr<PlayerCommandExecutor> executor, PlayerManager* playerManager);
    ~DJSessionExecutorPlayer() override;

    const std::shared_ptr<PlayerCommandExecutor>& executor() const { return executor_; }
    PlayerManager* playerManager() const { return playerManager_; }

    // The length of the player's queue at this moment.
    int queuedTrackCount() const override;
    std::optional<QUuid> currentTrackID() const override;
    int currentIndex() const override;
    bool isPlaying() const override;
    double elapsed() const override;
    double currentDuration() const override;
    int enqueue(const QList<DJPlanTrack>& tracks) override;
    bool skipToNext() override;
    void setVolume(double volume) override;

private:
    std::shared_ptr<PlayerCommandExecutor> executor_;
    PlayerManager* playerManager_;
};

}  // namespace corvanel
