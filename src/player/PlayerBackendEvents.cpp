/*
 * Takes the reports of the audio, video and podcast backends and turns them into changes of the
 * player. A delegate method copies what it was given and hands the work to onPlayerThread(), which
 * runs it on the transport's thread. There, state, time and end reports count only if their
 * backend is the active one, while failures go to the track loader together with the kind of
 * backend. When an item ends, the effective play mode decides whether it repeats, playback stops
 * or the queue moves on.
 */
#include "player/PlayerBackendEvents.h"

#include "playback/AudioService.h"
#include "player/PlaybackBackends.h"
#include "player/PodcastStreamKeeper.h"
#include "model/Track.h"
#include "playback/MediaPlayerFailureText.h"
#include "playback/NowPlayingCenter.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoading.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlayerTransport.h"

#include <QFile>
#include <QPointer>
#include <QThread>
#include <cmath>

namespace corvanel {

PlayerBackendEvents::PlayerBackendEvents(Parts parts, std::unique_ptr<PodcastStreamKeeper> streams)
    : parts_(parts), backends_(parts.backends), streams_(std::move(streams)) {
    // Registered last, when every member is set, so a report that arrives at once finds the object
    // ready.
    backends_.audio().setDelegate(this);
    backends_.video().setDelegate(this);
    backends_.podcast().setDelegate(this);
}

PlayerBackendEvents::~PlayerBackendEvents() {
    // The backends are only referenced, not owned, and must still exist here. Clearing the
    // delegate keeps them from calling an object that is gone.
    backends_.audio().setDelegate(nullptr);
    backends_.video().setDelegate(nullptr);
    backends_.podcast().setDelegate(nullptr);
}

void PlayerBackendEvents::onPlayerThread(std::function<void()> work, std::function<void()> dropped) {
    // On the player's own thread the work runs inline, before the backend's call returns. A player
    // method that calls a backend can therefore see its state changed by the time that call is
    // over.
    if (QThread::currentThread() == parts_.context.thread()) {
        work();
        return;
    }
    // The transport outlives this part: while it lives, so does the part.
    QPointer<QObject> player(&parts_.context);
    // From another thread the work is queued to the transport's event loop, which keeps one
    // thread's reports in the order they were made. The backend does not wait for it.
    QMetaObject::invokeMethod(
        &parts_.context,
        [player, work = std::move(work), dropped = std::move(dropped)] {
            if (player)
                work();
            else if (dropped)
                dropped();
        },
        Qt::QueuedConnection);
}

void PlayerBackendEvents::audioServiceDidChangeState(const PlaybackState& state) {
    // The state is captured by copy: the reference may no longer be valid when queued work runs.
    onPlayerThread([this, state] { handleBackendStateChange(state, PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds] {
        // The file is looked up when the work runs, not when the backend reported. Without a file
        // the duration is passed on as 0.
        const auto file = backends_.audio().audioFile();
        handleTimeUpdate(PlaybackBackend::audio, seconds, file ? file->duration() : 0);
    });
}
void PlayerBackendEvents::audioServiceDidFinishPlaying() {
    onPlayerThread([this] { handleBackendPlaybackFinished(PlaybackBackend::audio); });
}
void PlayerBackendEvents::audioServiceDidFail(const AudioError& error) {
    onPlayerThread([this, error] {
        // No check of the active backend is made here; its kind goes along with the error instead.
        parts_.loading.loader().handlePlaybackFailure(error, PlaybackBackend::audio, QStringLiteral("AudioService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread([this, state] { handleBackendStateChange(state, PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds] {
        handleTimeUpdate(PlaybackBackend::video, seconds, backends_.video().itemDuration().value_or(0));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidFinishPlaying() {
    onPlayerThread([this] { handleBackendPlaybackFinished(PlaybackBackend::video); });
}
void PlayerBackendEvents::videoPlaybackServiceDidFail(const AudioError& error) {
    onPlayerThread([this, error] {
        parts_.loading.loader().handlePlaybackFailure(error, PlaybackBackend::video,
                                                      QStringLiteral("VideoPlaybackService"));
    });
}
void PlayerBackendEvents::videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState state) {
    onPlayerThread([this, state] { handleVisualContentState(state); });
}
void PlayerBackendEvents::podcastStreamingServiceDidChangeState(const PlaybackState& state) {
    onPlayerThread([this, state] { handleBackendStateChange(state, PlaybackBackend::podcastStreaming); });
}
void PlayerBackendEvents::podcastStreamingServiceDidUpdateTime(double seconds) {
    onPlayerThread([this, seconds] {
        const auto item = backends_.podcast().itemDuration();
        // A stream may not know its length. If the item gives none, or one that is zero, negative
        // or infinite, the timeline's present duration is passed back: with 1800 there and 0 from
        // the item, the update carries 1800.
        const double known = (item && std::isfinite(*item) && *item > 0) ? *item : parts_.timeline.duration();
        handleTimeUpdate(PlaybackBackend::podcastStreaming, seconds, known);
    });
}
void PlayerBackendEvents::podcastStreamingServiceDidFinishPlaying() {
    onPlayerThread([this] { handleBackendPlaybackFinished(PlaybackBackend::podcastStreaming); });
}
void PlayerBackendEvents::podcastStreamingServiceDidFail(const AudioError& error) {
    onPlayerThread([this, error] {
        parts_.loading.loader().handlePlaybackFailure(error, PlaybackBackend::podcastStreaming,
                                                      QStringLiteral("PodcastStreamingService"));
    });
}
// Unlike a state or time report, a finished download is handed on whichever backend is active, so
// it is kept even if the listener has moved to another item.
void PlayerBackendEvents::podcastStreamingServiceDidCompleteCache(const PodcastStreamCacheFile& file) {
    // A finished download nobody takes is removed, not left in the temporary folder.
    onPlayerThread([streams = streams_.get(), file] { streams->keep(file); },
                   [path = file.temporaryURL.toLocalFile()] { QFile::remove(path); });
}

void PlayerBackendEvents::handleBackendStateChange(const PlaybackState& state, PlaybackBackend backendKind) {
    // A report queued before a switch of backends can arrive after it. Without this test the old
    // backend's state would overwrite that of the new one.
    if (backendKind != backends_.active())
        return;
    parts_.recorder.recordBackendState(backendKind, state);
    parts_.stateChanges.takePlaybackState(state);
}

void PlayerBackendEvents::handleTimeUpdate(PlaybackBackend backendKind, double time, double reportedDuration) {
    // The timeline is asked only for the active backend. When it answers false, neither Now
    // Playing nor the saved session hears of this update.
    if (backendKind != backends_.active() || !parts_.timeline.backendTimeDidUpdate(time, reportedDuration))
        return;
    // Read back from the timeline, not taken from the argument, so that what is shown and saved
    // agrees with the player's own clock.
    const double now = parts_.timeline.currentTime();
    parts_.nowPlaying.updateElapsedTime(now, parts_.timeline.duration());
    parts_.sessionWriter.timeDidChange(now);
}

void PlayerBackendEvents::handleBackendPlaybackFinished(PlaybackBackend backendKind) {
    // While an item is loading, an end report can only concern what played before it; acting on it
    // would skip the new item.
    if (backendKind != backends_.active() || parts_.state.playbackState() == PlaybackState::loading())
        return;
    // The listening session is closed before anything below seeks, stops or changes the track,
    // while the state still tells whether it was playing.
    parts_.listeningStats.finish(parts_.state.playbackState().isPlaying());
    parts_.loading.loader().forgetFailingHost();
    const auto track = parts_.state.currentTrack();
    // A station has no end of its own: it stopped sending.
    const bool stationStopped = track && track->isLiveStream();
    if (stationStopped)
        parts_.loading.loader().announceFailure(AudioError::loadFailed(streamEndedText()), track);
    const PlayMode mode = parts_.modes.effectivePlayMode();
    // Only repeatOne uses this index; the last three modes leave the choice to playNext().
    const auto next = parts_.state.entries().nextIndex(mode, true);
    switch (mode) {
        case PlayMode::repeatOne:
            if (next && *next == parts_.state.currentIndex()) {
                // The seek comes first, so that the play after it starts from the beginning. The
                // false means that the audio session is not reclaimed.
                parts_.transport.seek(0);
                parts_.transport.play(false);
            }
            return;
        case PlayMode::single:
            parts_.transport.stop();
            // Taken directly, so the stopped state does not depend on a report from a backend
            // whose item has already ended.
            parts_.stateChanges.takePlaybackState(PlaybackState::stopped());
            return;
        case PlayMode::sequential:
        case PlayMode::repeatAll:
        case PlayMode::shuffle:
            // Past the last entry nothing follows: the desktop sees playback stop.
            // After a stopped station the player moves on as after a failure
            // (the same next entry in these modes), not by the listener's choice.
            if (!parts_.transport.playNext(
                    true, stationStopped ? QueueAdvanceTrigger::afterFailure : QueueAdvanceTrigger::automatic))
                parts_.nowPlaying.clearNowPlaying();
            return;
    }
}

void PlayerBackendEvents::handleVisualContentState(PlaybackVisualContentState state) {
    // A late report from the video backend is dropped once another backend plays, since it would
    // describe a picture that is no longer the current item's.
    if (backends_.active() == PlaybackBackend::video)
        parts_.state.assignVisualContentState(state);
}

}  // namespace corvanel
