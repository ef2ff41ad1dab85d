#include "player/PlayerLoading.h"

#include "model/SettingsManager.h"
#include "platform/notify/Console.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueueEditor.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"

#include <QPointer>
#include <QTimer>

namespace corvanel {

PlayerLoading::PlayerLoading(PlayerManager& player, PlaybackBackends& backends, Services services)
    : player_(player),
      services_(std::move(services)),
      choice_(std::make_unique<PlaybackBackendChoice>(std::move(services_.fileHasVideoStream))) {
    loader_ = std::make_unique<PlayerTrackLoader>(
        PlayerTrackLoader::Parts{backends, *choice_, services_.cloudDownloads, player.state(), player.modes(),
                                 player.audioSettings(), services_.settings, player.timeline(), player.eventRecorder(),
                                 player},
        [this](const LoadOutcome& outcome) { apply(outcome); });
}

PlayerLoading::~PlayerLoading() = default;

PlaybackBackend PlayerLoading::backend(const Track& track) const { return choice_->backend(track); }

void PlayerLoading::playCurrentTrack() {
    if (player_.queueEditor().settleOnPlayableEntry())
        loader_->playTrack(player_.currentTrack(), player_.state().currentIndex());
}

void PlayerLoading::holdCurrentTrack() {
    loader_->setNeedsReload();
    if (const auto track = player_.currentTrack())
        services_.nowPlaying.updateNowPlaying(track, 0, 0, 0);
}

void PlayerLoading::apply(const LoadOutcome& outcome) {
    const auto& track = outcome.track;
    switch (outcome.kind) {
    case LoadOutcome::Kind::heldPaused:
        player_.state().assignPlaybackState(PlaybackState::paused());
        services_.nowPlaying.updateNowPlaying(track, player_.timeline().currentTime(), player_.timeline().duration(),
                                              0);
        return;
    case LoadOutcome::Kind::started: {
        player_.sessionWriter().trackDidStart(track, outcome.duration);
        player_.listeningStats().prepare(track, true, player_.modes().isCompanionMode());
        services_.showTrackIcon(track);
        services_.nowPlaying.updateNowPlaying(track, 0, outcome.duration, player_.modes().nowPlayingPlaybackRate());
        player_.state().updateNavigationAvailability();
        if (outcome.backend != PlaybackBackend::audio || !player_.audioSettings().loudnessNormalizationEnabled())
            return;
        QPointer<PlayerManager> self(&player_);
        auto scanner = services_.scanner;
        QTimer::singleShot(0, &player_, [self, scanner, track] {
            if (self)
                scanner().trackDidStartPlaying(track, self->navigator().upcomingTrack());
        });
        return;
    }
    case LoadOutcome::Kind::failed:
        switch (outcome.next) {
        case LoadOutcome::Next::stay:
            return;
        case LoadOutcome::Next::advance:
            if (player_.navigator().playNext(true, QueueAdvanceTrigger::afterFailure))
                return;
            Console::print(QStringLiteral("   🛑 No further track to try, stopping playback"));
            loader_->resetFailures();
            player_.stop();
            return;
        case LoadOutcome::Next::stop:
            player_.stop();
            return;
        }
    }
}

}  // namespace corvanel
