/*
 * Takes the current track through its load in the audio, video or podcast backend, starts it or
 * holds it paused, and turns failures into a next step for the queue. playTrack supersedes earlier
 * loads and may wait for a cloud download; loadTrack then picks the backend, whose callback checks
 * that the track is still current before it sets rate, duration, start position and volume.
 * Outcomes leave through one handler, by finish or fail, and nothing here moves the queue itself.
 * Two tallies outlive a single load: consecutive failures, shared through PlayerLoadAttempts, and
 * the failures of one podcast host.
 */
#include "player/PlayerTrackLoader.h"

#include "library/CloudDownloadWaiter.h"
#include "model/FileAvailabilityService.h"
#include "model/LocalizationManager.h"
#include "model/ToastStringKey.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "playback/AudioService.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/PlaybackState.h"
#include "playback/VideoPlaybackBackend.h"
#include "model/SettingsManager.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlaybackFailureToast.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLoadAttempts.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

using player_facts::idOf;
using player_facts::titleOr;
using player_facts::clampRate;

namespace {

// Diagnostics keep naming the player as their source.
const QString kSource = QStringLiteral("PlayerManager");

QString numberText(double value) { return QString::number(value, 'g', 15); }

double nonNegative(double value) { return value < 0 ? 0 : value; }

// The first value that is finite and not negative, else 0.
double firstValidNonNegativeDouble(std::initializer_list<double> values) {
    // Zero counts as valid and ends the search: {NaN, 200, 0} gives 200, while {0, 200, 0} gives
    // 0.
    for (double v : values) {
        if (std::isfinite(v) && v >= 0)
            return v;
    }
    return 0;
}

// What the user reads of a failure, in the interface language. Texts of our
// own services come already translated; a file that could not be read says so
// in our words, as the decoder's own sentence is English.
QString failureText(const AudioError& error) {
    const auto text = [](ToastStringKey key) { return LocalizationManager::shared().localizedString(key); };
    if (error.kind() != AudioError::Case::audioFileError && error.hasText() && !error.text().trimmed().isEmpty())
        return error.text().trimmed();
    switch (error.kind()) {
    case AudioError::Case::loadFailed: return text(ToastStringKey::playbackLoadFailed);
    case AudioError::Case::audioFileError: return text(ToastStringKey::playbackReadFailed);
    case AudioError::Case::fileNotFound: return text(ToastStringKey::playbackFileNotFound);
    case AudioError::Case::unsupportedFormat: return text(ToastStringKey::playbackUnsupportedFormat);
    case AudioError::Case::decodeFailed: return text(ToastStringKey::playbackDecodeFailed);
    case AudioError::Case::invalidURL: return text(ToastStringKey::playbackInvalidAddress);
    case AudioError::Case::engineNotRunning: return text(ToastStringKey::playbackOutputNotRunning);
    }
    // Reached when the kind matches none of the cases above.
    return text(ToastStringKey::playbackOther);
}

}  // namespace

// A failure that changes what plays is never silent: the toast names the
// track and says why.
QString playbackFailureMessage(const AudioError& error, const std::shared_ptr<Track>& track, bool hadPlayed) {
    QString title = track ? track->title().trimmed() : QString();
    if (title.isEmpty())
        title = LocalizationManager::shared().localizedString(QStringLiteral("track.unknown.title"));
    return LocalizationManager::shared().localizedString(
        hadPlayed ? QStringLiteral("toast.playback.stopped") : QStringLiteral("toast.playback.failed"),
        {title, failureText(error)});
}

void announcePlaybackFailure(const AudioError& error, const std::shared_ptr<Track>& track, bool hadPlayed) {
    ToastManager::shared().show(ToastType::error, playbackFailureMessage(error, track, hadPlayed), 4.0);
}

