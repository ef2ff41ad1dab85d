/*
 * Media key presses reach the player by two routes: an event filter that calls
 * handleMediaKeyEvent, and handlers registered with the remote command centre that end in
 * handleRemote. Both routes compare a press with the same time stamps before calling the
 * transport, so a skip or play/pause seen on one route also holds back its double on the other.
 * Nothing is hooked up until the setup methods run; teardown undoes them and leaves the object
 * ready for another setup. Queued observers keep the like state and the availability of the
 * transport commands in step with the current track.
 */
#include "player/MediaKeyHandler.h"

#include "library/LibraryManager.h"
#include "library/LibraryFavorites.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "playback/PlaybackDiagnostics.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerTransport.h"

namespace corvanel {
namespace {

const QString kSource = QStringLiteral("MediaKeyHandler");

void print(const QString& line) { Console::print(line); }

// These need a current track to act on and are switched on and off together. Like and volume are
// left out, so a change of track never disables them.
constexpr RemoteCommand kTransportCommands[] = {RemoteCommand::play,      RemoteCommand::pause,
                                                RemoteCommand::togglePlayPause, RemoteCommand::stop,
                                                RemoteCommand::nextTrack, RemoteCommand::previousTrack,
                                                RemoteCommand::changePlaybackPosition, RemoteCommand::changePlaybackRate};

}  // namespace

MediaKeyHandler::MediaKeyHandler(Parts parts, LibraryManager& library, RemoteCommandCenter& commands, QObject* parent)
    : QObject(parent), parts_(parts), library_(library), commands_(commands) {}

MediaKeyHandler::~MediaKeyHandler() {
    for (const auto& c : cancellables_)
        disconnect(c);
    // Minus one means no observer is registered: setupObservers has not run, or teardown has
    // already removed it.
    if (favoriteObserver_ >= 0)
        NotificationCenter::defaultCenter().removeObserver(favoriteObserver_);
}

bool MediaKeyHandler::isKeyboardMonitoringInstalled() const { return eventMonitor_ && eventMonitor_->isInstalled(); }

void MediaKeyHandler::setupKeyboardMonitoring() {
    // The filter is owned by this object, so the lambda can hold a plain `this`. Its result tells
    // the filter whether the key was consumed. A repeated setup replaces the earlier filter.
    eventMonitor_ = std::make_unique<MediaKeyEventFilter>([this](MediaKey key) { return handleMediaKeyEvent(key); });
    eventMonitor_->install();
    print(QStringLiteral("  → Keyboard media keys monitoring enabled"));
}

void MediaKeyHandler::setupRemoteCommands() {
    // Starting from a bare command centre lets this method run again without keeping handlers or
    // enabled flags from an earlier setup.
    removeRemoteCommandTargets();
    for (int i = 0; i < kRemoteCommandCount; ++i) {
        QPointer<MediaKeyHandler> self(this);
        // The command centre keeps the handler and may call it after this object is gone; the
        // QPointer is null by then and the command is answered as failed.
        commands_.setHandler(RemoteCommand(i), [self](const RemoteCommandEvent& event) {
            return self ? self->handleRemote(event) : RemoteCommandStatus::commandFailed;
        });
    }
    commands_.setEnabled(RemoteCommand::like, true);
    commands_.setLikeTitles(QStringLiteral("Like"), QStringLiteral("Like"));
    commands_.setEnabled(RemoteCommand::changeVolume, true);
    updateLikeCommandState();
    // The handlers are in place by now, so a transport command enabled here already has something
    // to call.
    updateCommandAvailability();
    print(QStringLiteral("  → AirPods/Bluetooth remote commands enabled"));
}

void MediaKeyHandler::setupObservers() {
    // A repeated setup drops the earlier connections first; otherwise each track change would run
    // the updates once per setup.
    for (const auto& c : cancellables_)
        disconnect(c);
    cancellables_.clear();
    if (favoriteObserver_ >= 0)
        NotificationCenter::defaultCenter().removeObserver(favoriteObserver_);
    // Queued: the handlers read the player's current track afresh once the
    // change is complete.
    cancellables_ << connect(
        &parts_.state, &PlayerState::currentTrackChanged, this,
        [this] {
            updateLikeCommandState();
            updateCommandAvailability();
        },
        Qt::QueuedConnection);
    favoriteObserver_ = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("libraryFavoriteStatusDidChange"), this,
        [this](const Notification&) {
            // The update runs from the event loop, after the code that posted the notification has
            // moved on. With `this` as context, Qt discards the call if the handler is destroyed
            // first.
            QMetaObject::invokeMethod(this, [this] { updateLikeCommandState(); }, Qt::QueuedConnection);
        });
}

