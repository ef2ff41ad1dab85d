/*
 * Carries out the playback commands: setting the queue, play, pause, stop, seek, volume and moving
 * between tracks. Resume, pause and seek change the player's state or clock first and let the
 * backend follow, at once, on the next turn of the event loop or after a fade. setQueue() only
 * makes a track current; loading it is up to play(). Work that runs later holds a QPointer to the
 * player, which may be gone by then. A failed load comes back through afterFailedLoad(), which
 * moves on or stops.
 */
#include "player/PlayerControl.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "playback/AudioFadeController.h"
#include "playback/LoudnessScanner.h"
#include "playback/PlaybackBackendService.h"
#include "playback/NowPlayingCenter.h"
#include "playback/PlaybackSession.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoading.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/WindowIconUpdater.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace corvanel {

using player_facts::idOf;
using player_facts::titleOr;
using player_facts::userVolume;

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Without a scanner of its own the player falls back to the shared one, so callers can pass a null
// pointer on.
LoudnessScanner& scannerOr(LoudnessScanner* scanner) { return scanner ? *scanner : LoudnessScanner::shared(); }

// Playback ended: no icon, nothing in Now Playing, no analysis of what follows.
void announcePlaybackEnded(WindowIconUpdater& icon, NowPlayingCenter& nowPlaying, LoudnessScanner& scanner) {
    icon.scheduleIconUpdate(std::nullopt);
    nowPlaying.clearNowPlaying();
    scanner.playbackStopped();
}

}  // namespace

PlayerControl::PlayerControl(Parts parts) : parts_(std::move(parts)) {
    connect(&parts_.loading, &PlayerLoading::failedLoadAsks, this, &PlayerControl::afterFailedLoad);
}

PlayerControl::~PlayerControl() = default;

void PlayerControl::afterFailedLoad(LoadOutcome::Next next) {
    // Every answer but advance stops playback. Advance stops it too when playNext() finds nothing
    // to go to.
    if (next == LoadOutcome::Next::advance) {
        if (playNext(true, QueueAdvanceTrigger::afterFailure))
            return;
        Console::print(QStringLiteral("   🛑 No further track to try, stopping playback"));
        // The loader's failures are reset when the queue runs out, so that they do not count
        // against the next thing the listener plays.
        parts_.loading.loader().resetFailures();
    }
    stop();
}

// ---------------------------------------------------------------------------
// Queue

void PlayerControl::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                             const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                             std::optional<PlayMode> mode) {
    PlayerState& state = parts_.state;
    Console::print(QStringLiteral("📋 [PlayerManager] setQueue called: %1 tracks, startIndex: %2, playMode: %3, "
                                  "preserveCurrentTrack: %4")
                       .arg(tracks.size())
                       .arg(startIndex)
                       .arg(rawValue(parts_.modes.effectivePlayMode()), boolText(preserveCurrentTrack)));
    // stop() comes before the queue is emptied because it saves the position and the startup
    // snapshot of the current track, which must still be there.
    if (tracks.empty()) {
        stop();
        parts_.loading.loader().forgetLoadedTrack();
        parts_.currentEntry.switchToQueue({}, -1);
        state.entries().clearOriginal();
        return;
    }
    // Read before the queue is replaced. If the same track is current afterwards,
    // currentTrackChosenAgain() is the sign that it was picked once more; with
    // preserveCurrentTrack set, staying on it is expected and nothing is sent.
    const auto previous = idOf(state.currentTrack());
    state.entries().setOriginalTracks(tracks);
    state.entries().setOriginalIdentifier(identifier);
    if (mode)
        parts_.modes.persistPlayMode(*mode);
    const int count = int(tracks.size());
    // A mode passed in has been persisted just above, so it already decides whether this call
    // shuffles.
    if (parts_.modes.effectivePlayMode() != PlayMode::shuffle) {
        // The list is not empty here, so the range is valid: with 5 tracks, a start of 9 becomes 4
        // and -1 becomes 0.
        setCurrentTrack(tracks, std::clamp(startIndex, 0, count - 1), identifier, true);
        if (!preserveCurrentTrack && state.currentTrack() && idOf(state.currentTrack()) == previous)
            Q_EMIT currentTrackChosenAgain(state.currentTrack());
        return;
    }
    // The current track is offered only when it is to be preserved; with a null pointer the start
    // is the chosen track or a random one.
    auto shuffled =
        state.entries().shuffledForStart(tracks, startIndex, preserveCurrentTrack ? state.currentTrack() : nullptr);
    // The three outcomes differ only in what is logged. The shuffled list already has its first
    // track in front, so playback starts at index 0 in each case.
    switch (shuffled.start) {
        case PlayerQueue::ShuffleStart::keptCurrent:
            Console::print(QStringLiteral("   🔀 Shuffled queue, preserved current track: '%1'")
                               .arg(titleOr(state.currentTrack(), QStringLiteral("Unknown"))));
            break;
        case PlayerQueue::ShuffleStart::chosenFirst:
            Console::print(QStringLiteral("   🔀 Shuffled queue, selected track first: '%1'")
                               .arg(titleOr(tracks[std::size_t(startIndex)], QStringLiteral("Unknown"))));
            break;
        case PlayerQueue::ShuffleStart::random:
            Console::print(QStringLiteral("   🔀 Shuffled queue for shuffle mode, starting from random first track"));
            break;
    }
    setCurrentTrack(shuffled.tracks, 0, identifier, true);
    if (!preserveCurrentTrack && state.currentTrack() && idOf(state.currentTrack()) == previous)
        Q_EMIT currentTrackChosenAgain(state.currentTrack());
}