// Parts holds references, so what it names must outlive this loader. The failure count and the
// playing track's ID live in the shared attempts object, where other parts can change them between
// two loads.
PlayerTrackLoader::PlayerTrackLoader(Parts parts, OutcomeHandler outcomes)
    : parts_(parts), backends_(parts.backends), outcomes_(std::move(outcomes)), attempts_(parts.attempts) {}

int PlayerTrackLoader::consecutiveFailures() const { return attempts_.consecutiveFailures; }

void PlayerTrackLoader::resetFailures() { attempts_.consecutiveFailures = 0; }

const std::optional<QUuid>& PlayerTrackLoader::loadedTrackID() const { return backends_.loadedTrackID(); }

void PlayerTrackLoader::forgetLoadedTrack() { backends_.forgetLoadedTrack(); }

// Read anew on each call, so a volume changed while a load was running is the one the start uses.
float PlayerTrackLoader::userVolume() const { return player_facts::userVolume(parts_.settings.playerVolume()); }

double PlayerTrackLoader::fadeSeconds() const { return parts_.audio.fadeDuration(); }

// Reports the length the timeline holds, not the backend's, so a caller must have set the
// timeline's duration before it comes here.
void PlayerTrackLoader::finish(LoadOutcome::Kind kind, const std::shared_ptr<Track>& track, PlaybackBackend backend) {
    LoadOutcome outcome;
    outcome.kind = kind;
    outcome.track = track;
    outcome.backend = backend;
    outcome.duration = parts_.timeline.duration();
    outcomes_(outcome);
}

// Must be a caller's last step: the handler runs inside this call and may already act on the
// queue, so toasts and counts have to be settled before.
void PlayerTrackLoader::fail(const AudioError& error, const std::shared_ptr<Track>& track, PlaybackBackend backend,
                             LoadOutcome::Next next) {
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::failed;
    outcome.track = track;
    outcome.backend = backend;
    outcome.reason = error;
    outcome.next = next;
    outcomes_(outcome);
}

// A decode failure is not markable although advancesAfter accepts it: the player moves on, but the
// track keeps its availability. Podcast episodes and live streams are not marked whatever the
// kind.
bool PlayerTrackLoader::marksUnavailable(AudioError::Case kind, PlaybackBackend backend, bool liveStream) {
    const bool markable =
        kind == AudioError::Case::loadFailed || kind == AudioError::Case::audioFileError ||
        kind == AudioError::Case::fileNotFound;
    return backend != PlaybackBackend::podcastStreaming && !liveStream && markable;
}

// Applies to failures of a backend that was already loaded; handleLoadError moves on whatever the
// kind. Kinds left out here, such as engineNotRunning, keep the track current.
bool PlayerTrackLoader::advancesAfter(AudioError::Case kind) {
    return kind == AudioError::Case::loadFailed || kind == AudioError::Case::audioFileError ||
           kind == AudioError::Case::fileNotFound || kind == AudioError::Case::decodeFailed;
}

// With the usual limit of 5, a live queue of 12 allows 12 failures and one of 3 still allows 5; a
// queue of 12 ordinary tracks stays at 5.
int PlayerTrackLoader::failureLimit(bool liveStream, int queueLength) {
    return (liveStream && queueLength > kMaxConsecutiveFailures) ? queueLength : kMaxConsecutiveFailures;
}

