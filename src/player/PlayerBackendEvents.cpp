#include "player/PlayerBackendEvents.h"

#include "playback/AudioService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "player/PodcastStreamKeeper.h"

#include <QFile>
#include <QPointer>
#include <QThread>
#include <cmath>

namespace corvanel {

PlayerBackendEvents::PlayerBackendEvents(PlayerManager& player, PlaybackBackends& backends,
                                         PodcastStreamKeeper& streams)
    : player_(player), backends_(backends), streams_(streams) {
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
    onPlayerThread([state](PlayerManager& p) { p.handleBackendStateChange(state, PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        const auto file = backends_.audio().audioFile();
        p.handleTimeUpdate(PlaybackBackend::audio, seconds, file ? file->duration() : 0);
    });
}
void PlayerBackendEvents::audioServiceDidFinishPlaying() {
    onPlayerThread([](PlayerManager& p) { p.handleBackendPlaybackFinished(PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.handlePlaybackFailure(error, PlaybackBackend::audio, QStringLiteral("AudioService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread([state](PlayerManager& p) { p.handleBackendStateChange(state, PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        p.handleTimeUpdate(PlaybackBackend::video, seconds, backends_.video().itemDuration().value_or(0));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidFinishPlaying() {
    onPlayerThread([](PlayerManager& p) { p.handleBackendPlaybackFinished(PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.handlePlaybackFailure(error, PlaybackBackend::video, QStringLiteral("VideoPlaybackService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState state) {
    onPlayerThread([state](PlayerManager& p) { p.handleVisualContentState(state); });
}
void PlayerBackendEvents::podcastStreamingServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread([state](PlayerManager& p) { p.handleBackendStateChange(state, PlaybackBackend::podcastStreaming); });
}
void PlayerBackendEvents::podcastStreamingServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds](PlayerManager& p) {
        const auto item = backends_.podcast().itemDuration();
        const double known = (item && std::isfinite(*item) && *item > 0) ? *item : p.duration();
        p.handleTimeUpdate(PlaybackBackend::podcastStreaming, seconds, known);
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidFinishPlaying() {
    onPlayerThread([](PlayerManager& p) { p.handleBackendPlaybackFinished(PlaybackBackend::podcastStreaming); });
}
void PlayerBackendEvents::podcastStreamingServiceDidFail(const AudioError& error) {
    onPlayerThread([error](PlayerManager& p) {
        p.handlePlaybackFailure(error, PlaybackBackend::podcastStreaming, QStringLiteral("PodcastStreamingService"));
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) {
    // A finished download nobody takes is removed, not left in the temporary folder.
    onPlayerThread([streams = &streams_, file](PlayerManager&) { streams->keep(file); },
                   [path = file.temporaryURL.toLocalFile()] { QFile::remove(path); });
}

}  // namespace corvanel
