/*
 * Stands between the track loader and the player. The loader asks for track, backend, rates,
 * volume and duration through the host methods, and its reports are spread over playback state,
 * timeline, session, listening statistics and now playing. To play the current entry, the queue
 * first settles on one that can play, which then goes to the loader; after failed loads the loader
 * comes back here to advance the queue or stop the player.
 */
#include "player/PlayerLoaderBridge.h"

#include "model/SettingsManager.h"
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

// The services are moved into the member first, so the later initialisers read services_, not the
// parameter. The video test then moves on into the backend choice, so services_.fileHasVideoStream
// is not to be called afterwards. The loader is built last, with this object as its host.
PlayerLoaderBridge::PlayerLoaderBridge(PlayerManager& player, PlaybackBackends& backends, Services services)
    : player_(player),
      services_(std::move(services)),
      choice_(std::make_unique<PlaybackBackendChoice>(std::move(services_.fileHasVideoStream))),
      loader_(*this, backends, services_.cloudDownloads, player) {}

// Defined here because the header only declares PlaybackBackendChoice, and the unique_ptr needs
// the full type to delete it.
PlayerLoaderBridge::~PlayerLoaderBridge() = default;

PlaybackBackend PlayerLoaderBridge::backend(const Track& track) const { return choice_->backend(track); }

void PlayerLoaderBridge::playCurrentTrack() {
    // Settling can move the current entry, so track and index are read only afterwards; when it
    // returns false nothing is loaded.
    if (player_.queueEditor().settleOnPlayableEntry())
        loader_.playTrack(player_.currentTrack(), player_.state().currentIndex());
}

void PlayerLoaderBridge::holdCurrentTrack() {
    loader_.setNeedsReload();
    // The entry is shown at once with position, duration and rate 0, since its load is still to
    // come.
    if (const auto track = player_.currentTrack())
        services_.nowPlaying.updateNowPlaying(track, 0, 0, 0);
}

std::shared_ptr<Track> PlayerLoaderBridge::trackBeingLoaded() const { return player_.currentTrack(); }
PlaybackBackend PlayerLoaderBridge::backendForLoad(const Track& track) const { return backend(track); }
void PlayerLoaderBridge::loaderDidChangeState(const PlaybackState& state) {
    player_.state().assignPlaybackState(state);
}
QString PlayerLoaderBridge::loaderStateName() const { return player_.playbackState().diagnosticName(); }
void PlayerLoaderBridge::loaderCloudDownloadStarted() {
    player_.state().assignTrackDownloadState(TrackDownloadState::downloading(0));
}
void PlayerLoaderBridge::loaderCloudDownloadEnded(bool downloaded) {
    player_.state().assignTrackDownloadState(downloaded ? TrackDownloadState::idle() : TrackDownloadState::failed());
}
float PlayerLoaderBridge::loaderAudioRate() const { return player_.modes().effectivePlaybackRate(); }
float PlayerLoaderBridge::loaderVideoRate() const { return player_.modes().effectiveVideoPlaybackRate(); }
double PlayerLoaderBridge::loaderFadeSeconds() const { return player_.audioSettings().fadeDuration(); }
float PlayerLoaderBridge::loaderUserVolume() const {
    return player_facts::userVolume(services_.settings.playerVolume());
}
double PlayerLoaderBridge::loaderDuration() const { return player_.timeline().duration(); }
void PlayerLoaderBridge::setLoaderDuration(double seconds) { player_.timeline().setDuration(seconds); }
void PlayerLoaderBridge::loaderApplyStartPosition(const std::shared_ptr<Track>& track) {
    player_.timeline().applyStartPosition(track);
}
void PlayerLoaderBridge::loaderHoldPaused(const std::shared_ptr<Track>& track) {
    player_.state().assignPlaybackState(PlaybackState::paused());
    // Unlike holdCurrentTrack, this keeps the timeline's position and duration; only the rate is
    // 0.
    services_.nowPlaying.updateNowPlaying(track, player_.timeline().currentTime(), player_.timeline().duration(), 0);
}
void PlayerLoaderBridge::loaderRecordEvent(const QString& name, const QString& reason, const QString& newState) {
    player_.eventRecorder().record(name, reason, newState);
}
void PlayerLoaderBridge::loaderDidStartTrack(double duration, const std::shared_ptr<Track>& track) {
    player_.sessionWriter().trackDidStart(track, duration);
    player_.listeningStats().prepare(track, true, player_.modes().isCompanionMode());
    services_.showTrackIcon(track);
    services_.nowPlaying.updateNowPlaying(track, 0, duration, player_.modes().nowPlayingPlaybackRate());
    player_.state().updateNavigationAvailability();
}
void PlayerLoaderBridge::loaderDidStartAudio(const std::shared_ptr<Track>& track) {
    if (!player_.audioSettings().loudnessNormalizationEnabled())
        return;
    QPointer<PlayerManager> self(&player_);
    auto scanner = services_.scanner;
    // Runs from the event loop after this call has returned, and not at all if the player is gone
    // by then. The scanner function is copied, so the call needs nothing of this bridge, and the
    // upcoming track is looked up only then, from the queue as it stands at that moment.
    QTimer::singleShot(0, &player_, [self, scanner, track] {
        if (self)
            scanner().trackDidStartPlaying(track, self->navigator().upcomingTrack());
    });
}
int PlayerLoaderBridge::loaderQueueLength() const { return int(player_.state().queue().size()); }
bool PlayerLoaderBridge::loaderAdvanceAfterFailure() {
    // The trigger tells the navigator that a failure, not the user, moves the queue on; its answer
    // goes back to the loader.
    return player_.navigator().playNext(true, QueueAdvanceTrigger::afterFailure);
}
void PlayerLoaderBridge::loaderStopAfterFailures() { player_.stop(); }

}  // namespace corvanel