void PlayerTrackLoader::playTrack(const std::shared_ptr<Track>& track, int index) {
    backends_.supersede();  // this attempt supersedes any earlier one
    // Until an ID is set again hadPlayed answers false, so a failure of this attempt reads as
    // "could not play" even when the same track played before.
    attempts_.playingTrackID.reset();
    // Set before a possible download wait, whose callback reads the flag again: if it is cleared
    // meanwhile, the track is loaded but held paused.
    backends_.setAutoplayAfterLoad(true);
    Console::print(QStringLiteral("🎵 [PlayerManager] playCurrentTrack: '%1' (index: %2)")
                       .arg(titleOr(track, QStringLiteral("Unknown")))
                       .arg(index));
    const auto fileURL = track->fileURL();
    Console::print(QStringLiteral("   📁 File URL: ") + (fileURL ? fileURL->path() : QStringLiteral("nil")));
    std::optional<QUrl> url;
    // The resolved address wins over the plain one. Access ends at once because only the address
    // is needed here, for the download check; the load itself works from the track.
    if (auto resolved = track->resolvedFileURL()) {
        url = resolved->url;
        if (resolved->stopAccessing)
            resolved->stopAccessing();
    } else if (fileURL) {
        url = fileURL;
    }
    if (url && parts_.cloudDownloads.needsDownload(*url)) {
        Console::print(QStringLiteral("☁️ [PlayerManager] 云端占位文件,播放前先下载: ") +
                       url->fileName());
        // loadTrack has not run yet at this point, so the loading state has to be taken here to
        // cover the time of the download.
        parts_.stateChanges.takePlaybackState(PlaybackState::loading());
        awaitCloudDownloadThenLoad(*url, idOf(track), track);
        return;
    }
    loadTrack(track, true);
}

void PlayerTrackLoader::awaitCloudDownloadThenLoad(const QUrl& url, const std::optional<QUuid>& trackID,
                                                   const std::shared_ptr<Track>& track) {
    parts_.state.assignTrackDownloadState(TrackDownloadState::downloading(0));
    backends_.awaitCloudDownload(url, &parts_.context, [this, trackID, track](bool downloaded) {
        // When the track has changed, the wait flag and the download state already concern the
        // newer one, so a stale answer must leave before touching either.
        if (idOf(parts_.state.currentTrack()) != trackID)
            return;
        backends_.setCloudWaitPending(false);
        parts_.state.assignTrackDownloadState(downloaded ? TrackDownloadState::idle() : TrackDownloadState::failed());
        // A failed download goes on to the load as well, so the load's own result decides what
        // follows.
        loadTrack(track, backends_.autoplayAfterLoad());
    });
}

void PlayerTrackLoader::loadTrack(const std::shared_ptr<Track>& track, bool autoplay) {
    if (!track)
        return;
    // Overwrites an origin set earlier, also when the load comes from a finished download wait.
    origin_ = Origin::directSelection;
    backends_.setAutoplayAfterLoad(autoplay);
    // Audio keeps its autoplay wish in a flag of its own, which loadAudio takes up. The other two
    // backends clear it, so a wish left by an earlier audio load cannot start something later;
    // they read the general autoplay flag instead.
    switch (parts_.choice.backend(*track)) {
    case PlaybackBackend::podcastStreaming:
        backends_.setPendingAudioAutoplay(false);
        loadPodcastStream(track);
        return;
    case PlaybackBackend::video:
        backends_.setPendingAudioAutoplay(false);
        loadVideo(track);
        return;
    case PlaybackBackend::audio:
        break;
    }
    backends_.setPendingAudioAutoplay(autoplay);
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.load.track"), kSource,
                                              QStringLiteral("load audio track"), idOf(track),
                                              QStringLiteral("audio"), parts_.state.playbackState().diagnosticName(),
                                              QStringLiteral("loading"));
    const auto trackID = idOf(track);
    // Only the ID is captured; the handler fetches the current track again once it has matched
    // that ID.
    backends_.loadAudio(track, &parts_.context, [this, trackID](const std::optional<AudioLoadResult>& outcome) {
        handleAudioLoadResult(outcome, trackID);
    });
}

// Sorts an audio result into four cases: track changed, load superseded (no value), failed,
// succeeded. Only the last goes on to loadAudio.
void PlayerTrackLoader::handleAudioLoadResult(const std::optional<AudioLoadResult>& outcome,
                                              const std::optional<QUuid>& trackID) {
    if (idOf(parts_.state.currentTrack()) != trackID)
        return;
    if (!outcome) {
        PlaybackDiagnostics::note(QStringLiteral("Ignored superseded audio load"), kSource);
        return;
    }
    if (!outcome->succeeded()) {
        // This branch only records the failure: it shows no toast, counts nothing and reports no
        // outcome.
        PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.load.failure"), kSource,
                                                  outcome->error->caseName(), trackID, diagnosticName(backends_.active()));
        return;
    }
    loadAudio(parts_.state.currentTrack());
}

