#include "player/PlayerBackendEvents.h"

#include "playback/AudioService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "player/PodcastStreamKeeper.h"
#include "model/Track.h"
#include "playback/MediaPlayerFailureText.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackFailureToast.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoading.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"

#include <QFile>
#include <QPointer>
#include <QThread>
#include <cmath>

namespace corvanel {

PlayerBackendEvents::PlayerBackendEvents(PlayerManager& player, PlaybackBackends& backends,
                                         std::unique_ptr<PodcastStreamKeeper> streams, NowPlayingCenter& nowPlaying)
    : player_(player), backends_(backends), streams_(std::move(streams)), nowPlaying_(nowPlaying) {
    backends_.audio().setDelegate(this);
    backends_.video().setDelegate(this);
    backends_.podcast().setDelegate(this);
}

PlayerBackendEvents::~PlayerBackendEvents() {
    backends_.audio().setDelegate(nullptr);
    backends_.video().setDelegate(nullptr);
    backends_.podcast().setDelegate(nullptr);
}

void PlayerBackendEvents::onPlayerThread(std::function<void(PlayerManager&)> work, std::function<void()> dropped) {
    if (QThread::currentThread() == player_.thread()) {
        work(player_);
        return;
    }
    QPointer<PlayerManager> player(&player_);
    QMetaObject::invokeMethod(
        &player_,
        [player, work = std::move(work), dropped = std::move(dropped)] {
            if (player)
                work(*player);
            else if (dropped)
                dropped();
        },
        Qt::QueuedConnection);
}

void PlayerBackendEvents::audioServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread(
        [state](PlayerManager& p) { p.backendEvents().handleBackendStateChange(state, PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        const auto file = backends_.audio().audioFile();
        p.backendEvents().handleTimeUpdate(PlaybackBackend::audio, seconds, file ? file->duration() : 0);
    });
}
void PlayerBackendEvents::audioServiceDidFinishPlaying() {
    onPlayerThread([](PlayerManager& p) { p.backendEvents().handleBackendPlaybackFinished(PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.loading().loader().handlePlaybackFailure(error, PlaybackBackend::audio, QStringLiteral("AudioService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread(
        [state](PlayerManager& p) { p.backendEvents().handleBackendStateChange(state, PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        p.backendEvents().handleTimeUpdate(PlaybackBackend::video, seconds,
                                           backends_.video().itemDuration().value_or(0));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidFinishPlaying() {
    onPlayerThread([](PlayerManager& p) { p.backendEvents().handleBackendPlaybackFinished(PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.loading().loader().handlePlaybackFailure(error, PlaybackBackend::video,
                                                   QStringLiteral("VideoPlaybackService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState state) {
    onPlayerThread([state](PlayerManager& p) { p.backendEvents().handleVisualContentState(state); });
}
void PlayerBackendEvents::podcastStreamingServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread([state](PlayerManager& p) {
        p.backendEvents().handleBackendStateChange(state, PlaybackBackend::podcastStreaming);
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        const auto item = backends_.podcast().itemDuration();
        const double known = (item && std::isfinite(*item) && *item > 0) ? *item : p.timeline().duration();
        p.backendEvents().handleTimeUpdate(PlaybackBackend::podcastStreaming, seconds, known);
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidFinishPlaying() {
    onPlayerThread(
        [](PlayerManager& p) { p.backendEvents().handleBackendPlaybackFinished(PlaybackBackend::podcastStreaming); });
}
void PlayerBackendEvents::podcastStreamingServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.loading().loader().handlePlaybackFailure(error, PlaybackBackend::podcastStreaming,
                                                   QStringLiteral("PodcastStreamingService"));
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) {
    // A finished download nobody takes is removed, not left in the temporary folder.
    onPlayerThread([streams = streams_.get(), file](PlayerManager&) { streams->keep(file); },
                   [path = file.temporaryURL.toLocalFile()] { QFile::remove(path); });
}

void PlayerBackendEvents::handleBackendStateChange(const PlaybackState& state, PlaybackBackend backendKind) {
    if (backendKind != backends_.active())
        return;
    player_.eventRecorder().recordBackendState(backendKind, state);
    ListeningStatsSessionTracker& stats = player_.listeningStats();
    if (player_.playbackState().isPlaying() && !state.isPlaying()) {
        stats.tick(true);
        stats.flush();
        stats.clearLastTick();
    }
    player_.state().assignPlaybackState(state);
    if (state.isPlaying()) {
        stats.playbackDidStart(player_.currentTrack(), player_.modes().isCompanionMode());
        player_.loading().loader().resetFailures();
    }
}

void PlayerBackendEvents::handleTimeUpdate(PlaybackBackend backendKind, double time, double reportedDuration) {
    if (backendKind == backends_.active())
        player_.timeline().backendTimeDidUpdate(time, reportedDuration);
}

void PlayerBackendEvents::handleBackendPlaybackFinished(PlaybackBackend backendKind) {
    if (backendKind != backends_.active() || player_.playbackState() == PlaybackState::loading())
        return;
    player_.listeningStats().finish(player_.playbackState().isPlaying());
    player_.loading().loader().forgetFailingHost();
    const auto track = player_.currentTrack();
    // A station has no end of its own: it stopped sending.
    const bool stationStopped = track && track->isLiveStream();
    if (stationStopped)
        announcePlaybackFailure(AudioError::loadFailed(streamEndedText()), track);
    const PlayMode mode = player_.modes().effectivePlayMode();
    const auto next = player_.state().entries().nextIndex(mode, true);
    switch (mode) {
        case PlayMode::repeatOne:
            if (next && *next == player_.state().currentIndex()) {
                player_.seek(0);
                player_.play(false);
            }
            return;
        case PlayMode::single:
            player_.stop();
            player_.state().assignPlaybackState(PlaybackState::stopped());
            return;
        case PlayMode::sequential:
        case PlayMode::repeatAll:
        case PlayMode::shuffle:
            // Past the last entry nothing follows: the desktop sees playback stop.
            // After a stopped station the player moves on as after a failure
            // (the same next entry in these modes), not by the listener's choice.
            if (!player_.playNext(true, stationStopped ? QueueAdvanceTrigger::afterFailure
                                                       : QueueAdvanceTrigger::automatic))
                nowPlaying_.clearNowPlaying();
            return;
    }
}

void PlayerBackendEvents::handleVisualContentState(PlaybackVisualContentState state) {
    if (backends_.active() == PlaybackBackend::video)
        player_.state().assignVisualContentState(state);
}

}  // namespace corvanel