void MediaKeyHandler::teardown() {
    if (eventMonitor_) {
        eventMonitor_->remove();
        eventMonitor_.reset();
    }
    for (const auto& c : cancellables_)
        disconnect(c);
    cancellables_.clear();
    if (favoriteObserver_ >= 0) {
        NotificationCenter::defaultCenter().removeObserver(favoriteObserver_);
        // The reset keeps the destructor, or a later setupObservers, from removing the same
        // observer a second time.
        favoriteObserver_ = -1;
    }
    removeRemoteCommandTargets();
    print(QStringLiteral("✅ MediaKeyHandler: Teardown complete"));
}

void MediaKeyHandler::updateLikeCommandState() {
    const auto track = parts_.state.currentTrack();
    // Without a current track the like state is shown as off.
    commands_.setLikeActive(track ? library_.favorites().isFavorite(*track) : false);
}

void MediaKeyHandler::updateCommandAvailability() {
    const bool hasTrack = parts_.state.currentTrack() != nullptr;
    for (const RemoteCommand c : kTransportCommands)
        commands_.setEnabled(c, hasTrack);
}

// Serves both as the last step of teardown and as the first step of setupRemoteCommands. The cast
// from the index requires the enum values to run from 0 to kRemoteCommandCount - 1 without gaps.
void MediaKeyHandler::removeRemoteCommandTargets() {
    for (int i = 0; i < kRemoteCommandCount; ++i) {
        commands_.setEnabled(RemoteCommand(i), false);
        commands_.setHandler(RemoteCommand(i), {});
    }
    commands_.setLikeActive(false);
}

// Returns true when the press must be ignored. An empty stamp lets the first press through.
bool MediaKeyHandler::debounced(std::optional<double>& stamp, double window) {
    // The monotonic clock: a wall clock set back would keep "now − stamp"
    // under the window and swallow every press until it caught up.
    const double now = Clock::shared().monotonicSeconds();
    if (stamp && now - *stamp < window)
        return true;
    // Only an accepted press moves the stamp. With a window of 0.8 and a press accepted at 10.0,
    // one at 10.5 is ignored and the stamp stays at 10.0, so one at 10.9 passes. Moving it on
    // ignored presses too would let a steady repeat block the key for as long as it lasts.
    stamp = now;
    return false;
}

// Play, pause and toggle share this one stamp, whichever route they come by: a pause 0.2 seconds
// after an accepted play is ignored as well. Asking is not free of effect, because a false answer
// also starts a new window; call it once per press.
bool MediaKeyHandler::shouldDebouncePlayPause() { return debounced(lastPlayPauseTime_, kPlayPauseDebounceInterval); }

void MediaKeyHandler::record(const QString& reason) {
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("remote.command"), kSource, reason);
}

bool MediaKeyHandler::handleMediaKeyEvent(MediaKey key) {
    switch (key) {
        case MediaKey::previousTrack:
            if (debounced(lastPreviousTrackTime_, kDebounceInterval)) {
                print(QStringLiteral("⏮ MediaKeyHandler: Previous track - DEBOUNCED"));
                // An ignored press still counts as consumed, so the filter does not treat it as a
                // key nobody wanted.
                return true;
            }
            // The remote route records the same reason and source, so the recorder does not tell
            // the two routes apart.
            parts_.recorder.recordFacadeCommand(QStringLiteral("previous.remote"), PlaybackCommandSource::nowPlaying);
            parts_.transport.playPrevious(true);
            print(QStringLiteral("⏮ MediaKeyHandler: Previous track"));
            return true;
        case MediaKey::nextTrack:
            if (debounced(lastNextTrackTime_, kDebounceInterval)) {
                print(QStringLiteral("⏭ MediaKeyHandler: Next track - DEBOUNCED"));
                return true;
            }
            parts_.recorder.recordFacadeCommand(QStringLiteral("next.remote"), PlaybackCommandSource::nowPlaying);
            parts_.transport.playNext(true, QueueAdvanceTrigger::user);
            print(QStringLiteral("⏭ MediaKeyHandler: Next track"));
            return true;
        case MediaKey::play:
            // Often the only way the play key arrives here: the desktop
            // hands it to the focused window rather than to MPRIS.
            if (shouldDebouncePlayPause()) {
                print(QStringLiteral("⏯ MediaKeyHandler: Play/Pause - DEBOUNCED"));
                return true;
            }
            togglePlayPause(QStringLiteral("MediaKeyHandler"));
            return true;
    }
    return false;
}

void MediaKeyHandler::togglePlayPause(const QString& prefix) {
    // Which way it goes is only told here; the transport decides it.
    if (parts_.state.playbackState().isPlaying()) {
        print(QStringLiteral("⏸ ") + prefix + QStringLiteral(": Toggle -> Pause"));
        record(QStringLiteral("toggle.pause"));
    } else {
        print(QStringLiteral("▶️ ") + prefix + QStringLiteral(": Toggle -> Play"));
        record(QStringLiteral("toggle.play"));
    }
    parts_.transport.togglePlayPause();
}