void PlayerTrackLoader::loadAudio(const std::shared_ptr<Track>& track) {
    // Taken and cleared in one go, so one autoplay wish starts at most one load.
    const bool autoplay = backends_.pendingAudioAutoplay();
    backends_.setPendingAudioAutoplay(false);
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("player.load.success"), kSource,
                                              QStringLiteral("audio loaded"), idOf(track),
                                              diagnosticName(backends_.active()));
    const auto file = backends_.audio().audioFile();
    const double fileDuration = file ? file->duration() : 0;
    Console::print(QStringLiteral("   ✅ loadAudio success, duration: ") + numberText(fileDuration) +
                   QStringLiteral("s"));
    // For audio a finished load is enough to end a run of failures; the podcast path below keeps
    // its count at this point.
    attempts_.consecutiveFailures = 0;
    needsReload_ = false;
    backends_.audio().setPlaybackRate(parts_.modes.effectivePlaybackRate());
    backends_.setLoadedTrackID(idOf(track));
    if (const auto id = idOf(track))
        FileAvailabilityService::shared().markAvailable(*id);
    parts_.timeline.setDuration(fileDuration);
    parts_.timeline.applyStartPosition(track);
    // Rate, length and start position are set by now, so resumeLoadedBackend only has to see to
    // the volume and play.
    if (!autoplay) {
        finish(LoadOutcome::Kind::heldPaused, track, PlaybackBackend::audio);
        return;
    }
    parts_.recorder.record(QStringLiteral("player.engine.play"), QStringLiteral("audio load success"),
                           QStringLiteral("engine.play.requested"));
    const double fade = fadeSeconds();
    // The volume goes first so that the opening moment is not heard at a level left from before;
    // the fade then climbs from silence to the user's volume.
    setStartVolume(fade);
    backends_.audio().play();
    Console::print(QStringLiteral("   ▶️ audioService.play() called, state: ") +
                   parts_.state.playbackState().diagnosticName());
    if (fade > 0)
        backends_.fadeInActive(userVolume(), fade);
    finish(LoadOutcome::Kind::started, track, PlaybackBackend::audio);
}

void PlayerTrackLoader::loadVideo(const std::shared_ptr<Track>& track) {
    // The captured pointer keeps the track alive until the answer comes, even if the queue drops
    // it meanwhile.
    backends_.loadVideo(track, &parts_.context, [this, track](const std::optional<AudioError>& error) {
        finishMediaPlayerLoad(PlaybackBackend::video, track, error);
    });
}

void PlayerTrackLoader::loadPodcastStream(const std::shared_ptr<Track>& track) {
    const auto url = track->fileURL();
    if (!url) {
        // Without an address there is no host either, so the host rule clears its tally and the
        // failure follows the ordinary path.
        handleLoadError(AudioError::invalidURL(), QStringLiteral("PodcastStreamingService"), track);
        return;
    }
    backends_.loadPodcast(*url, &parts_.context, [this, track](const std::optional<AudioError>& error) {
        finishMediaPlayerLoad(PlaybackBackend::podcastStreaming, track, error);
    });
}

