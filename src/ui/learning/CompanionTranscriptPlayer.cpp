/*
 * Puts the player manager behind the small interface the transcript works with. The adapter passes
 * the manager's signals on as its own and answers each query by asking the manager at that moment,
 * keeping no copy of position or state. Once the manager is gone the queries give null, zero or
 * false and the commands do nothing.
 */
#include "ui/learning/CompanionTranscriptPlayer.h"

#include "model/Track.h"
#include "player/PlaybackCommandSource.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerTimeline.h"

#include <QPointer>

namespace corvanel {

// No track counts as not seekable. The answer comes from currentTrack(), so an adapter need not
// supply its own.
bool CompanionTranscriptPlayer::canSeek() const {
    const std::shared_ptr<Track> track = currentTrack();
    return track && !track->isLiveStream() && !track->isHLSStream();
}

namespace {

class PlayerManagerAdapter final : public CompanionTranscriptPlayer {
public:
    PlayerManagerAdapter(PlayerManager& player, QObject* parent) : CompanionTranscriptPlayer(parent), player_(&player) {
        connect(player_, &PlayerManager::currentTrackChanged, this, &CompanionTranscriptPlayer::currentTrackChanged);
        connect(player_, &PlayerManager::timeUpdated, this, &CompanionTranscriptPlayer::timeUpdated);
    }
    std::shared_ptr<Track> currentTrack() const override { return player_ ? player_->currentTrack() : nullptr; }
    double currentTime() const override { return player_ ? player_->timeline().currentTime() : 0; }
    double duration() const override { return player_ ? player_->timeline().duration() : 0; }
    bool isPlaying() const override { return player_ && player_->playbackState().isPlaying(); }
    void loggedSeek(double seconds) override {
        if (!player_)
            return;
        // The command is recorded before the seek, so the record stands ahead of whatever the seek
        // sets off.
        player_->recordFacadeCommand(QStringLiteral("seek"), PlaybackCommandSource::learning);
        player_->seek(seconds);
    }
    void play() override {
        if (player_)
            player_->play(false);
    }
    void setCompanionMode(bool on) override {
        if (player_)
            player_->modes().setCompanionMode(on);
    }

private:
    // QPointer turns null when the manager is destroyed, which is what the checks above rely on.
    QPointer<PlayerManager> player_;
};

}  // namespace

CompanionTranscriptPlayer* CompanionTranscriptPlayer::forPlayerManager(PlayerManager& player, QObject* parent) {
    return new PlayerManagerAdapter(player, parent);
}

}  // namespace corvanel