void PlayerControl::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                    const std::optional<PlaylistIdentifier>& identifier, bool touch) {
    PlayerState& state = parts_.state;
    if (tracks.empty()) {
        parts_.currentEntry.switchToQueue({}, -1);
        return;
    }
    // Only a custom playlist is marked as used, and the library is fetched for nothing else. A
    // playlist that can no longer be found is passed over.
    if (touch && identifier && identifier->kind() == PlaylistIdentifier::Kind::custom) {
        LibraryManager& library = parts_.library();
        if (const auto playlist = library.playlistCatalog().fetchPlaylist(identifier->uuid()))
            library.playlistCatalog().markPlaylistUsed(playlist, parts_.clock.now());
    }
    parts_.modes.applyPersistedPlaybackRate();
    parts_.currentEntry.switchToQueue(tracks, std::clamp(index, 0, int(tracks.size()) - 1));
    const auto url = state.currentTrack() ? state.currentTrack()->fileURL() : std::nullopt;
    Console::print(QStringLiteral("   → Set currentTrack to: '%1' at index %2")
                       .arg(titleOr(state.currentTrack(), QStringLiteral("nil")))
                       .arg(state.entries().currentIndex()));
    Console::print(QStringLiteral("   → Track URL: ") + (url ? url->fileName() : QStringLiteral("nil")));
    Console::print(QStringLiteral("   → Is on main thread: ") + boolText(QThread::currentThread() == thread()));
    // Saved after the switch, so that what is written belongs to the new current track.
    parts_.sessionWriter.saveLastPlayed(identifier);
}

// ---------------------------------------------------------------------------
// Transport

void PlayerControl::play(bool reclaimAudioSession) {
    PlayerState& state = parts_.state;
    // The request is recorded, and a reclaim asked for, before any of the early returns below. A
    // play that has to wait or load first still carries the reclaim with it.
    parts_.recorder.playRequested(reclaimAudioSession);
    if (reclaimAudioSession)
        parts_.backends.requestReclaimOnNextPlay();
    // A play asked for while the launch restore runs waits for it.
    if (parts_.session.deferPlay(state.currentTrack() || !state.queue().empty()))
        return;
    // With no current track the first entry of the queue becomes current and is loaded; an empty
    // queue leaves everything as it is.
    if (!state.currentTrack()) {
        if (state.entries().tracks().empty())
            return;
        parts_.currentEntry.switchToEntry(0, std::nullopt);
        parts_.recorder.command(PlaybackSessionCommand::play());
        parts_.loading.playCurrentTrack();
        return;
    }
    // Resuming works only if the backend holds the current track. When the loader wants a reload,
    // has nothing loaded or holds another track, the current one is loaded instead: with A loaded
    // and paused and B now current, play() loads B and does not resume A.
    const PlayerTrackLoader& loader = parts_.loading.loader();
    if (loader.needsReload() || !loader.loadedTrackID() || loader.loadedTrackID() != idOf(state.currentTrack())) {
        parts_.recorder.command(PlaybackSessionCommand::play());
        parts_.loading.playCurrentTrack();
        return;
    }
    switch (state.playbackState().kind()) {
        case PlaybackState::Case::playing:
            Console::print(QStringLiteral("▶️ [PlayerManager] play() ignored — already playing current track"));
            return;
        case PlaybackState::Case::paused: {
            parts_.recorder.command(PlaybackSessionCommand::play());
            // Playing at once; the backend's own report of it starts nothing more.
            parts_.stateChanges.takePlaybackState(PlaybackState::playing());
            parts_.nowPlaying->updatePlaybackState(true, parts_.timeline.currentTime(),
                                                   parts_.modes.nowPlayingPlaybackRate());
            // A reclaiming play resumes the backend within this call. Otherwise the resume waits
            // for the next turn of the event loop, so the caller returns with the playing state
            // already set.
            if (reclaimAudioSession) {
                parts_.loading.loader().resumeLoadedBackend();
            } else {
                QPointer<PlayerControl> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->parts_.loading.loader().resumeLoadedBackend();
                });
            }
            return;
        }
        // Any state besides playing and paused has nothing to resume, so the track is loaded
        // again.
        default:
            parts_.loading.playCurrentTrack();
            return;
    }
}