// Shared end of video and podcast loads. Both get rate, loaded ID, duration and start position in
// the same order; they differ in when the volume is set, how a length is chosen and whether
// success clears the failure count.
void PlayerTrackLoader::finishMediaPlayerLoad(PlaybackBackend backendKind, const std::shared_ptr<Track>& track,
                                              const std::optional<AudioError>& error) {
    // Another track since: the result is stale (the backends drop older generations).
    if (idOf(parts_.state.currentTrack()) != idOf(track))
        return;
    const bool video = backendKind == PlaybackBackend::video;
    if (error) {
        handleLoadError(*error, video ? QStringLiteral("VideoPlaybackService") : QStringLiteral("PodcastStreamingService"),
                        track);
        return;
    }
    // Read now rather than when the load began, so a pause during preparation still counts.
    const bool autoplay = backends_.autoplayAfterLoad();
    const double fade = fadeSeconds();
    const std::optional<double> itemDuration =
        video ? backends_.video().itemDuration() : backends_.podcast().itemDuration();
    if (video) {
        const double item = itemDuration.value_or(0);
        Console::print(QStringLiteral("   ✅ loadVideo success, duration: ") + numberText(item) + QStringLiteral("s"));
        // Live stations keep the count, so a list of stations that load and then fail still adds
        // up to its limit.
        if (!track->isLiveStream())
            attempts_.consecutiveFailures = 0;
        needsReload_ = false;
        // A wanted rate of 4 becomes 3 and one of 0.2 becomes 0.5.
        const float rate = clampRate(parts_.modes.effectiveVideoPlaybackRate());
        backends_.video().setPlaybackRate(rate);
        if (backends_.video().currentState().isPlaying())
            backends_.video().setPlayerRate(rate);
        backends_.setLoadedTrackID(idOf(track));
        // Live streams are left out on both sides: marksUnavailable never marks them, so there is
        // no mark to lift here.
        if (const auto id = idOf(track); id && !track->isLiveStream())
            FileAvailabilityService::shared().markAvailable(*id);
        // The stored length steps in only for an item length that is negative or not finite, such
        // as NaN.
        parts_.timeline.setDuration(firstValidNonNegativeDouble({item, track->duration(), 0}));
    } else {
        // The counter stays: an episode whose host fails right after the
        // probe "loads" every time. Reaching playing clears it.
        needsReload_ = false;
        backends_.setLoadedTrackID(idOf(track));
        const float rate = clampRate(parts_.modes.effectivePlaybackRate());
        backends_.podcast().setPlaybackRate(rate);
        if (backends_.podcast().currentState().isPlaying())
            backends_.podcast().setPlayerRate(rate);
        // Set even when the episode will be held paused. With a fade it stays at 0 until
        // fadeInActive raises it, either below or in resumeLoadedBackend.
        backends_.podcast().setPlayerVolume(fade <= 0 ? userVolume() : 0.0f);
        const double item = itemDuration.value_or(0);
        // Stricter than for video: an item length of 0 counts as unknown, so 0 with a stored 1800
        // gives 1800, and a negative stored length gives 0.
        parts_.timeline.setDuration((std::isfinite(item) && item > 0) ? item : nonNegative(track->duration()));
    }
    parts_.timeline.applyStartPosition(track);
    if (!autoplay) {
        // Paused while the item was being prepared: keep it ready, silent.
        finish(LoadOutcome::Kind::heldPaused, track, backendKind);
        return;
    }
    if (video) {
        setStartVolume(fade);
        backends_.video().play();
        Console::print(QStringLiteral("   ▶️ videoPlaybackService.play() called, state: ") +
                       parts_.state.playbackState().diagnosticName());
    } else {
        backends_.podcast().play();
    }
    if (fade > 0)
        backends_.fadeInActive(userVolume(), fade);
    finish(LoadOutcome::Kind::started, track, backendKind);
}