// Ignored presses leave the switch by `break` and so report success: their double has already been
// acted on, and a failure would be misleading. Failure is reported for a value that is not finite,
// and like returns its own status.
RemoteCommandStatus MediaKeyHandler::handleRemote(const RemoteCommandEvent& event) {
    switch (event.command) {
        case RemoteCommand::play:
            if (shouldDebouncePlayPause()) {
                print(QStringLiteral("▶️ MediaKeyHandler (Remote): Play - DEBOUNCED"));
                break;
            }
            print(QStringLiteral("▶️ MediaKeyHandler (Remote): Play"));
            record(QStringLiteral("play"));
            parts_.transport.play();
            break;
        case RemoteCommand::pause:
            if (shouldDebouncePlayPause()) {
                print(QStringLiteral("⏸ MediaKeyHandler (Remote): Pause - DEBOUNCED"));
                break;
            }
            print(QStringLiteral("⏸ MediaKeyHandler (Remote): Pause"));
            record(QStringLiteral("pause"));
            parts_.transport.pause();
            break;
        case RemoteCommand::togglePlayPause:
            if (shouldDebouncePlayPause()) {
                print(QStringLiteral("⏯ MediaKeyHandler (Remote): Toggle - DEBOUNCED"));
                break;
            }
            togglePlayPause(QStringLiteral("MediaKeyHandler (Remote)"));
            break;
        case RemoteCommand::stop:
            // Stop neither checks nor moves a time stamp, so it gets through right after a play or
            // pause.
            print(QStringLiteral("⏹ MediaKeyHandler (Remote): Stop"));
            record(QStringLiteral("stop"));
            parts_.transport.stop();
            break;
        case RemoteCommand::nextTrack:
            if (debounced(lastNextTrackTime_, kDebounceInterval)) {
                print(QStringLiteral("⏭ MediaKeyHandler (Remote): Next track - DEBOUNCED"));
                break;
            }
            print(QStringLiteral("⏭ MediaKeyHandler (Remote): Next track"));
            record(QStringLiteral("next"));
            parts_.recorder.recordFacadeCommand(QStringLiteral("next.remote"), PlaybackCommandSource::nowPlaying);
            parts_.transport.playNext(true, QueueAdvanceTrigger::user);
            break;
        case RemoteCommand::previousTrack:
            if (debounced(lastPreviousTrackTime_, kDebounceInterval)) {
                print(QStringLiteral("⏮ MediaKeyHandler (Remote): Previous track - DEBOUNCED"));
                break;
            }
            print(QStringLiteral("⏮ MediaKeyHandler (Remote): Previous track"));
            record(QStringLiteral("previous"));
            parts_.recorder.recordFacadeCommand(QStringLiteral("previous.remote"), PlaybackCommandSource::nowPlaying);
            parts_.transport.playPrevious(true);
            break;
        case RemoteCommand::changePlaybackPosition:
            // NaN or infinity is refused before it can reach the transport; the rate and volume
            // commands below do the same.
            if (!std::isfinite(event.value))
                return RemoteCommandStatus::commandFailed;
            // The rounding is for the log alone: 83.46 is printed as 83.5s, while the seek gets
            // the full value.
            print(QStringLiteral("⏩ MediaKeyHandler (Remote): Seek to %1s").arg(event.value, 0, 'f', 1));
            parts_.transport.seek(event.value);
            break;
        case RemoteCommand::changePlaybackRate:
            if (!std::isfinite(event.value))
                return RemoteCommandStatus::commandFailed;
            parts_.modes.setPlaybackRate(float(event.value));
            break;
        case RemoteCommand::changeVolume:
            if (!std::isfinite(event.value))
                return RemoteCommandStatus::commandFailed;
            parts_.transport.setVolume(float(event.value));
            break;
        case RemoteCommand::like:
            return handleLikeCommand(event.isNegative);
    }
    return RemoteCommandStatus::success;
}

// A plain like works as a toggle: on a track that is not a favourite it adds it, and sent again it
// removes it. A negative like always takes the removing branch, even when the track is no
// favourite, so it can never add one.
RemoteCommandStatus MediaKeyHandler::handleLikeCommand(bool isNegative) {
    const auto track = parts_.state.currentTrack();
    if (!track)
        return RemoteCommandStatus::noSuchContent;
    if (isNegative || library_.favorites().isFavorite(*track))
        library_.favorites().removeFromFavorites(track);
    else
        library_.favorites().addToFavorites(track);
    // Refreshed at once, so the like state is already right when the command returns instead of
    // waiting for the queued observer.
    updateLikeCommandState();
    return RemoteCommandStatus::success;
}

}  // namespace corvanel