void PlayerControl::play(const std::shared_ptr<Track>& track, bool reclaimAudioSession) {
    if (!track)
        return;
    PlayerState& state = parts_.state;
    if (reclaimAudioSession)
        parts_.backends.requestReclaimOnNextPlay();
    // Compared before the queue is touched, since the lines below make this track the current one.
    const bool changed = idOf(track) != idOf(state.currentTrack());
    const int found = state.entries().indexOf(idOf(track));
    // A track already in the queue keeps the queue and only moves the current entry; any other
    // track replaces it with a queue of one.
    if (found >= 0)
        parts_.currentEntry.switchToEntry(found, std::nullopt);
    else
        setQueue({track}, 0, std::nullopt, false, std::nullopt);
    parts_.recorder.command(PlaybackSessionCommand::play(), idOf(track));
    if (!changed)
        Q_EMIT currentTrackChosenAgain(state.currentTrack());
    parts_.loading.playCurrentTrack();
}

void PlayerControl::pause() {
    PlaybackBackends& backends = parts_.backends;
    // Both autoplay requests are withdrawn first, so that a load still under way does not start
    // playing after the pause.
    backends.setPendingAudioAutoplay(false);
    backends.setAutoplayAfterLoad(false);
    parts_.recorder.command(PlaybackSessionCommand::pause());
    Q_EMIT pauseAsked();
    if (const auto position = parts_.sessionWriter.currentPosition())
        parts_.sessionWriter.savePosition(*position, true);
    // Paused at once; the backend's own report of it changes nothing more.
    parts_.stateChanges.takePlaybackState(PlaybackState::paused());
    parts_.nowPlaying->updatePlaybackState(false, parts_.timeline.currentTime(), 1.0);
    // A fade still running is ended before a new one starts, so that two fades do not work on the
    // volume at once.
    backends.fades().cancelFades();
    QPointer<PlayerControl> self(this);
    // The active service is looked up when this runs, not when the pause was asked for. With a
    // fade of 2 seconds the player shows paused at once, while the backend pauses when the fade is
    // over.
    const auto completion = [self] {
        if (self)
            self->parts_.backends.activeService().pause();
    };
    // PlayerAudioSettings turns a non-finite fade into 0 but lets a negative one through, so both
    // zero and negative lengths count as no fade.
    if (parts_.audio.fadeDuration() <= 0)
        QTimer::singleShot(0, this, completion);
    else
        backends.fadeOutActive(parts_.audio.fadeDuration(), completion);
}

void PlayerControl::togglePlayPause() {
    if (parts_.state.playbackState().isPlaying())
        pause();
    else
        play(false);
}

void PlayerControl::stop() {
    PlayerState& state = parts_.state;
    PlaybackBackends& backends = parts_.backends;
    PlayerTimeline& timeline = parts_.timeline;
    backends.setPendingAudioAutoplay(false);
    backends.setAutoplayAfterLoad(false);
    backends.supersede();
    backends.fades().cancelFades();
    parts_.recorder.command(PlaybackSessionCommand::stop());
    // Closed while the state still says whether the track was playing, before it can turn to
    // stopped below.
    parts_.listeningStats.finish(state.playbackState().isPlaying());
    // A second stop finds the clock at the start: the first one kept the position.
    if (const auto position = parts_.sessionWriter.currentPosition()) {
        // The snapshot needs a track to describe; the position is saved with or without one. Both
        // must happen before the timeline returns to the start, or the place would be lost.
        if (state.currentTrack())
            parts_.sessionWriter.persistStartupSnapshot(state.currentTrack(), *position, timeline.duration(),
                                                        parts_.clock.now());
        parts_.sessionWriter.savePosition(*position, true);
    }
    // A position held by seek() for the next load is dropped, so that a play after the stop does
    // not jump to it.
    timeline.forgetPendingSeek();
    parts_.loading.loader().forgetLoadedTrack();
    if (backends.cloudWaitPending()) {
        // Nothing was handed to a backend yet: no backend will report the stop.
        backends.setCloudWaitPending(false);
        state.assignTrackDownloadState(TrackDownloadState::idle());
        parts_.stateChanges.takePlaybackState(PlaybackState::stopped());
    }
    // Held as a shared pointer so that the icon can still be cleared if the player is destroyed
    // during the fade.
    std::shared_ptr<WindowIconUpdater> icon = parts_.windowIcon();
    if (parts_.audio.fadeDuration() <= 0) {
        backends.activeService().stop();
        timeline.returnToStart();
        announcePlaybackEnded(*icon, *parts_.nowPlaying, scannerOr(parts_.loudnessScanner));
        return;
    }
    QPointer<PlayerControl> self(this);
    std::shared_ptr<NowPlayingCenter> nowPlaying = parts_.nowPlaying;
    LoudnessScanner* scanner = parts_.loudnessScanner;
    // The service is stopped and the clock reset only when the fade is over, so the sound can die
    // away first. Now Playing is captured as a shared pointer, but the scanner as a plain one: a
    // scanner passed in must outlive the fade.
    backends.fadeOutActive(parts_.audio.fadeDuration(), [self, icon, nowPlaying, scanner] {
        if (self) {
            self->parts_.backends.activeService().stop();
            self->parts_.timeline.returnToStart();
            announcePlaybackEnded(*self->parts_.windowIcon(), *nowPlaying, scannerOr(scanner));
            return;
        }
        // The player is gone, so its backends and timeline are out of reach; only the icon, Now
        // Playing and the scanner are told of the end.
        announcePlaybackEnded(*icon, *nowPlaying, scannerOr(scanner));
    });
}