// Turns a failed load into exactly one outcome. The host rule comes first because it shows a toast
// of its own when it stops playback, and announceFailure must not add a second one.
void PlayerTrackLoader::handleLoadError(const AudioError& error, const QString& serviceName,
                                        const std::shared_ptr<Track>& track) {
    Console::print(QStringLiteral("❌ ") + serviceName + QStringLiteral(" error: ") + error.description());
    const PlaybackBackend backend = backends_.active();
    // The service name works as a switch here, not just as log text: it must match the string the
    // podcast callers pass, or the host rule no longer applies.
    if (serviceName == QLatin1String("PodcastStreamingService") && stopForFailingHost(error, track)) {
        fail(error, track, backend, LoadOutcome::Next::stop);
        return;
    }
    announceFailure(error, track);
    const bool mark = marksUnavailable(error.kind(), backend, track && track->isLiveStream());
    // Always asks to advance, since nothing of this track is loaded; the failure limit can still
    // turn that into a stop.
    fail(error, track, backend, decideAfterFailure(idOf(track), mark, true));
}

// Keeps a tally for a single host at a time and answers true once that host reaches its limit. The
// tally is the length of the toast list, so each counted failure has to leave its text there.
bool PlayerTrackLoader::stopForFailingHost(const AudioError& error, const std::shared_ptr<Track>& track) {
    const auto url = track ? track->fileURL() : std::nullopt;
    // One server: its name and, when the address gives one, its port.
    QString host;
    // The port is part of the key, so the same name on ports 8000 and 8001 counts as two servers.
    // QUrl gives -1 when the address names none.
    if (url && !url->host().isEmpty())
        host = url->port() >= 0 ? url->host() + QLatin1Char(':') + QString::number(url->port()) : url->host();
    if (host.isEmpty()) {
        forgetFailingHost();
        return false;
    }
    // Another host starts afresh, so failures from A, B and A again leave A with one, not two.
    if (host != failingHost_) {
        forgetFailingHost();
        failingHost_ = host;
    }
    // Below the limit the caller shows this failure's own toast.
    if (failingHostToasts_.size() + 1 < kMostFailuresPerHost) {
        // With a limit of 2 the first failure has 0 + 1 and ends here; the second has 1 + 1 and
        // goes on to stop. The text must equal the one announceFailure shows, because the toast is
        // later found by comparing messages.
        failingHostToasts_ << playbackFailureMessage(error, track, hadPlayed(track));
        return false;
    }
    Console::print(QStringLiteral("   🛑 Episodes from %1 keep failing, stopping playback").arg(host));
    // One toast says it all: the ones of this host's earlier failures go.
    ToastManager& toasts = ToastManager::shared();
    for (const ToastItem& shown : toasts.toasts())
        if (failingHostToasts_.contains(shown.message))
            toasts.dismiss(shown.id);
    toasts.show(ToastType::error,
                LocalizationManager::shared().localizedString(QStringLiteral("toast.podcast.hostFailing"),
                                                              {host, failureText(error)}),
                6.0);
    // Both tallies start over, so a new play by the user gets its full number of tries.
    forgetFailingHost();
    attempts_.consecutiveFailures = 0;
    return true;
}

void PlayerTrackLoader::announceFailure(const AudioError& error, const std::shared_ptr<Track>& track) {
    const bool played = hadPlayed(track);
    // A track the player moved to by itself after a failure, that never
    // played: its toast takes the place of the last such one, so a run of
    // failures shows its first toast and its latest, not a pile of them.
    const bool movingOn = !played && parts_.state.currentTrackFollowsFailure();
    ToastManager& toasts = ToastManager::shared();
    // The earlier toast is found by its text, so one that has already gone simply matches nothing.
    if (movingOn && !movingOnToast_.isEmpty())
        for (const ToastItem& shown : toasts.toasts())
            if (shown.message == movingOnToast_)
                toasts.dismiss(shown.id);
    const QString message = playbackFailureMessage(error, track, played);
    toasts.show(ToastType::error, message, 4.0);
    // Left empty for a track that was chosen directly or had played, so the next failure does not
    // look for its toast. If A, B and C fail in a row, C replaces B's toast and A's stays.
    movingOnToast_ = movingOn ? message : QString();
}

