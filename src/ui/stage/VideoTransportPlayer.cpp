/*
 * Adapts a PlayerManager to the interface the video transport bar works with: its signals are
 * passed on, and reads and commands are forwarded to it.
 */
#include "ui/stage/VideoTransportPlayer.h"

#include "model/Track.h"
#include "player/PlaybackCommandSource.h"
#include "player/PlayerManager.h"
#include "player/PlayerTimeline.h"

#include <QPointer>

namespace corvanel {
namespace {

class PlayerManagerTransport final : public VideoTransportPlayer {
public:
    PlayerManagerTransport(PlayerManager& player, QObject* parent) : VideoTransportPlayer(parent), player_(&player) {
        connect(&player, &PlayerManager::playbackStateChanged, this, &VideoTransportPlayer::playbackStateChanged);
        connect(&player, &PlayerManager::timeUpdated, this, &VideoTransportPlayer::timeUpdated);
        // The lambda takes no arguments, so the signal goes out bare whatever the manager's own
        // one carries.
        connect(&player, &PlayerManager::currentTrackChanged, this, [this] { Q_EMIT currentTrackChanged(); });
    }
    PlaybackState playbackState() const override { return player_ ? player_->playbackState() : PlaybackState(); }
    double currentTime() const override { return player_ ? player_->timeline().currentTime() : 0; }
    double duration() const override { return player_ ? player_->timeline().duration() : 0; }
    bool currentTrackIsLiveStream() const override {
        const auto track = player_ ? player_->currentTrack() : nullptr;
        return track && track->isLiveStream();
    }
    void logFacadeCommand(const QString& command, PlaybackCommandSource source) override {
        if (player_)
            player_->recordFacadeCommand(command, source);
    }
    void togglePlayPause() override {
        if (player_)
            player_->togglePlayPause();
    }
    void seek(double seconds) override {
        if (player_)
            player_->seek(seconds);
    }

private:
    // Goes null when the manager is destroyed; the reads then give a default state, 0 or false,
    // and the commands do nothing.
    QPointer<PlayerManager> player_;
};

}  // namespace

VideoTransportPlayer* VideoTransportPlayer::of(PlayerManager& player) {
    if (auto* existing = player.findChild<PlayerManagerTransport*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // With the manager as parent, the adapter is deleted along with it, and the search above finds
    // it on the next call, so views over the same manager share one adapter.
    return new PlayerManagerTransport(player, &player);
}

}  // namespace corvanel