// Every seek enters here: the player's time moves at once; the backend
// holding the track goes there now; a backend that will not play from there
// by itself (stopped, ended, failed, still loading, or not holding the track
// yet) leaves it to the next load of the track.
void PlayerControl::seek(double seconds) {
    const auto track = parts_.state.currentTrack();
    if (!track || PlaybackBackendChoice::isStream(*track))
        return;
    PlayerTimeline& timeline = parts_.timeline;
    PlaybackBackends& backends = parts_.backends;
    // Read before the backend is asked to seek: a state report made during that call is handled
    // inline on this thread and could change the answer below.
    const PlaybackState before = parts_.state.playbackState();
    // The requested time is resolved once, and the recorder, the clock, Now Playing and the
    // backend all get that same position.
    const PlayerTimeline::SeekTarget to = timeline.seekTarget(seconds);
    parts_.recorder.command(PlaybackSessionCommand::seek(to.position));
    timeline.moveTo(to);
    parts_.nowPlaying->updateElapsedTime(to.position, to.duration);
    const bool loaded = backends.loadedTrackID() == idOf(track);
    if (loaded)
        backends.activeService().seek(to.position);
    // Seeking a loaded, paused track to 90 moves the backend there and leaves nothing pending. For
    // the same track stopped, 90 is held for its next load.
    if (loaded && (before.isPlaying() || before == PlaybackState::paused()))
        timeline.forgetPendingSeek();
    else
        timeline.holdSeek(to.position);
    parts_.sessionWriter.savePositionIfBucketChanged(to.position);
}

// Every volume enters here: a non-finite one is taken as absent and the
// volume stays, so the backends below only ever see 0...1.
void PlayerControl::setVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    // A volume of 1.4 becomes 1 and -0.2 becomes 0. The settings are given this same float, so the
    // stored volume and the one heard agree.
    const float v = float(std::clamp(volume, 0.0, 1.0));
    parts_.settings.setPlayerVolume(double(v));
    parts_.backends.setVolume(v);
    Q_EMIT volumeChanged();
}

void PlayerControl::toggleMute() {
    const double volume = parts_.settings.playerVolume();
    // The volume itself tells whether the player is muted. At 0.4 the first call remembers 0.4 and
    // sets 0; the second finds 0 and brings 0.4 back.
    if (volume != 0) {
        parts_.state.setVolumeBeforeMute(volume);
        setVolume(0);
    } else {
        // With no remembered level above 0 there is nothing to return to, and 0.7 is used so that
        // unmuting can be heard.
        setVolume(parts_.state.volumeBeforeMute() > 0 ? float(parts_.state.volumeBeforeMute()) : 0.7f);
    }
}

// False means that nothing follows. afterFailedLoad() relies on this to stop, and the handling of
// an item's end to clear Now Playing.
bool PlayerControl::playNext(std::optional<bool> play, QueueAdvanceTrigger trigger) {
    return parts_.navigator.playNext(play, trigger);
}

void PlayerControl::playPrevious(std::optional<bool> play) {
    if (parts_.state.queue().empty())
        return;
    // Without an explicit choice the player keeps doing what it did: going back while paused stays
    // paused.
    const bool willPlay = play.value_or(parts_.state.playbackState().isPlaying());
    // Beyond the threshold, previous means the start of the current track; the navigator is asked
    // for the entry before it only when the track has barely begun.
    if (parts_.timeline.currentTime() > PlayerNavigator::kRestartThreshold) {
        seek(0);
        // The parameter has the method's name and hides it, hence the explicit this.
        if (willPlay)
            this->play(false);
        return;
    }
    parts_.navigator.goToPrevious(willPlay);
}

}  // namespace corvanel