bool PlayerTrackLoader::hadPlayed(const std::shared_ptr<Track>& track) const {
    // The first test matters for a track without an ID: two empty optionals compare equal, and it
    // would otherwise pass as played.
    return attempts_.playingTrackID && idOf(track) == attempts_.playingTrackID;
}

// The two fields go together: texts left without their host would count against the next one.
void PlayerTrackLoader::forgetFailingHost() {
    failingHost_.clear();
    failingHostToasts_.clear();
}

// Silent when a fade-in follows, else the user's volume at once.
void PlayerTrackLoader::setStartVolume(double fade) {
    if (fade > 0)
        backends_.silenceActive();
    else
        backends_.setActiveVolume(userVolume());
}

// Starts what is already loaded, without a new load or an outcome; the caller must know that the
// active backend holds the right track.
void PlayerTrackLoader::resumeLoadedBackend() {
    // A fade still running would go on changing the volume set just below.
    backends_.fades().cancelFades();
    parts_.recorder.record(QStringLiteral("player.loaded.play"), QStringLiteral("resume loaded backend"),
                           QStringLiteral("engine.play.requested"));
    const double fade = fadeSeconds();
    setStartVolume(fade);
    backends_.activeService().play();
    // Fills in a length that was unknown at load time; one already known is left alone.
    if (parts_.timeline.duration() == 0)
        parts_.timeline.setDuration(backends_.activeService().duration());
    if (fade > 0)
        backends_.fadeInActive(userVolume(), fade);
}

// The counterpart of handleLoadError for a backend that fails after loading. Here the kind decides
// whether the queue moves: decodeFailed advances, engineNotRunning stays, and both add to the
// count.
void PlayerTrackLoader::handlePlaybackFailure(const AudioError& error, PlaybackBackend backendKind,
                                              const QString& serviceName) {
    // A late error from a backend that is no longer active must not stop or skip what plays now.
    if (backendKind != backends_.active())
        return;
    Console::print(serviceName + QStringLiteral(" error: ") + error.description());
    const auto track = parts_.state.currentTrack();
    if (backendKind == PlaybackBackend::podcastStreaming && stopForFailingHost(error, track)) {
        fail(error, track, backendKind, LoadOutcome::Next::stop);
        return;
    }
    announceFailure(error, track);
    const bool mark = marksUnavailable(error.kind(), backendKind, track && track->isLiveStream());
    fail(error, track, backendKind, decideAfterFailure(idOf(track), mark, advancesAfter(error.kind())));
}

// Marks, counts, then decides, in that order. The limit is tested before autoAdvance, so the fifth
// failure in a row stops an ordinary queue even when the track would otherwise have stayed
// current.
LoadOutcome::Next PlayerTrackLoader::decideAfterFailure(const std::optional<QUuid>& trackID, bool markUnavailable,
                                                        bool autoAdvance) {
    // Without an ID there is nothing to mark, but the failure still counts.
    if (markUnavailable && trackID) {
        FileAvailabilityService::shared().markUnavailable(*trackID);
        Console::print(QStringLiteral("   ⚠️ Marked track as unavailable"));
    }
    ++attempts_.consecutiveFailures;
    const auto track = parts_.state.currentTrack();
    const int limit = failureLimit(track && track->isLiveStream(), int(parts_.state.queue().size()));
    Console::print(QStringLiteral("   ⚠️ Consecutive failures: %1/%2").arg(attempts_.consecutiveFailures).arg(limit));
    if (attempts_.consecutiveFailures >= limit) {
        Console::print(QStringLiteral("   🛑 Max consecutive failures reached, stopping playback"));
        // Cleared on stopping; otherwise the very next failure would stop playback again at once.
        attempts_.consecutiveFailures = 0;
        return LoadOutcome::Next::stop;
    }
    if (!autoAdvance)
        return LoadOutcome::Next::stay;
    Console::print(QStringLiteral("   ▶️ Auto-advancing to next track after failure"));
    return LoadOutcome::Next::advance;
}

}  // namespace corvanel
